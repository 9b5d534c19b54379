#include "volume/ClusterGeometry.h"

#include <algorithm>

namespace brindlewick {

ClusterGeometry::ClusterGeometry(std::vector<ClusterArea> areas) : areas_(std::move(areas)) {
  std::sort(areas_.begin(), areas_.end(),
            [](const ClusterArea& a, const ClusterArea& b) { return a.firstSector < b.firstSector; });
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
  return sector - (sector - area->clusterStart) % area->sectorsPerCluster;
}

}  // namespace brindlewick
