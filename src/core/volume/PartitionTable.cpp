#include "volume/PartitionTable.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "carving/SectorBytes.h"

namespace brindlewick {

namespace {

using SectorBuffer = std::array<std::uint8_t, kSectorSize>;

// Logical partitions chained by one table, and partitions listed in all: a
// table may say anything, the reads it costs stay a handful.
constexpr int kMaxLogicalPartitions = 64;
constexpr std::size_t kMaxPartitions = 128;
// A GPT's entries array: 128 entries of 128 bytes is the usual 16 KiB.
constexpr std::uint64_t kMaxGptArrayBytes = 128 * 1024;

constexpr std::uint8_t kProtectiveType = 0xEE;

bool ReadOne(SectorReader& reader, std::uint64_t sector, SectorBuffer& out) {
  return reader.ReadSectors(sector, 1, out) == 1;
}

// Sector ends 55 AA.
bool IsBootRecord(SectorView s) { return s[510] == 0x55 && s[511] == 0xAA; }

// One of the four 16-byte entries at 446: status, CHS, type, CHS, first
// sector (relative), sector count.
struct MbrEntry {
  std::uint8_t status = 0;
  std::uint8_t type = 0;
  std::uint32_t start = 0;
  std::uint32_t sectors = 0;
};

MbrEntry EntryOf(SectorView s, int index) {
  const std::uint64_t at = 446 + 16 * static_cast<std::uint64_t>(index);
  return {s[at], s[at + 4], Le32(s, at + 8), Le32(s, at + 12)};
}

bool IsExtended(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// A FAT boot sector ends 55 AA too; its boot code where the entries would be
// shows in status bytes other than 0 and 80.
bool IsMbr(SectorView s) {
  if (!IsBootRecord(s)) return false;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t status = EntryOf(s, i).status;
    if (status != 0x00 && status != 0x80) return false;
  }
  return true;
}

// Adds [first, first + sectors) cut at end; nothing when that is empty.
void AddCut(std::vector<PartitionExtent>& out, std::uint64_t first, std::uint64_t sectors,
            std::uint64_t end) {
  if (first == 0 || first >= end || sectors == 0 || out.size() >= kMaxPartitions) return;
  out.push_back({first, first + std::min(sectors, end - first)});
}

// Each extended boot record holds a logical partition (relative to itself)
// and the next record (relative to the extended partition's start).
void ReadLogicalPartitions(SectorReader& reader, PartitionExtent extended, int& budget,
                           std::vector<PartitionExtent>& out) {
  std::set<std::uint64_t> seen;
  std::uint64_t record = extended.firstSector;
  SectorBuffer s;
  while (budget > 0 && record < extended.endSector && seen.insert(record).second) {
    --budget;
    if (!ReadOne(reader, record, s) || !IsBootRecord(s)) return;
    const MbrEntry logical = EntryOf(s, 0);
    if (logical.type != 0 && !IsExtended(logical.type) && logical.start != 0)
      AddCut(out, record + logical.start, logical.sectors, extended.endSector);
    const MbrEntry next = EntryOf(s, 1);
    if (!IsExtended(next.type) || next.start == 0) return;
    record = extended.firstSector + next.start;
  }
}

std::vector<PartitionExtent> MbrPartitions(SectorReader& reader, SectorView mbr,
                                           std::uint64_t totalSectors) {
  std::vector<PartitionExtent> out;
  int budget = kMaxLogicalPartitions;
  for (int i = 0; i < 4; ++i) {
    const MbrEntry entry = EntryOf(mbr, i);
    if (entry.type == 0 || entry.type == kProtectiveType) continue;
    if (!IsExtended(entry.type)) {
      AddCut(out, entry.start, entry.sectors, totalSectors);
      continue;
    }
    std::vector<PartitionExtent> container;
    AddCut(container, entry.start, entry.sectors, totalSectors);
    if (!container.empty()) ReadLogicalPartitions(reader, container.front(), budget, out);
  }
  return out;
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// The GPT header at headerSector with its entries array, both checksums right.
std::optional<std::vector<PartitionExtent>> GptPartitions(SectorReader& reader,
                                                          std::uint64_t headerSector,
                                                          std::uint64_t totalSectors) {
  SectorBuffer header;
  if (!ReadOne(reader, headerSector, header) || !TextAt(header, 0, "EFI PART")) return std::nullopt;
  const std::uint32_t headerSize = Le32(header, 12);
  if (headerSize < 92 || headerSize > kSectorSize || Le64(header, 24) != headerSector)
    return std::nullopt;
  const std::uint32_t headerCrc = Le32(header, 16);
  SectorBuffer zeroed = header;
  std::fill_n(zeroed.begin() + 16, 4, std::uint8_t{0});
  if (Crc32(std::span(zeroed).first(headerSize)) != headerCrc) return std::nullopt;

  const std::uint64_t arraySector = Le64(header, 72);
  const std::uint32_t count = Le32(header, 80);
  const std::uint32_t entrySize = Le32(header, 84);
  // Entries are 128 bytes times a power of two, so the fields read below
  // never straddle a sector.
  if (entrySize < 128 || entrySize % 128 != 0 || (entrySize & (entrySize - 1)) != 0 || count == 0)
    return std::nullopt;
  const std::uint64_t arrayBytes = static_cast<std::uint64_t>(count) * entrySize;
  const std::uint64_t arraySectors = (arrayBytes + kSectorSize - 1) / kSectorSize;
  if (arrayBytes > kMaxGptArrayBytes || arraySector == 0 || arraySector >= totalSectors ||
      arraySectors > totalSectors - arraySector)
    return std::nullopt;
  std::vector<std::uint8_t> array(arraySectors * kSectorSize);
  if (reader.ReadSectors(arraySector, static_cast<std::uint32_t>(arraySectors), array) !=
          arraySectors ||
      Crc32(std::span(array).first(arrayBytes)) != Le32(header, 88))
    return std::nullopt;

  std::vector<PartitionExtent> out;
  for (std::uint64_t at = 0; at < arrayBytes; at += entrySize) {
    const SectorView s(array.data() + at / kSectorSize * kSectorSize, kSectorSize);
    const std::uint64_t in = at % kSectorSize;
    if (Le64(s, in) == 0 && Le64(s, in + 8) == 0) continue;  // no type: unused
    const std::uint64_t first = Le64(s, in + 32), last = Le64(s, in + 40);
    if (first == 0 || last < first) continue;
    AddCut(out, first, last - first + 1, totalSectors);
  }
  return out;
}

}  // namespace

std::vector<PartitionExtent> ReadPartitionTable(SectorReader& reader, std::uint64_t totalSectors) {
  SectorBuffer mbr;
  if (totalSectors < 2 || !ReadOne(reader, 0, mbr)) return {};
  const bool isMbr = IsMbr(mbr);
  bool protective = false;
  for (int i = 0; isMbr && i < 4; ++i) protective |= EntryOf(mbr, i).type == kProtectiveType;
  // A GPT without its protective MBR is still taken from its primary header.
  if (protective || !isMbr) {
    if (auto gpt = GptPartitions(reader, 1, totalSectors)) return *gpt;
    if (protective) {
      if (auto backup = GptPartitions(reader, totalSectors - 1, totalSectors)) return *backup;
    }
  }
  return isMbr ? MbrPartitions(reader, mbr, totalSectors) : std::vector<PartitionExtent>{};
}

}  // namespace brindlewick
