/*
 * Finds exFAT entry sets in raw sectors and turns each whole set whose checksum holds into a
 * LeftoverEntry with its name. Sectors are read through a two-sector window whose second half is
 * the current sector. IsExfatDirectorySector screens a sector, and ReadExfatSets reads the sets
 * that end inside the window. A set that runs past the window's end is split into a head
 * (ExfatSetHead) and the secondaries a later sector opens with (ExfatSetTail), which JoinExfatSet
 * puts back together. Every path ends in ReadSet, which checks the set's shape and checksum before
 * adding anything.
 */
#include "filesystem/ExfatDirectory.h"

#include <algorithm>
#include <string>

#include "filesystem/DirectoryEntry.h"
#include "filesystem/DiskText.h"
#include "filesystem/FatDirectory.h"

namespace brindlewick {

namespace {

constexpr std::size_t kEntry = 32;
constexpr std::size_t kEntriesPerSector = kSectorSize / kEntry;
// The type byte's top bit is cleared when a set is deleted, so a deleted File is 0x05 and type
// checks compare type | kInUse.
constexpr std::uint8_t kInUse = 0x80;
constexpr std::uint8_t kFile = 0x85, kStream = 0xC0, kFileName = 0xC1;
constexpr std::size_t kNameUnitsPerEntry = 15;

using Window = std::span<const std::uint8_t, 2 * kSectorSize>;

// exFAT's entry-set checksum: every byte of the set but the
// checksum's own two, with each type as it is in use.
std::uint16_t SetChecksum(std::span<const std::uint8_t> set) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i == 2 || i == 3) continue;
    std::uint8_t byte = set[i];
    // The first byte of each 32-byte entry is its type; forcing the in-use bit makes a deleted set
    // check as it did when it was written.
    if (i % kEntry == 0) byte |= kInUse;
    sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + byte);
  }
  return sum;
}

// The entry set that begins at window entry at, when it is whole inside the
// window and holds; false when it does not.
bool ReadSet(Window window, std::size_t at, std::uint64_t sector, std::uint64_t runStart,
             LeftoverEntries& out) {
  const DirectoryEntry file = DirectoryEntry::At(window, at);
  const bool deleted = !(file[0] & kInUse);
  const std::size_t secondaries = file[1];
  // A set needs a Stream Extension and at least one File Name, and 17 names of 15 units reach the
  // 255-unit limit, so 1 + 17 = 18 secondaries at most; the set must also end inside the window.
  if (secondaries < 2 || secondaries > 18 || at + 1 + secondaries > 2 * kEntriesPerSector)
    return false;
  for (std::size_t k = 1; k <= secondaries; ++k)
    if (((DirectoryEntry::At(window, at + k)[0] & kInUse) != 0) == deleted) return false;
  const DirectoryEntry stream = DirectoryEntry::At(window, at + 1);
  if ((stream[0] | kInUse) != kStream) return false;
  const std::size_t nameLength = stream[3];
  // Name entries needed, rounded up: a 20-unit name takes (20 + 14) / 15 = 2 entries.
  const std::size_t nameEntries = (nameLength + kNameUnitsPerEntry - 1) / kNameUnitsPerEntry;
  if (nameLength == 0 || 1 + nameEntries > secondaries) return false;
  for (std::size_t k = 0; k < nameEntries; ++k)
    if ((DirectoryEntry::At(window, at + 2 + k)[0] | kInUse) != kFileName) return false;
  if (SetChecksum(window.subspan(at * kEntry, (1 + secondaries) * kEntry)) != file.Le16(2))
    return false;

  const bool folder = file.Le16(4) & 0x10;
  const std::uint32_t cluster = stream.Le32(20);
  const std::uint64_t length = stream.Le64(24);
  // A well-formed set with no data cluster, no length, or a length above 2^52 adds nothing but
  // still returns true, so the caller steps over its entries.
  if (cluster < 2 || length == 0 || length > (std::uint64_t{1} << 52)) return true;

  LeftoverEntry entry;
  entry.kind = LeftoverKind::Exfat;
  entry.sector = sector;
  entry.runStart = runStart;
  entry.firstCluster = cluster;
  entry.size = length;
  if (deleted) entry.flags |= LeftoverEntry::kDeleted;
  if (folder) entry.flags |= LeftoverEntry::kFolder;
  if (stream[1] & 0x02) entry.flags |= LeftoverEntry::kContiguous;
  // Last modified: a FAT time stamp, and its offset from UTC in 15-minute
  // steps where the top bit says it is valid.
  std::optional<int> offset;
  if (file[23] & 0x80) {
    int steps = file[23] & 0x7F;
    // Sign-extend the seven-bit count: 0xFC keeps 124, which becomes -4, so -60 minutes; 0x84
    // gives +60.
    if (steps >= 64) steps -= 128;
    offset = steps * 15;
  }
  const std::uint32_t stamp = file.Le32(12);
  if (const auto time = DosTimeToUnix(static_cast<std::uint16_t>(stamp >> 16),
                                      static_cast<std::uint16_t>(stamp), offset)) {
    entry.modified = *time;
    entry.flags |= LeftoverEntry::kHasTime;
  }
  std::u16string units;
  for (std::size_t k = 0; k < nameLength; ++k) {
    // Unit k lies in name entry k / 15 at byte 2 + 2 × (k % 15): unit 17 is in the second name
    // entry at byte 6.
    const DirectoryEntry part = DirectoryEntry::At(window, at + 2 + k / kNameUnitsPerEntry);
    units += static_cast<char16_t>(part.Le16(2 + 2 * (k % kNameUnitsPerEntry)));
  }
  std::string name;
  AppendUtf16(units, name);
  out.Add(entry, name);
  return true;
}

