#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "volume/Sector.h"

namespace brindlewick {

// Fields of a sector read through bounds checks: a field that would reach past
// the sector reads as 0 (or as no match), never outside the sector's bytes.

inline bool InSector(std::uint64_t offset, std::uint64_t length) {
  return offset <= kSectorSize && length <= kSectorSize - offset;
}

inline std::uint16_t Le16(SectorView s, std::uint64_t at) {
  return InSector(at, 2) ? static_cast<std::uint16_t>(s[at] | s[at + 1] << 8) : 0;
}
inline std::uint16_t Be16(SectorView s, std::uint64_t at) {
  return InSector(at, 2) ? static_cast<std::uint16_t>(s[at] << 8 | s[at + 1]) : 0;
}
inline std::uint32_t Le32(SectorView s, std::uint64_t at) {
  return InSector(at, 4) ? static_cast<std::uint32_t>(s[at] | s[at + 1] << 8 | s[at + 2] << 16 |
                                                      static_cast<std::uint32_t>(s[at + 3]) << 24)
                         : 0;
}
inline std::uint64_t Le64(SectorView s, std::uint64_t at) {
  return InSector(at, 8) ? Le32(s, at) | static_cast<std::uint64_t>(Le32(s, at + 4)) << 32 : 0;
}
inline std::uint32_t Be32(SectorView s, std::uint64_t at) {
  return InSector(at, 4) ? (static_cast<std::uint32_t>(s[at]) << 24 | s[at + 1] << 16 |
                            s[at + 2] << 8 | s[at + 3])
                         : 0;
}
inline bool TextAt(SectorView s, std::uint64_t at, std::string_view text) {
  return InSector(at, text.size()) && std::memcmp(s.data() + at, text.data(), text.size()) == 0;
}

// True when the sector holds the bytes of the literal (without its final NUL) at
// Offset. The bound is checked when compiling: the standard tests, which run
// on every sector, need no check at run time.
template <std::size_t Offset, std::size_t N>
bool BytesAt(SectorView sector, const char (&expected)[N]) {
  static_assert(Offset + N - 1 <= kSectorSize);
  return std::memcmp(sector.data() + Offset, expected, N - 1) == 0;
}

}  // namespace brindlewick
