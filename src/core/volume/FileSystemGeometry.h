#pragma once

#include <optional>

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

}  // namespace brindlewick
