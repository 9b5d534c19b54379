/*
 * Checks whether a sector opens an NTFS FILE record, then turns a 1024-byte record into a
 * LeftoverEntry. ReadNtfsRecord copies the record, undoes the update sequence in each sector and
 * walks the attributes inside the bytes in use. From them it takes the time, the best-ranked name
 * with its parent, and the unnamed $DATA's size and run list, which ReadRunList decodes. Every
 * field goes through Bytes, so an out-of-range read gives 0. Any failed check drops the record
 * silently, so out gains nothing.
 */
#include "filesystem/NtfsRecord.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "filesystem/DiskText.h"

namespace brindlewick {

namespace {

constexpr std::uint32_t kStandardInformation = 0x10, kFileName = 0x30, kData = 0x80;
constexpr std::uint32_t kEnd = 0xFFFFFFFF;
constexpr std::uint16_t kInUse = 0x01, kDirectory = 0x02;
constexpr std::uint8_t kDosNamespace = 2;
constexpr std::uint64_t kFirstUserRecord = 16;  // 0 to 15 are the file system's own
constexpr std::uint64_t kRootRecord = 5;
// A file reference keeps the record number in its low 48 bits and a sequence number in the high
// 16.
constexpr std::uint64_t kRecordMask = (std::uint64_t{1} << 48) - 1;
// 100-nanosecond steps from 1601 to 1970.
constexpr std::int64_t kEpochSteps = 116'444'736'000'000'000;
constexpr std::size_t kMaxRuns = 4096;

// Bounds-checked little-endian fields of the record.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Holds(std::size_t at, std::size_t length) const {
    // Comparing against size - at after checking at <= size means at + length is never computed,
    // so it cannot overflow.
    return at <= bytes_.size() && length <= bytes_.size() - at;
  }
  std::uint64_t Le(std::size_t at, std::size_t length) const {
    if (!Holds(at, length)) return 0;
    std::uint64_t value = 0;
    // Builds the value from the highest byte down: bytes 0x34 0x12 give 0x1234.
    for (std::size_t i = length; i-- > 0;) value = value << 8 | bytes_[at + i];
    return value;
  }
  std::uint8_t At(std::size_t at) const { return Holds(at, 1) ? bytes_[at] : 0; }

 private:
  std::span<const std::uint8_t> bytes_;
};

std::optional<std::int64_t> NtfsTime(std::uint64_t steps) {
  // Zero means unset. Values above INT64_MAX are dropped so the cast stays defined. kEpochSteps +
  // 10'000'000 gives 1, and earlier times give negative seconds.
  if (steps == 0 || steps > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return (static_cast<std::int64_t>(steps) - kEpochSteps) / 10'000'000;
}

// A run list: a header byte of the sizes of a run's length and of its start
// (relative to the run before, signed; none: a sparse run), then those bytes.
bool ReadRunList(const Bytes& record, std::size_t at, std::size_t end,
                 std::vector<ClusterRun>& runs) {
  // Each run's start is relative to the start of the last non-sparse run. Sparse runs leave lcn
  // unchanged.
  std::int64_t lcn = 0;
  while (at < end) {
    const std::uint8_t header = record.At(at);
    // A zero header ends the list, and a list with no runs counts as a failure.
    if (header == 0) return !runs.empty();
    const std::size_t lengthBytes = header & 0x0F, startBytes = header >> 4;
    // Up to 8 bytes fit a uint64. kMaxRuns caps how far a corrupt list can grow the vector.
    if (lengthBytes == 0 || lengthBytes > 8 || startBytes > 8 ||
        at + 1 + lengthBytes + startBytes > end || runs.size() == kMaxRuns)
      return false;
    const std::uint64_t length = record.Le(at + 1, lengthBytes);
    if (length == 0) return false;
    if (startBytes == 0) {
      runs.push_back({0, length, true});
    } else {
      std::uint64_t delta = record.Le(at + 1 + lengthBytes, startBytes);
      // With startBytes 1 and delta 0xFE, bit 7 is set, so delta becomes -2: two clusters before
      // the previous run.
      if (startBytes < 8 && (delta >> (8 * startBytes - 1)) & 1)
        delta |= ~std::uint64_t{0} << (8 * startBytes);  // sign-extend
      const std::int64_t next = lcn + static_cast<std::int64_t>(delta);
      if (next < 0) return false;
      lcn = next;
      runs.push_back({static_cast<std::uint64_t>(lcn), length, false});
    }
    at += 1 + lengthBytes + startBytes;
  }
  // Running out of bytes without a zero header rejects the list.
  return false;
}

}  // namespace

