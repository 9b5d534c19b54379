#include "volume/FileSystemGeometry.h"

#include <algorithm>
#include <array>

#include "carving/SectorBytes.h"
#include "platform/FatBootSector.h"

namespace brindlewick {

namespace {

using SectorBuffer = std::array<std::uint8_t, kSectorSize>;

bool IsPowerOfTwo(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Clusters from clusterOffset (sectors into the partition) to the end the file
// system gives itself, within the partition; at least one whole cluster.
std::optional<ClusterArea> AreaWithin(PartitionExtent partition, std::uint64_t clusterOffset,
                                      std::uint64_t fileSystemSectors,
                                      std::uint64_t sectorsPerCluster, const char* name) {
  const std::uint64_t size = partition.endSector - partition.firstSector;
  const std::uint64_t end = partition.firstSector + std::min(fileSystemSectors, size);
  if (sectorsPerCluster == 0 || sectorsPerCluster > UINT32_MAX || clusterOffset >= size ||
      end - partition.firstSector - clusterOffset < sectorsPerCluster)
    return std::nullopt;
  return ClusterArea{partition.firstSector, end, partition.firstSector + clusterOffset,
                     static_cast<std::uint32_t>(sectorsPerCluster), name};
}

// The BIOS parameter block: bytes per sector at 11, sectors per cluster 13,
// reserved sectors 14, FATs 16, root entries 17, sectors 19 (or 32), media
// 21, sectors per FAT 22 (or 36 for FAT32, where 22 is 0).
std::optional<ClusterArea> FatArea(SectorView s, PartitionExtent partition) {
  if (s[0] != 0xE9 && !(s[0] == 0xEB && s[2] == 0x90)) return std::nullopt;
  const std::uint32_t sectorsPerCluster = s[13];
  const std::uint32_t reserved = Le16(s, 14), fats = s[16], rootEntries = Le16(s, 17);
  const std::uint8_t media = s[21];
  const bool fat32 = Le16(s, 22) == 0;
  const std::uint64_t sectors = Le16(s, 19) != 0 ? Le16(s, 19) : Le32(s, 32);
  const std::uint64_t fatSectors = fat32 ? Le32(s, 36) : Le16(s, 22);
  if (Le16(s, 11) != kSectorSize || !IsPowerOfTwo(sectorsPerCluster) || reserved == 0 ||
      fats == 0 || fats > 4 || (media != 0xF0 && media < 0xF8) || fatSectors == 0 ||
      fat32 != (rootEntries == 0))
    return std::nullopt;
  const std::uint64_t rootSectors = (rootEntries * 32u + kSectorSize - 1) / kSectorSize;
  const std::uint64_t dataStart = reserved + fats * fatSectors + rootSectors;
  if (dataStart >= sectors) return std::nullopt;
  const std::uint64_t clusters = (sectors - dataStart) / sectorsPerCluster;
  // The cluster count decides FAT12 from FAT16, as drivers read it.
  const int bits = fat32 ? 32 : clusters < 4085 ? 12 : 16;
  if (fatSectors * kSectorSize * 8 / bits < clusters + 2) return std::nullopt;
  return AreaWithin(partition, dataStart, sectors, sectorsPerCluster,
                    bits == 32   ? "fat32"
                    : bits == 16 ? "fat16"
                                 : "fat12");
}

// exFAT's boot sector: 53 zero bytes where a BPB would be, the volume's
// length at 72, FAT offset 80 and length 84, cluster heap offset 88 and
// cluster count 92, FATs 110, and the sector and cluster sizes as shifts at
// 108 and 109.
std::optional<ClusterArea> ExfatArea(SectorView s, PartitionExtent partition) {
  if (FatKindNamedIn(s) != FatKind::Exfat ||
      std::any_of(s.begin() + 11, s.begin() + 64, [](std::uint8_t b) { return b != 0; }))
    return std::nullopt;
  const std::uint64_t length = Le64(s, 72);
  const std::uint64_t fatOffset = Le32(s, 80), fatLength = Le32(s, 84);
  const std::uint64_t heapOffset = Le32(s, 88), clusters = Le32(s, 92);
  const std::uint32_t clusterShift = s[109], fats = s[110];
  if (s[108] != 9 || clusterShift > 16 || (fats != 1 && fats != 2) || fatOffset < 24 ||
      heapOffset < fatOffset + fats * fatLength || heapOffset >= length ||
      clusters > (length - heapOffset) >> clusterShift ||
      fatLength * kSectorSize / 4 < clusters + 2)
    return std::nullopt;
  return AreaWithin(partition, heapOffset, length, std::uint64_t{1} << clusterShift, "exfat");
}

// NTFS's boot sector: a BPB whose FAT fields are zero, the volume's sectors
// at 40 and the clusters of $MFT and its mirror at 48 and 56. Sectors per
// cluster above 128 are written as the negative power of two, F7 for 512.
std::optional<ClusterArea> NtfsArea(SectorView s, PartitionExtent partition) {
  if (!TextAt(s, 3, "NTFS    ") || Le16(s, 11) != kSectorSize) return std::nullopt;
  const std::uint8_t code = s[13];
  const std::uint64_t sectorsPerCluster = code <= 0x80   ? code
                                          : code >= 0xF4 ? std::uint64_t{1} << (256 - code)
                                                         : 0;
  if (!IsPowerOfTwo(sectorsPerCluster) || Le16(s, 14) != 0 || s[16] != 0 || Le16(s, 17) != 0 ||
      Le16(s, 19) != 0 || Le16(s, 22) != 0 || Le32(s, 32) != 0)
    return std::nullopt;
  const std::uint64_t sectors = Le64(s, 40);
  const std::uint64_t clusters = sectors / sectorsPerCluster;
  if (Le64(s, 48) >= clusters || Le64(s, 56) >= clusters) return std::nullopt;
  return AreaWithin(partition, 0, sectors, sectorsPerCluster, "ntfs");
}

// The ext2/3/4 superblock, 1024 bytes into the partition: blocks at 4 (and
// 336 with the 64-bit feature), first data block 20, the block and bigalloc
// cluster sizes as shifts of 1024 at 24 and 28, blocks and inodes per group
// 32 and 40, magic EF53 at 56, incompatible and read-only features 96, 100.
std::optional<ClusterArea> ExtArea(SectorView s, PartitionExtent partition) {
  if (Le16(s, 56) != 0xEF53) return std::nullopt;
  const std::uint32_t blockShift = Le32(s, 24), clusterShift = Le32(s, 28);
  if (blockShift > 6) return std::nullopt;  // 64 KiB blocks at most
  const std::uint64_t blockSectors = std::uint64_t{2} << blockShift;
  const bool bigBlocks = (Le32(s, 96) & 0x80) != 0;
  const bool bigalloc = (Le32(s, 100) & 0x200) != 0;
  const std::uint64_t blocks =
      Le32(s, 4) | (bigBlocks ? static_cast<std::uint64_t>(Le32(s, 336)) << 32 : 0);
  const std::uint32_t perGroup = Le32(s, 32);
  if (blocks == 0 || Le32(s, 20) > 1 || Le32(s, 20) >= blocks || perGroup == 0 ||
      perGroup > (8 * 1024u << blockShift) || Le32(s, 40) == 0 ||
      (bigalloc && (clusterShift < blockShift || clusterShift > blockShift + 16)))
    return std::nullopt;
  // A file starts on a block; with bigalloc space is handed out in clusters.
  const std::uint64_t sectorsPerCluster =
      bigalloc ? std::uint64_t{2} << clusterShift : blockSectors;
  const std::uint64_t sectors =
      blocks > UINT64_MAX / blockSectors ? UINT64_MAX : blocks * blockSectors;
  return AreaWithin(partition, 0, sectors, sectorsPerCluster, "ext4");
}

bool ReadOne(SectorReader& reader, std::uint64_t sector, SectorBuffer& out) {
  return reader.ReadSectors(sector, 1, out) == 1;
}

constexpr std::uint64_t kMaxGroups = 65536;

}  // namespace

std::optional<ExtInodeTables> ReadExtInodeTables(SectorReader& reader, const ClusterArea& area) {
  SectorBuffer s;
  if (area.fileSystem != "ext4" || area.endSector - area.firstSector < 4 ||
      !ReadOne(reader, area.firstSector + 2, s) || !ExtArea(s, {area.firstSector, area.endSector}))
    return std::nullopt;
  ExtInodeTables tables;
  tables.firstSector = area.firstSector;
  tables.endSector = area.endSector;
  tables.blockSize = 1024u << Le32(s, 24);
  tables.inodesPerGroup = Le32(s, 40);
  tables.inodeSize = Le32(s, 76) >= 1 ? Le16(s, 88) : 128;
  const bool bigBlocks = (Le32(s, 96) & 0x80) != 0, metaGroups = (Le32(s, 96) & 0x10) != 0;
  const std::uint32_t descriptorSize = bigBlocks ? Le16(s, 254) : 32;
  const std::uint64_t firstDataBlock = Le32(s, 20), perGroup = Le32(s, 32);
  const std::uint64_t blocks = Le32(s, 4) | (bigBlocks ? std::uint64_t{Le32(s, 336)} << 32 : 0);
  const std::uint64_t groups = (blocks - firstDataBlock + perGroup - 1) / perGroup;
  const std::uint64_t tableBlocks =
      (std::uint64_t{tables.inodesPerGroup} * tables.inodeSize + tables.blockSize - 1) /
      tables.blockSize;
  if (metaGroups || !IsPowerOfTwo(tables.inodeSize) || tables.inodeSize < 128 ||
      tables.inodeSize > tables.blockSize || descriptorSize < 32 || descriptorSize > 1024 ||
      !IsPowerOfTwo(descriptorSize) || groups == 0 || groups > kMaxGroups ||
      tables.inodesPerGroup > 8 * tables.blockSize)
    return std::nullopt;
  const std::uint64_t blockSectors = tables.blockSize / kSectorSize;
  const std::uint64_t first = area.firstSector + (firstDataBlock + 1) * blockSectors;
  const std::uint64_t sectors = (groups * descriptorSize + kSectorSize - 1) / kSectorSize;
  if (first >= area.endSector || sectors > area.endSector - first) return std::nullopt;
  std::vector<std::uint8_t> descriptors(sectors * kSectorSize);
  if (reader.ReadSectors(first, sectors, descriptors) != sectors) return std::nullopt;
  for (std::uint64_t g = 0; g < groups; ++g) {
    const std::uint8_t* d = descriptors.data() + g * descriptorSize;
    const auto le32 = [d](std::size_t at) {
      return std::uint64_t{d[at]} | std::uint64_t{d[at + 1]} << 8 | std::uint64_t{d[at + 2]} << 16 |
             std::uint64_t{d[at + 3]} << 24;
    };
    const std::uint64_t table = le32(8) | (descriptorSize >= 64 ? le32(40) << 32 : 0);
    if (table == 0 || table >= blocks || tableBlocks > blocks - table) return std::nullopt;
    tables.tableBlocks.push_back(table);
    tables.byStart.emplace_back(table, static_cast<std::uint32_t>(g));
  }
  std::sort(tables.byStart.begin(), tables.byStart.end());
  return tables;
}

std::optional<std::uint64_t> ExtInodeTables::InodeAt(std::uint64_t sector,
                                                     std::uint32_t offset) const {
  if (sector < firstSector || sector >= endSector || inodeSize == 0) return std::nullopt;
  const std::uint64_t byte = (sector - firstSector) * kSectorSize + offset;
  const std::uint64_t tableBytes = std::uint64_t{inodesPerGroup} * inodeSize;
  // The last table that starts at or before the byte's block.
  const std::uint64_t block = byte / blockSize;
  auto after = std::upper_bound(byStart.begin(), byStart.end(),
                                std::pair<std::uint64_t, std::uint32_t>(block, UINT32_MAX));
  if (after == byStart.begin()) return std::nullopt;
  const auto [table, group] = *(after - 1);
  const std::uint64_t start = table * blockSize;
  if (byte - start >= tableBytes || (byte - start) % inodeSize != 0) return std::nullopt;
  return std::uint64_t{group} * inodesPerGroup + (byte - start) / inodeSize + 1;
}

std::optional<ClusterArea> ReadFileSystemArea(SectorReader& reader, PartitionExtent partition) {
  if (partition.endSector <= partition.firstSector) return std::nullopt;
  SectorBuffer s;
  if (ReadOne(reader, partition.firstSector, s)) {
    for (auto* area : {ExfatArea, NtfsArea, FatArea}) {
      if (auto found = area(s, partition)) return found;
    }
  }
  const std::uint64_t superblock = partition.firstSector + 2;
  if (superblock < partition.endSector && ReadOne(reader, superblock, s))
    return ExtArea(s, partition);
  return std::nullopt;
}

ClusterGeometry ReadClusterGeometry(SectorReader& reader, std::uint64_t totalSectors) {
  std::vector<ClusterArea> areas;
  for (const PartitionExtent& partition : ReadPartitionTable(reader, totalSectors)) {
    if (auto area = ReadFileSystemArea(reader, partition)) areas.push_back(std::move(*area));
  }
  // A table whose partitions hold nothing known may be a superfloppy's boot
  // code that passed for one.
  if (areas.empty() && totalSectors > 0) {
    if (auto area = ReadFileSystemArea(reader, {0, totalSectors}))
      areas.push_back(std::move(*area));
  }
  return ClusterGeometry(std::move(areas));
}

}  // namespace brindlewick
