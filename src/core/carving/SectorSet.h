#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace brindlewick {

// A set of volume sectors kept as sorted, merged spans: the sectors other
// files hold, for a card of millions of sectors in a few bytes per file.
class SectorSet {
 public:
  void Add(std::uint64_t first, std::uint64_t count);
  // Sorts and merges the spans; call after the last Add, before any look-up.
  void Seal();

  bool Contains(std::uint64_t sector) const;
  // The first sector at or after sector that the set does not hold.
  std::uint64_t NextFree(std::uint64_t sector) const;
  // The first sector at or after sector that the set holds; UINT64_MAX when none.
  std::uint64_t NextTaken(std::uint64_t sector) const;

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans_;  // [first, end)
};

}  // namespace brindlewick
