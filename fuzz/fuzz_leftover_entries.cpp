// Old directory entries over hostile sectors: the first byte picks the
// geometry they are placed by (FAT32, exFAT, NTFS, none: inferred from "."
// entries) and its cluster size, the second a sector left out as unreadable;
// the rest are the volume's sectors, handed to the per-sector test in order.
// ext4's inodes are numbered by an inode table the first byte places too,
// of 128- or 256-byte inodes in 1 or 4 KiB blocks.

#include "filesystem/LeftoverEntries.h"
#include "filesystem/LeftoverIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brindlewick;
  if (size < 2) return 0;
  const std::uint8_t pick = data[0], gap = data[1];
  data += 2;
  size -= 2;
  const std::uint64_t sectors = size / kSectorSize;
  LeftoverEntries found;
  for (std::uint64_t s = 0; s < sectors; ++s)
    if (s != gap) found.TestSector(SectorView(data + s * kSectorSize, kSectorSize), s);
  found.Finish();

  static const char* const kinds[] = {"fat32", "exfat", "ntfs"};
  std::vector<ClusterArea> areas;
  if ((pick & 3) != 3) {
    ClusterArea area;
    area.endSector = sectors + 8;
    area.clusterStart = pick >> 5;
    area.sectorsPerCluster = 1u << (pick >> 2 & 7);
    area.fileSystem = kinds[pick & 3];
    areas.push_back(area);
  }
  ExtInodeTables ext4;
  ext4.endSector = sectors + 8;
  ext4.blockSize = pick & 0x10 ? 4096 : 1024;
  ext4.inodeSize = pick & 0x20 ? 256 : 128;
  ext4.inodesPerGroup = 64;
  for (std::uint32_t group = 0; group < 2; ++group) {
    ext4.tableBlocks.push_back((pick >> 6) + group * 8);
    ext4.byStart.emplace_back(ext4.tableBlocks.back(), group);
  }
  const ExtInodeTables tables[] = {ext4};
  const LeftoverIndex index =
      IndexLeftoverEntries(found, ClusterGeometry(areas), sectors + 8, tables);
  for (std::size_t i = 0; i < index.files.Count(); ++i) {
    (void)index.files.Original(i);
    (void)index.files.Runs(i);
    (void)index.exactRuns.at(i);
  }
  return 0;
}
