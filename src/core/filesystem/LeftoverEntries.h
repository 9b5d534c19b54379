#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "volume/Sector.h"

namespace brindlewick {

// The exFAT entry types a directory holds, in use or deleted (the top bit
// clear): allocation bitmap, up-case table, label, file, GUID, padding, the
// stream extension, file name and vendor entries.
inline constexpr std::array<bool, 256> kExfatEntryTypes = [] {
  std::array<bool, 256> types{};
  for (const int type : {0x01, 0x02, 0x03, 0x05, 0x20, 0x21, 0x22, 0x40, 0x41, 0x60, 0x61})
    types[type] = types[type | 0x80] = true;
  return types;
}();
constexpr bool IsExfatEntryType(std::uint8_t type) { return kExfatEntryTypes[type]; }

enum class LeftoverKind : std::uint8_t { Fat, Exfat, Ntfs, Ext4 };

// A file or folder named by a directory entry or a file record the scan
// passed, whatever the file system now on the volume says of that sector: a
// quick format writes a new, empty file system over the old one and leaves
// the old folders' sectors in the data area as they were.
struct LeftoverEntry {
  static constexpr std::uint8_t kDeleted = 1;     // the entry itself was marked deleted
  static constexpr std::uint8_t kFolder = 2;      // it names a folder
  static constexpr std::uint8_t kContiguous = 4;  // its data lies in one run (exFAT NoFatChain)
  static constexpr std::uint8_t kHasTime = 8;

  std::uint64_t sector = 0;    // where the entry was read (of an exFAT set, its first entry)
  std::uint64_t runStart = 0;  // the first of the consecutive directory sectors it was read in
  std::uint64_t size = 0;      // bytes of data (of an exFAT folder, of its clusters)
  // FAT and exFAT: the cluster its data starts in. NTFS: the record's own
  // number. ext4: the inode number the entry names.
  std::uint64_t firstCluster = 0;
  // NTFS: the record number of its folder. ext4: the inode of the folder whose
  // "." opened the block run it was read in (runStart: that entry's sector), 0
  // when none did.
  std::uint64_t parent = 0;
  std::int64_t modified = 0;     // seconds since 1970 UTC, with kHasTime
  std::uint32_t nameOffset = 0;  // in the name pool
  std::uint16_t nameLength = 0;
  std::uint16_t runCount = 0;  // NTFS: its runs in the run pool from runOffset
  std::uint32_t runOffset = 0;
  LeftoverKind kind = LeftoverKind::Fat;
  std::uint8_t flags = 0;

  bool Has(std::uint8_t flag) const { return (flags & flag) != 0; }
};

// A run of an NTFS file's data in its clusters; sparse runs hold none.
struct ClusterRun {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  bool sparse = false;
};

// An ext4 inode of a regular file or folder whose data lies in extents, as
// read in an inode table sector the scan passed. Its number is told only by
// where the file system's inode tables lie.
struct Ext4InodeRecord {
  static constexpr std::uint8_t kFolder = 1;
  static constexpr std::uint8_t kHasTime = 2;
  // Its extents are in leaf blocks elsewhere: the runs are those blocks, in
  // order (first: the block, count 1).
  static constexpr std::uint8_t kIndexed = 4;

  std::uint64_t sector = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::uint32_t runOffset = 0;  // in blocks, holes as sparse runs
  std::uint16_t runCount = 0;
  std::uint16_t offset = 0;  // its first byte in the sector
  std::uint8_t flags = 0;

