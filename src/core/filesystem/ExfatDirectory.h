#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "filesystem/LeftoverEntries.h"
#include "volume/Sector.h"

namespace brindlewick {

// An exFAT directory sector: 16 entries of 32 bytes whose types are all
// entry types (or free to the end), one of them a file's.
bool IsExfatDirectorySector(SectorView sector);

// Reads the entry sets of the directory sector number in window's second half:
// a File entry (0x85, deleted 0x05), its Stream Extension (0xC0: first
// cluster, data length, NoFatChain) and File Name entries (0xC1), the set's
// checksum holding (a deleted set's over its types as they were in use). With
// withPrevious the first half is the sector before, and the sets it began
// that end in this one are read too.
void ReadExfatSets(std::span<const std::uint8_t, 2 * kSectorSize> window, bool withPrevious,
                   std::uint64_t number, std::uint64_t runStart, LeftoverEntries& out);

// The set the sector in window's second half leaves unfinished at its end.
std::optional<ExfatSetPart> ExfatSetHead(std::span<const std::uint8_t, 2 * kSectorSize> window,
                                         std::uint64_t number, std::uint64_t runStart);
// The secondary entries the sector opens with.
std::optional<ExfatSetPart> ExfatSetTail(SectorView sector, std::uint64_t number);
// Reads the set head and tail make, when they make a whole one (the head's
// count of secondary entries) and its checksum holds.
bool JoinExfatSet(const ExfatSetPart& head, const ExfatSetPart& tail, LeftoverEntries& out);

}  // namespace brindlewick
