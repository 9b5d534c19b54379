#pragma once

#include <cstdint>
#include <vector>

#include "volume/SectorReader.h"

namespace brindlewick {

// The volume sectors [firstSector, endSector) a partition table gives one
// partition.
struct PartitionExtent {
  std::uint64_t firstSector = 0;
  std::uint64_t endSector = 0;

  friend bool operator==(const PartitionExtent&, const PartitionExtent&) = default;
};

// The partitions of the volume's table in table order: an MBR's primary
// partitions and the logical ones its extended partitions chain, or the GPT
// a protective MBR points to (the backup at the last sector when the primary
// fails its checksums). A partition reaching past the volume is cut at its
// end; one starting there is left out. Empty when sector 0 holds no table.
// Reads a few sectors at most, whatever the table says.
std::vector<PartitionExtent> ReadPartitionTable(SectorReader& reader, std::uint64_t totalSectors);

}  // namespace brindlewick
