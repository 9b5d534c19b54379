/*
 * Keeps a volume's cluster areas sorted and disjoint, and answers for any sector which area holds
 * it and where its cluster begins.
 */
#include "volume/ClusterGeometry.h"

#include <algorithm>

namespace brindlewick {

ClusterGeometry::ClusterGeometry(std::vector<ClusterArea> areas) {
  std::erase_if(areas, [](const ClusterArea& area) {
    return area.sectorsPerCluster == 0 || area.clusterStart < area.firstSector ||
           area.clusterStart >= area.endSector;
  });
  std::stable_sort(areas.begin(), areas.end(), [](const ClusterArea& a, const ClusterArea& b) {
    return a.firstSector < b.firstSector;
  });
  // Hostile tables overlap partitions: an area ends where the next begins.
  for (ClusterArea& area : areas) {
    // Example: area A covers [0,1000) with clusters from 100, and area B starts at 500. A is cut
    // to end at 500; had A's clusters started at 600, A would be dropped. When two areas share a
    // first sector, only the later one is kept.
    if (!areas_.empty() && areas_.back().endSector > area.firstSector) {
      areas_.back().endSector = area.firstSector;
      if (areas_.back().clusterStart >= areas_.back().endSector) areas_.pop_back();
    }
    areas_.push_back(std::move(area));
  }
}

const ClusterArea* ClusterGeometry::AreaOf(std::uint64_t sector) const {
  auto after = std::upper_bound(
      areas_.begin(), areas_.end(), sector,
      [](std::uint64_t s, const ClusterArea& area) { return s < area.firstSector; });
  if (after == areas_.begin()) return nullptr;
  const ClusterArea& area = *std::prev(after);
  if (sector < area.clusterStart || sector >= area.endSector || area.sectorsPerCluster == 0)
    return nullptr;
  return &area;
}

std::uint32_t ClusterGeometry::SectorsPerClusterAt(std::uint64_t sector) const {
  const ClusterArea* area = AreaOf(sector);
  return area ? area->sectorsPerCluster : 1;
}

std::uint64_t ClusterGeometry::ClusterFirstSector(std::uint64_t sector) const {
  const ClusterArea* area = AreaOf(sector);
  if (!area) return sector;
  // Example: clusters of 8 sectors start at 100, and sector 117 is given. (117 - 100) % 8 is 1, so
  // the cluster starts at 116.
  return sector - (sector - area->clusterStart) % area->sectorsPerCluster;
}

}  // namespace brindlewick