bool OpensNtfsRecord(SectorView sector) {
  if (std::memcmp(sector.data(), "FILE", 4) != 0) return false;
  const std::uint16_t sequenceAt = static_cast<std::uint16_t>(sector[4] | sector[5] << 8);
  const std::uint16_t sequenceWords = static_cast<std::uint16_t>(sector[6] | sector[7] << 8);
  const std::uint16_t firstAttribute = static_cast<std::uint16_t>(sector[20] | sector[21] << 8);
  const std::uint32_t inUse = sector[24] | sector[25] << 8 | sector[26] << 16 |
                              static_cast<std::uint32_t>(sector[27]) << 24;
  const std::uint32_t allocated = sector[28] | sector[29] << 8 | sector[30] << 16 |
                                  static_cast<std::uint32_t>(sector[31]) << 24;
  // With 512-byte sectors, 3 words are one sequence number plus one saved word per sector. The
  // array must lie between the 0x28-byte header and the first attribute.
  return allocated == kNtfsRecordBytes && sequenceWords == kNtfsRecordBytes / kSectorSize + 1 &&
         sequenceAt >= 0x28 && sequenceAt + 2 * sequenceWords <= firstAttribute &&
         firstAttribute < inUse && inUse <= kNtfsRecordBytes && sequenceAt % 2 == 0;
}

