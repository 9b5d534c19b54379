// The cluster geometry over hostile volumes: the fuzzer's bytes are the whole
// volume, read as partition tables, boot sectors and superblocks, and then as
// the start sectors of finds.

#include <cstring>
#include <vector>

#include "BytesVolume.h"
#include "volume/ClusterGeometry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BytesSource source(data, size);
  brindlewick::SectorReader reader(source);
  if (!reader.OpenVolume("A")) return 0;
  const std::uint64_t totalSectors = size / brindlewick::kSectorSize;
  const brindlewick::ClusterGeometry geometry =
      brindlewick::ReadClusterGeometry(reader, totalSectors);
  // Sorted, apart, within the volume, each with a cluster of its own.
  std::uint64_t previousEnd = 0;
  for (const brindlewick::ClusterArea& area : geometry.Areas()) {
    if (area.firstSector < previousEnd || area.endSector > totalSectors ||
        area.clusterStart < area.firstSector || area.clusterStart >= area.endSector ||
        area.sectorsPerCluster == 0 ||
        geometry.ClusterFirstSector(area.endSector - 1) < area.clusterStart)
      __builtin_trap();
    previousEnd = area.endSector;
  }
  std::vector<std::uint64_t> starts(size / sizeof(std::uint64_t));
  if (!starts.empty()) std::memcpy(starts.data(), data, starts.size() * sizeof(std::uint64_t));
  if (const auto area = brindlewick::InferClusterArea(starts, totalSectors)) {
    if (area->clusterStart >= area->sectorsPerCluster || area->endSector != totalSectors)
      __builtin_trap();
  }
  return 0;
}
