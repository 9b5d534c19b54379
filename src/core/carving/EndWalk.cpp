/*
 * Builds the FileEnd results that format walks return. An end counts only when it is nonzero and
 * within the limit, and checked is clipped to it. A failed read gives an end only when the limit,
 * not a failure, stopped the walk.
 */
#include "carving/EndWalk.h"

#include <algorithm>

namespace brindlewick {

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  // Clamps instead of wrapping, so UINT64_MAX - 1 plus 5 gives UINT64_MAX.
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

FileEnd Declared(FileBytes& b, std::uint64_t end, std::uint64_t checked) {
  if (end == 0 || end > b.Limit()) return {std::nullopt, checked};
  return {end, std::min(checked, end)};
}

FileEnd Checked(FileBytes& b, std::uint64_t end) { return Declared(b, end, end); }

FileEnd Broken(std::uint64_t checked, std::uint64_t reach) {
  return {std::nullopt, checked, std::max(checked, reach)};
}

FileEnd Cut(FileBytes& b) {
  if (b.Failed()) return Broken(0);
  return Checked(b, b.Limit());
}

bool IsChunkId(FileBytes& b, std::uint64_t at) {
  for (int i = 0; i < 4; ++i) {
    const auto c = b.U8(at + i);
    if (!c || *c < 0x20 || *c > 0x7E) return false;
  }
  return true;
}

}  // namespace brindlewick
