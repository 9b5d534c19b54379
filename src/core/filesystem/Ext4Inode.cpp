/*
 * Reads ext4 inodes and extent-tree leaf blocks out of raw sectors. ReadExt4Inodes tries each
 * 128-byte slot whose extent header holds the magic, and ReadInode keeps in-use regular files and
 * folders. For a tree of depth 0 it turns the extents into cluster runs, and for depth 1 it
 * records pointers to leaf blocks. ReadExt4ExtentLeaf reads such leaf blocks on their own, and
 * ReadExtents, shared by both, turns extent entries into runs with holes as sparse runs.
 */
#include "filesystem/Ext4Inode.h"

#include <algorithm>
#include <array>

#include "carving/SectorBytes.h"

namespace brindlewick {

namespace {

constexpr std::uint16_t kExtentMagic = 0xF30A;
constexpr std::uint16_t kTypeMask = 0xF000, kRegular = 0x8000, kDirectory = 0x4000;
constexpr std::uint32_t kExtentsFlag = 0x80000, kInlineDataFlag = 0x10000000;
constexpr std::uint32_t kMaxExtentBlocks = 32768;  // more: an unwritten extent
constexpr std::size_t kHeaderBytes = 12, kEntryBytes = 12;
// Inodes are 128 or 256 bytes, so each inode in a table sector starts on a 128-byte boundary.
constexpr std::size_t kSlot = 128;

// The extents of entries from at, as block runs; holes between them as
// sparse runs. logical: the logical block the runs so far reach.
bool ReadExtents(SectorView s, std::size_t at, std::size_t entries, std::uint64_t& logical,
                 std::vector<ClusterRun>& runs) {
  for (std::size_t i = 0; i < entries; ++i, at += kEntryBytes) {
    const std::uint64_t block = Le32(s, at);
    std::uint32_t length = Le16(s, at + 4);
    // An extent holds its first logical block (4 bytes) and length (2), then its physical start as
    // a 16-bit high half and a 32-bit low half.
    const std::uint64_t start = static_cast<std::uint64_t>(Le16(s, at + 6)) << 32 | Le32(s, at + 8);
    const bool unwritten = length > kMaxExtentBlocks;
    if (unwritten) length -= kMaxExtentBlocks;
    // Extents must rise without overlap: with logical 0, an extent at block 10 of 5 blocks gives a
    // 10-block sparse hole, then the data, and logical becomes 15.
    if (length == 0 || start == 0 || block < logical) return false;
    if (block > logical) runs.push_back({0, block - logical, true});
    runs.push_back({unwritten ? 0 : start, length, unwritten});
    logical = block + length;
  }
  return true;
}

void ReadInode(SectorView s, std::size_t at, std::uint64_t number, LeftoverEntries& out) {
  const std::uint16_t type = Le16(s, at) & kTypeMask;
  const std::uint32_t flags = Le32(s, at + 32);
  const std::size_t header = at + 40;
  const std::uint16_t entries = Le16(s, header + 2), depth = Le16(s, header + 6);
  // Needs a link count (26) and no deletion time (20); room 4 is what i_block's 60 bytes hold
  // after the 12-byte header: 12 + 4 × 12.
  if ((type != kRegular && type != kDirectory) || Le16(s, at + 26) == 0 || Le32(s, at + 20) != 0 ||
      !(flags & kExtentsFlag) || (flags & kInlineDataFlag) || Le16(s, header + 4) != 4 ||
      entries == 0 || entries > 4 || depth > 1)
    return;
  Ext4InodeRecord inode;
  inode.sector = number;
  inode.offset = static_cast<std::uint16_t>(at);
  inode.size = Le32(s, at + 4) | static_cast<std::uint64_t>(Le32(s, at + 108)) << 32;
  if (inode.size == 0) return;
  if (type == kDirectory) inode.flags |= Ext4InodeRecord::kFolder;
  // Seconds as a signed 32-bit count; an inode of 256 bytes adds two bits of
  // epoch in its extra fields, when they reach that far.
  std::int64_t modified = static_cast<std::int32_t>(Le32(s, at + 16));
  const std::uint16_t extra = Le16(s, at + 128);
  // The whole 256-byte inode must lie in this sector, and the extra-size field at 128 must reach
  // the modification time's extra word at 136: 12 bytes reaches 140.
  if (at + 2 * kSlot <= kSectorSize && extra >= 12 && extra <= 160 && extra % 4 == 0)
    modified += static_cast<std::int64_t>(Le32(s, at + 136) & 3) << 32;
  if (modified > 0) {
    inode.modified = modified;
    inode.flags |= Ext4InodeRecord::kHasTime;
  }

  std::vector<ClusterRun> runs;
  const std::size_t first = header + kHeaderBytes;
  if (depth == 0) {
    std::uint64_t logical = 0;
    if (!ReadExtents(s, first, entries, logical, runs)) return;
  } else {
    inode.flags |= Ext4InodeRecord::kIndexed;
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t entry = first + i * kEntryBytes;
      const std::uint64_t block = Le32(s, entry);
      const std::uint64_t leaf =
          static_cast<std::uint64_t>(Le16(s, entry + 8)) << 32 | Le32(s, entry + 4);
      // Index entries must rise strictly; the leaf's block number has its low half at 4 and high
      // half at 8.
      if (leaf == 0 || (i > 0 && block <= previous)) return;
      previous = block;
      runs.push_back({leaf, block, false});  // the count holds the leaf's first logical block
    }
  }
  out.AddExt4Inode(inode, runs);
}

}  // namespace

void ReadExt4Inodes(SectorView sector, std::uint64_t number, LeftoverEntries& out) {
  for (std::size_t at = 0; at < kSectorSize; at += kSlot)
    if (Le16(sector, at + 40) == kExtentMagic) ReadInode(sector, at, number, out);
}

void ReadExt4ExtentLeaf(SectorView sector, std::uint64_t number, LeftoverEntries& out) {
  const std::uint16_t entries = Le16(sector, 2), room = Le16(sector, 4);
  if (Le16(sector, 0) != kExtentMagic || Le16(sector, 6) != 0 || entries == 0 || entries > room)
    return;
  bool blockSized = false;
  // room must be what a whole block of 1 to 64 KiB holds: a 4096-byte block gives (4096 - 12) / 12
  // = 340.
  for (std::size_t block = 1024; block <= 65536; block *= 2)
    blockSized |= room == (block - kHeaderBytes) / kEntryBytes;
  if (!blockSized) return;
  // Only the entries in this sector can be read: with 512-byte sectors, (512 - 12) / 12 = 41.
  constexpr std::size_t kInSector = (kSectorSize - kHeaderBytes) / kEntryBytes;
  Ext4ExtentLeaf leaf;
  leaf.sector = number;
  leaf.logicalStart = Le32(sector, kHeaderBytes);
  leaf.partial = entries > kInSector;
  std::vector<ClusterRun> runs;
  // Runs start from the leaf's first logical block, so no leading hole is added.
  std::uint64_t logical = leaf.logicalStart;
  if (!ReadExtents(sector, kHeaderBytes, std::min<std::size_t>(entries, kInSector), logical, runs))
    return;
  out.AddExt4Leaf(leaf, runs);
}

}  // namespace brindlewick
