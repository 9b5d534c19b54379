#pragma once

#include <cstdint>
#include <string_view>

#include "carving/EndWalk.h"

namespace brindlewick {

// Walks a found file of the type from its start with its format's walk
// (nothing for a type without one), stopping once it has loaded budget bytes.
FileEnd FindFileEnd(std::string_view type, FileBytes& bytes, std::uint64_t budget = UINT64_MAX);

}  // namespace brindlewick
