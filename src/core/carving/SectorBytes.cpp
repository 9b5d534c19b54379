/*
 * Tells whether a sector starts with a TIFF header, in either byte order, whose first Make tag
 * holds text starting with the given make. Every field is read through the bounded readers, so a
 * damaged directory gives false.
 */
#include "carving/SectorBytes.h"

namespace brindlewick {

bool TiffMakeStartsWith(SectorView s, std::string_view make) {
  const bool little = TextAt(s, 0, std::string_view("II*\0", 4));
  const bool big = TextAt(s, 0, std::string_view("MM\0*", 4));
  if (!little && !big) return false;
  const auto u16 = [&](std::uint64_t at) { return little ? Le16(s, at) : Be16(s, at); };
  const auto u32 = [&](std::uint64_t at) { return little ? Le32(s, at) : Be32(s, at); };
  const std::uint32_t directory = u32(4);
  // An offset under 8 would point back into the header itself.
  if (directory < 8 || !InSector(directory, 2)) return false;
  const std::uint16_t entries = u16(directory);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint64_t entry = directory + 2 + std::uint64_t{i} * 12;
    // An entry that runs past the sector ends the search with no match.
    if (!InSector(entry, 12)) return false;
    if (u16(entry) != 0x010F) continue;
    const std::uint32_t count = u32(entry + 4);
    // Texts of up to four bytes sit in the entry itself.
    const std::uint64_t text = count <= 4 ? entry + 8 : u32(entry + 8);
    // Only the first Make entry decides, and its count must cover the whole make text.
    return count >= make.size() && TextAt(s, text, make);
  }
  return false;
}

}  // namespace brindlewick
