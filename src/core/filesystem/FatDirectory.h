#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "filesystem/LeftoverEntries.h"
#include "volume/Sector.h"

namespace brindlewick {

// A FAT directory sector: 16 entries of 32 bytes, each free (first byte 0,
// and then every one after it), deleted (0xE5) or plausible: a short name of
// the characters FAT allows, attribute bits, dates and times that are dates
// and times, a folder of no size, a file with data at a cluster; a long-name
// piece with its order, its type 0 and its first cluster 0, its characters up
// to the terminator and padding after. At least one entry is not free.
bool IsFatDirectorySector(SectorView sector);

// A folder's first sector opens with "." (its own first cluster) and ".."
// (its parent's, 0 for the root).
std::optional<FatDotEntry> FatDotsOf(SectorView sector, std::uint64_t number);

// Reads the files and folders of the directory sector number in window's
// second half; the first half is the sector before it when withPrevious (a
// long name may begin there). A long name counts only when its pieces chain
// to the short entry and their checksum is that entry's; a deleted entry's
// lost first character is found through that checksum, or it becomes "_".
void ReadFatEntries(std::span<const std::uint8_t, 2 * kSectorSize> window, bool withPrevious,
                    std::uint64_t number, std::uint64_t runStart, LeftoverEntries& out);

// A FAT date and time (2-second steps) as seconds since 1970 UTC: in the local
// time zone as FAT keeps it, or at utcOffsetMinutes east of UTC where exFAT
// says. None for a date of 0 or one that is no date.
std::optional<std::int64_t> DosTimeToUnix(std::uint16_t date, std::uint16_t time,
                                          std::optional<int> utcOffsetMinutes = std::nullopt);

}  // namespace brindlewick