// The fields each entry type keeps reserved or bounded: FAT's directory
// entries (a long name's order byte 0x41 reads as a deleted File Name) and
// random bytes fail them.
bool IsPlausibleEntry(DirectoryEntry e) {
  switch (e[0] | kInUse) {
    case kFile:
      return e[1] >= 2 && e[1] <= 18 && e.ZeroFrom(6, 8) && e.ZeroFrom(25, 32);
    case kStream:
      return e[2] == 0 && e[3] != 0 && e.ZeroFrom(16, 20) && e.Le64(8) <= e.Le64(24);
    case kFileName:
      return e[1] == 0;
    case 0x81:  // allocation bitmap
      return e[1] <= 1 && e.ZeroFrom(2, 20);
    case 0x82:  // up-case table
      return e.ZeroFrom(1, 4) && e.ZeroFrom(8, 20);
    case 0x83:  // volume label
      return e[1] <= 11;
    default:
      return true;
  }
}

}  // namespace

bool IsExfatDirectorySector(SectorView sector) {
  bool file = false, free = false;
  for (std::size_t i = 0; i < kEntriesPerSector; ++i) {
    const DirectoryEntry entry = DirectoryEntry::At(sector, i);
    const std::uint8_t type = entry[0];
    if (type == 0) {
      free = true;
      continue;
    }
    // Once a free (zero) entry is seen, every later entry must be free too; any other entry must
    // be an exFAT type whose reserved fields hold.
    if (free || !IsExfatEntryType(type) || !IsPlausibleEntry(entry)) return false;
    const std::uint8_t inUse = type | kInUse;
    file |= inUse == kFile || inUse == kStream || inUse == kFileName;
  }
  return file;
}

void ReadExfatSets(std::span<const std::uint8_t, 2 * kSectorSize> window, bool withPrevious,
                   std::uint64_t number, std::uint64_t runStart, LeftoverEntries& out) {
  for (std::size_t at = withPrevious ? 0 : kEntriesPerSector; at < 2 * kEntriesPerSector; ++at) {
    const DirectoryEntry entry = DirectoryEntry::At(window, at);
    if ((entry[0] | kInUse) != kFile) continue;
    const std::size_t end = at + 1 + entry[1];
    // A set wholly in the sector before was read with it; one that runs past
    // this sector is read with the next.
    if (at < kEntriesPerSector && end <= kEntriesPerSector) continue;
    if (end > 2 * kEntriesPerSector) continue;
    // A set begun in the first half is credited to the sector before: with 16 entries a sector, a
    // File at window entry 14 with 3 secondaries ends at 18, is read now, and is credited to
    // sector number - 1.
    const std::uint64_t sector = at < kEntriesPerSector ? number - 1 : number;
    // After a good set the scan resumes past its last secondary; after a failed one it tries the
    // very next entry.
    if (ReadSet(window, at, sector, runStart, out)) at = end - 1;
    if (out.IsFull()) return;
  }
}

std::optional<ExfatSetPart> ExfatSetHead(Window window, std::uint64_t number,
                                         std::uint64_t runStart) {
  for (std::size_t at = kEntriesPerSector; at < 2 * kEntriesPerSector; ++at) {
    const DirectoryEntry entry = DirectoryEntry::At(window, at);
    // Only a set reaching past the window's end is a head, and the first such File in this sector
    // is taken, since every entry after it lies inside its set.
    if ((entry[0] | kInUse) != kFile || at + 1 + entry[1] <= 2 * kEntriesPerSector) continue;
    ExfatSetPart head;
    head.entries = 2 * kEntriesPerSector - at;
    std::copy_n(window.begin() + at * kEntry, head.entries * kEntry, head.bytes.begin());
    head.sector = number;
    head.runStart = runStart;
    return head;
  }
  return std::nullopt;
}

std::optional<ExfatSetPart> ExfatSetTail(SectorView sector, std::uint64_t number) {
  std::size_t entries = 0;
  while (entries < ExfatSetPart::kMaxEntries - 1 && entries < kEntriesPerSector) {
    const std::uint8_t type = DirectoryEntry::At(sector, entries)[0];
    // Secondary types (0xC0, 0xC1 and deleted 0x40, 0x41) have bit 6 set; the first entry without
    // it ends the tail.
    if (!(type & 0x40) || !IsExfatEntryType(type)) break;  // primaries clear bit 6
    ++entries;
  }
  if (entries == 0) return std::nullopt;
  ExfatSetPart tail;
  tail.entries = entries;
  std::copy_n(sector.begin(), entries * kEntry, tail.bytes.begin());
  tail.sector = number;
  tail.runStart = number;
  return tail;
}

bool JoinExfatSet(const ExfatSetPart& head, const ExfatSetPart& tail, LeftoverEntries& out) {
  const std::size_t entries = head.entries + tail.entries;
  // The pieces must add up exactly to the File entry plus its secondary count, byte 1 of the head:
  // a 2-entry head with 3 secondaries needs a 2-entry tail.
  if (head.entries == 0 || entries != 1u + head.bytes[1] || entries > ExfatSetPart::kMaxEntries)
    return false;
  std::array<std::uint8_t, 2 * kSectorSize> set{};
  std::copy_n(head.bytes.begin(), head.entries * kEntry, set.begin());
  std::copy_n(tail.bytes.begin(), tail.entries * kEntry, set.begin() + head.entries * kEntry);
  return ReadSet(set, 0, head.sector, head.runStart, out);
}

}  // namespace brindlewick
