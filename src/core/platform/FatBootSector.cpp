/*
 * Tells which FAT variant or exFAT a boot sector claims, by matching 8-byte labels at fixed
 * offsets once the sector is whole and ends 55 AA; exFAT is tried first, then FAT32, FAT16 and
 * FAT12.
 */
#include "platform/FatBootSector.h"

#include <algorithm>
#include <string_view>

namespace brindlewick {

namespace {

// The caller ensures at + text.size() lies within boot; with 512 bytes, offset 82 plus 8 is
// within.
bool Holds(std::span<const std::uint8_t> boot, std::size_t at, std::string_view text) {
  return std::equal(text.begin(), text.end(), boot.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t byte) { return static_cast<std::uint8_t>(c) == byte; });
}

}  // namespace

FatKind FatKindNamedIn(std::span<const std::uint8_t> boot) {
  if (boot.size() < 512 || boot[510] != 0x55 || boot[511] != 0xAA) return FatKind::None;
  if (Holds(boot, 3, "EXFAT   ")) return FatKind::Exfat;
  if (Holds(boot, 82, "FAT32   ")) return FatKind::Fat32;
  if (Holds(boot, 54, "FAT16   ")) return FatKind::Fat16;
  if (Holds(boot, 54, "FAT12   ")) return FatKind::Fat12;
  return FatKind::None;
}

}  // namespace brindlewick
