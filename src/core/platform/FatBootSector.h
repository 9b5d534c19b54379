#pragma once

#include <cstdint>
#include <span>

namespace brindlewick {

// The file system a FAT or exFAT boot sector names: exFAT by its OEM name,
// FAT32 and FAT12/16 by the type label each keeps in its own extended boot
// record. These labels are what cameras and mkfs write; they do not decide
// the FAT type (the cluster count does), which is why they are worth asking
// where a strict reading refuses a card.
enum class FatKind { None, Fat12, Fat16, Fat32, Exfat };

// None unless boot holds a whole sector ending 55 AA.
FatKind FatKindNamedIn(std::span<const std::uint8_t> boot);

}  // namespace brindlewick