  bool Has(std::uint8_t flag) const { return (flags & flag) != 0; }
};

// An ext4 extent tree leaf at the start of a block: the extents it holds
// from the logical block its first one maps.
struct Ext4ExtentLeaf {
  std::uint64_t sector = 0;
  std::uint64_t logicalStart = 0;
  std::uint32_t runOffset = 0;
  std::uint16_t runCount = 0;
  bool partial = false;  // more extents than its first sector holds
};

// An ext4 folder's "..": the inode of its parent.
struct Ext4DirLink {
  std::uint64_t folder = 0;
  std::uint64_t parent = 0;
};

// A FAT folder's first cluster as its "." entry tells it, where that entry was
// read: the first sector of that cluster.
struct FatDotEntry {
  std::uint64_t sector = 0;
  std::uint32_t cluster = 0;
  std::uint32_t parent = 0;  // "..": 0 for the root
};

// One side of an exFAT entry set cut by a sector boundary whose two sectors
// were not read one after the other (a folder's clusters apart): the File
// entry and what follows it to its sector's end, or the secondary entries a
// sector opens with.
struct ExfatSetPart {
  static constexpr std::size_t kMaxEntries = 19;
  std::array<std::uint8_t, kMaxEntries * 32> bytes{};
  std::size_t entries = 0;
  std::uint64_t sector = 0;
  std::uint64_t runStart = 0;
};

// An ext4 directory block read sector by sector: its entries chain by their
// lengths to the block's end. Entries are kept each time the chain ends
// exactly on a kilobyte (the smallest block), so a block cut short keeps
// what was whole before the cut.
struct Ext4DirectoryRun {
  static constexpr std::size_t kMaxBytes = 4096;  // the largest block read
  std::array<std::uint8_t, kMaxBytes> bytes{};
  std::size_t have = 0;       // bytes held
  std::size_t at = 0;         // where the next entry starts
  std::size_t committed = 0;  // the entries before it were kept
  std::uint64_t first = 0;    // the sector bytes[0] came from
  std::uint64_t folder = 0;   // the inode the last "." named, 0 for none
  std::uint64_t dotSector = 0;
  bool active = false;

  std::uint64_t Next() const { return active ? first + have / kSectorSize : ~std::uint64_t{0}; }
};

// Gathers, from every sector the scan reads, the directory entries and file
// records left on the volume: FAT directory sectors, exFAT entry sets, NTFS
// FILE records, ext4 inodes, extent leaves and directory blocks. The sectors
// come in rising order; a sector that was not
// handed in (unreadable) breaks what spans it. Bounded: at most kMaxEntries
// entries and kMaxNameBytes of names, whatever the volume holds.
class LeftoverEntries {
 public:
  static constexpr std::size_t kMaxEntries = 1'000'000;
  static constexpr std::size_t kMaxNameBytes = std::size_t{32} << 20;
  static constexpr std::size_t kMaxRuns = 1'000'000;
  static constexpr std::size_t kMaxDots = 1'000'000;

  // The test of every sector: a few compares on one that holds no entries.
  void TestSector(SectorView sector, std::uint64_t number) {
    if (MayHoldEntries(sector) || number == recordNext_) TestCandidate(sector, number);
    if (MayHoldExt4(sector) || number == ext4Directory_.Next()) TestExt4(sector, number);
  }

  // After the last sector: what waited for the sector after it is read now.
  void Finish() {
    if (head_) SetAsideHead();
  }

  const std::vector<LeftoverEntry>& Entries() const { return entries_; }
  std::string_view Name(const LeftoverEntry& entry) const {
    return std::string_view(names_).substr(entry.nameOffset, entry.nameLength);
  }
  std::vector<ClusterRun> Runs(const LeftoverEntry& entry) const;
  const std::vector<FatDotEntry>& Dots() const { return dots_; }
  const std::vector<Ext4InodeRecord>& Ext4Inodes() const { return ext4Inodes_; }
  const std::vector<Ext4ExtentLeaf>& Ext4Leaves() const { return ext4Leaves_; }
  const std::vector<Ext4DirLink>& Ext4Links() const { return ext4Links_; }
  std::span<const ClusterRun> Ext4Runs(std::uint32_t offset, std::uint16_t count) const {
    return std::span(ext4Runs_).subspan(offset, count);
  }
  bool IsFull() const { return full_; }