void ReadNtfsRecord(std::span<const std::uint8_t, kNtfsRecordBytes> raw, std::uint64_t number,
                    LeftoverEntries& out) {
  if (!OpensNtfsRecord(SectorView(raw.data(), kSectorSize))) return;
  // The update sequence is undone in a copy, because raw is const.
  std::array<std::uint8_t, kNtfsRecordBytes> fixed;
  std::memcpy(fixed.data(), raw.data(), fixed.size());
  const Bytes header(fixed);
  // Each sector's last word was swapped for the update sequence number when
  // the record was written; a sector that does not end with it was not
  // written with the rest.
  const std::size_t sequenceAt = header.Le(4, 2);
  const std::uint16_t sequence = static_cast<std::uint16_t>(header.Le(sequenceAt, 2));
  for (std::size_t s = 0; s < kNtfsRecordBytes / kSectorSize; ++s) {
    const std::size_t last = (s + 1) * kSectorSize - 2;
    if (header.Le(last, 2) != sequence) return;
    // Sector s's saved word sits at sequenceAt + 2 + 2s: sector 0's at +2, sector 1's at +4.
    fixed[last] = fixed[sequenceAt + 2 + 2 * s];
    fixed[last + 1] = fixed[sequenceAt + 3 + 2 * s];
  }
  const Bytes record(fixed);
  const std::uint16_t flags = static_cast<std::uint16_t>(record.Le(22, 2));
  const std::uint64_t recordNumber = record.Le(44, 4);
  // Offset 32 holds the base record's reference, which is nonzero only in extension records.
  if (record.Le(32, 8) != 0 || recordNumber < kFirstUserRecord)
    return;  // an extension, a system file

  LeftoverEntry entry;
  entry.kind = LeftoverKind::Ntfs;
  entry.sector = number;
  entry.runStart = number;
  // firstCluster carries the record number, not a cluster.
  entry.firstCluster = recordNumber;
  if (!(flags & kInUse)) entry.flags |= LeftoverEntry::kDeleted;
  if (flags & kDirectory) entry.flags |= LeftoverEntry::kFolder;
  std::u16string name;
  // The DOS namespace ranks 0 and others rank 1. Only a strictly higher rank replaces, so the
  // first non-DOS name is kept.
  int nameRank = -1;  // a DOS name only where there is no other
  std::vector<ClusterRun> runs;
  bool data = false;

  const std::size_t inUse = record.Le(24, 4);
  std::size_t at = record.Le(20, 2);
  for (int attributes = 0; attributes < 64 && record.Holds(at, 16); ++attributes) {
    const std::uint32_t type = static_cast<std::uint32_t>(record.Le(at, 4));
    if (type == kEnd) break;
    const std::size_t length = record.Le(at + 4, 4);
    // A malformed attribute drops the whole record, not just that attribute.
    if (length < 16 || length % 8 != 0 || at + length > inUse) return;
    const bool resident = record.At(at + 8) == 0;
    const std::uint8_t attributeNameLength = record.At(at + 9);
    const std::size_t valueLength = record.Le(at + 16, 4);
    const std::size_t valueAt = at + record.Le(at + 20, 2);
    // A resident value must start past the 24-byte resident header and end inside its attribute.
    const bool valueInside = resident && valueAt >= at + 24 && valueAt + valueLength <= at + length;

    if (type == kStandardInformation && valueInside && valueLength >= 16) {
      // Offset 8 of $STANDARD_INFORMATION is the modification time. This branch overwrites any
      // time a $FILE_NAME gave earlier.
      if (const auto time = NtfsTime(record.Le(valueAt + 8, 8))) {
        entry.modified = *time;
        entry.flags |= LeftoverEntry::kHasTime;
      }
    } else if (type == kFileName && valueInside && valueLength >= 66) {
      // Within $FILE_NAME, the parent reference is at offset 0, the name's length in units at 64,
      // the namespace at 65 and the name at 66.
      const std::size_t units = record.At(valueAt + 64);
      const std::uint8_t space = record.At(valueAt + 65);
      const int rank = space == kDosNamespace ? 0 : 1;
      if (units > 0 && 66 + 2 * units <= valueLength && rank > nameRank) {
        nameRank = rank;
        entry.parent = record.Le(valueAt, 8) & kRecordMask;
        name.clear();
        for (std::size_t u = 0; u < units; ++u)
          name += static_cast<char16_t>(record.Le(valueAt + 66 + 2 * u, 2));
        // A $FILE_NAME time, at offset 16, is used only when no time was found yet.
        if (!(entry.flags & LeftoverEntry::kHasTime))
          if (const auto time = NtfsTime(record.Le(valueAt + 16, 8))) {
            entry.modified = *time;
            entry.flags |= LeftoverEntry::kHasTime;
          }
      }
    } else if (type == kData && attributeNameLength == 0 && !data) {
      // Only the first unnamed $DATA is read; a later one is skipped.
      data = true;
      if (resident) return;  // kept inside the record: no sectors to name
      // A nonzero starting VCN at offset 16 means this extent continues a list held in another
      // record.
      if (length < 64 || record.Le(at + 16, 8) != 0) return;  // not the first part
      // Compressed or encrypted: the clusters do not hold the bytes as they are.
      if (record.Le(at + 12, 2) & 0x4001 || record.Le(at + 34, 2) != 0) return;
      entry.size = record.Le(at + 48, 8);
      const std::size_t runsAt = at + record.Le(at + 32, 2);
      if (runsAt < at + 64 || !ReadRunList(record, runsAt, at + length, runs)) return;
    }
    at += length;
  }
  // The file system's own files in $Extend.
  if (entry.parent < kFirstUserRecord && entry.parent != kRootRecord) return;
  // A folder needs only a name, while a file also needs runs and a nonzero size.
  if (name.empty() || (!entry.Has(LeftoverEntry::kFolder) && (runs.empty() || entry.size == 0)))
    return;
  std::string text;
  AppendUtf16(name, text);
  out.Add(entry, text, runs);
}

}  // namespace brindlewick
