#pragma once

#include <cstddef>

#include "carving/StructureCheck.h"

namespace brindlewick {

// What the deep check's piecing pass made of one find it checked.
struct FragmentVerdict {
  std::size_t index = 0;  // of the find, in the scan's register
  StructureVerdict verdict;
  bool pieced = false;  // its runs, length and copy were replaced by the fragments found
};

}  // namespace brindlewick