  // For the readers of each format: false once full.
  bool Add(LeftoverEntry entry, std::string_view name, const std::vector<ClusterRun>& runs = {});
  void AddDot(const FatDotEntry& dot);
  // ext4's inodes and leaves have limits of their own: a card full of fake
  // ones does not keep the other file systems' entries out.
  void AddExt4Inode(Ext4InodeRecord inode, std::span<const ClusterRun> runs);
  void AddExt4Leaf(Ext4ExtentLeaf leaf, std::span<const ClusterRun> runs);
  void AddExt4Link(const Ext4DirLink& link);

 private:
  // FAT: the first two entries' attributes have their top bits clear and
  // their case flags (a long name's type) no other bits; exFAT: the first
  // two entries' types are entry types (the second may be free); NTFS:
  // "FILE". A sector whose first byte is 0 opens no entry. Few branches:
  // random bytes would mispredict them.
  static bool MayHoldEntries(SectorView sector) {
    const std::uint8_t first = sector[0];
    const bool fat = (((sector[11] | sector[43]) & 0xC0) | ((sector[12] | sector[44]) & 0xE7)) == 0;
    const bool exfat = kExfatEntryTypes[first] & (kExfatEntryTypes[sector[32]] | (sector[32] == 0));
    const bool ntfs = (first == 'F') & (sector[1] == 'I');
    return (first != 0) & (fat | exfat | ntfs);
  }
  // ext4: an extent header at the sector's start (a leaf) or where the
  // i_block of an inode of 256 bytes lies (a table of 128-byte inodes is
  // caught by every other one: tables fill from their start), or a directory
  // entry whose type, length and name length hold. Two cache lines.
  static bool MayHoldExt4(SectorView sector) {
    const auto magic = [&](std::size_t at) {
      return (sector[at] == 0x0A) & (sector[at + 1] == 0xF3);
    };
    const unsigned length = sector[4] | static_cast<unsigned>(sector[5]) << 8;
    const bool entry = (static_cast<std::uint8_t>(sector[7] - 1) < 7) & ((length & 3) == 0) &
                       (length >= 12u) & (length <= 4096u) & (sector[6] != 0);
    return magic(0) | magic(40) | magic(296) | entry;
  }
  void TestCandidate(SectorView sector, std::uint64_t number);
  void TestExt4(SectorView sector, std::uint64_t number);
  void Remember(SectorView sector, std::uint64_t number, LeftoverKind kind, bool keepPrevious);
  // The parts of sets cut where a folder's clusters lie apart, joined where
  // their checksum says they belong together, whichever comes first.
  void SetAsideHead();
  void JoinTail(const ExfatSetPart& tail);

  std::vector<LeftoverEntry> entries_;
  std::string names_;
  std::vector<ClusterRun> runs_;
  std::vector<FatDotEntry> dots_;
  bool full_ = false;
  std::vector<Ext4InodeRecord> ext4Inodes_;
  std::vector<Ext4ExtentLeaf> ext4Leaves_;
  std::vector<Ext4DirLink> ext4Links_;
  std::vector<ClusterRun> ext4Runs_;
  Ext4DirectoryRun ext4Directory_;

  // The last directory sector read, for what spans into the next one: a long
  // name before its short entry, an exFAT set, an NTFS record.
  std::array<std::uint8_t, 2 * kSectorSize> window_{};
  std::optional<std::uint64_t> previous_;  // the directory sector in window_'s second half
  LeftoverKind previousKind_ = LeftoverKind::Fat;
  std::uint64_t runStart_ = 0;
  static constexpr std::size_t kMaxSetParts = 256;
  std::optional<ExfatSetPart> head_;  // cut at the end of the last exFAT sector read
  std::vector<ExfatSetPart> heads_, tails_;
  // The second sector of the NTFS record whose first one is window_'s first half.
  std::uint64_t recordNext_ = ~std::uint64_t{0};
};

}  // namespace brindlewick
