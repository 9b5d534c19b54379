#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "volume/SectorReader.h"

namespace brindlewick {

// Where a file system's clusters lie on the volume. File systems hand out
// space in whole clusters, so a file starts at a cluster boundary and a
// fragmented file breaks only at one: a search for the rest of a file moves
// by clusters, not by sectors.
struct ClusterArea {
  std::uint64_t firstSector = 0;  // the area's first volume sector (its partition's start)
  std::uint64_t endSector = 0;    // one past its last
  // A volume sector where a cluster starts (FAT and exFAT: cluster 2, the
  // data area's start; NTFS and ext: the partition's start). Clusters run
  // from there in steps of sectorsPerCluster up to endSector.
  std::uint64_t clusterStart = 0;
  std::uint32_t sectorsPerCluster = 1;
  // "fat12", "fat16", "fat32", "exfat", "ntfs", "ext4" (the boot sector or
  // superblock that told it; "ext4" for ext2 and ext3 too), or "" when
  // inferred from where finds start.
  std::string fileSystem;

  friend bool operator==(const ClusterArea&, const ClusterArea&) = default;
};

// The cluster areas of a volume, sorted by first sector and not overlapping.
// A sector outside every area is taken to lie in one-sector clusters. Areas
// given are sorted; where two overlap, the earlier ends where the later
// begins, and an area left without a cluster (or with none to begin with) is
// dropped.
class ClusterGeometry {
 public:
  ClusterGeometry() = default;
  explicit ClusterGeometry(std::vector<ClusterArea> areas);

  const std::vector<ClusterArea>& Areas() const { return areas_; }
  bool Empty() const { return areas_.empty(); }
  // The area holding sector, when one does (sectors before its first cluster
  // boundary, such as a FAT area's reserved sectors and FATs, belong to none).
  const ClusterArea* AreaOf(std::uint64_t sector) const;
  // The sectors of the cluster that holds sector: 1 outside every area.
  std::uint32_t SectorsPerClusterAt(std::uint64_t sector) const;
  // The first sector of the cluster that holds sector.
  std::uint64_t ClusterFirstSector(std::uint64_t sector) const;
  bool IsClusterStart(std::uint64_t sector) const { return ClusterFirstSector(sector) == sector; }

 private:
  std::vector<ClusterArea> areas_;
};

// Reads the partition table (MBR with its extended partitions, GPT; none: the
// whole volume is one file system) and the boot sector or superblock at each
// partition's start (FAT12/16/32, exFAT, NTFS, ext2/3/4). Every field read is
// checked against the volume's size; what does not hold is left out. After a
// quick format the new boot sector still tells the old layout, as long as the
// format kept the cluster size.
ClusterGeometry ReadClusterGeometry(SectorReader& reader, std::uint64_t totalSectors);

// With no file system to tell it: the largest power-of-two cluster (up to
// 512 sectors) on whose grid nearly all of the given start sectors lie, and
// that grid's offset. Empty when the starts are too few to tell or show no grid.
std::optional<ClusterArea> InferClusterArea(std::span<const std::uint64_t> startSectors,
                                            std::uint64_t totalSectors);

}  // namespace brindlewick
