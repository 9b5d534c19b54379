#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "volume/ClusterGeometry.h"
#include "volume/PartitionTable.h"
#include "volume/SectorReader.h"

namespace brindlewick {

// The clusters of the file system whose boot sector (FAT12/16/32, exFAT,
// NTFS) or superblock (ext2/3/4) starts partition, from its first two
// sectors and its third. Empty when none is there, its sectors are not 512
// bytes, or a field does not hold against the others and the partition; a
// file system larger than its partition is cut at the partition's end (an
// image of a card's first part).
std::optional<ClusterArea> ReadFileSystemArea(SectorReader& reader, PartitionExtent partition);

// Where an ext2/3/4 file system keeps its inodes: the inode table of each
// block group, as its group descriptors say.
struct ExtInodeTables {
  std::uint64_t firstSector = 0;  // block 0
  std::uint64_t endSector = 0;
  std::uint32_t blockSize = 0;
  std::uint32_t inodeSize = 0;
  std::uint32_t inodesPerGroup = 0;
  std::vector<std::uint64_t> tableBlocks;                        // by group
  std::vector<std::pair<std::uint64_t, std::uint32_t>> byStart;  // table block, group; sorted

  // The inode number of the inode whose first byte is at offset of sector,
  // when an inode table holds it there.
  std::optional<std::uint64_t> InodeAt(std::uint64_t sector, std::uint32_t offset) const;
};

// Reads the superblock and group descriptors of the ext file system of area
// (one told by ReadClusterGeometry): block and inode sizes, inodes per
// group, and each group's inode table, every one inside the file system.
// Empty for another file system, one with descriptors scattered (meta_bg)
// or more groups than 65536.
std::optional<ExtInodeTables> ReadExtInodeTables(SectorReader& reader, const ClusterArea& area);

}  // namespace brindlewick
