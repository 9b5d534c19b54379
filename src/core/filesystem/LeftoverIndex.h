#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "filesystem/FileIndex.h"
#include "filesystem/LeftoverEntries.h"
#include "volume/ClusterGeometry.h"
#include "volume/FileSystemGeometry.h"

namespace brindlewick {

// The files the leftover entries of a volume name, where their data lies.
struct LeftoverIndex {
  FileIndex files;  // sealed; every file counts as deleted: no file system lists it now
  // By record: the runs are the file system's own (exFAT's one run of a file
  // without a cluster chain, NTFS's run list), not a guess of one run from
  // the first cluster (FAT and exFAT with a chain: the chain went with the
  // format).
  std::vector<bool> exactRuns;

  // Adds the file with whether its runs are exact. False once the index is
  // full; a file it refuses for itself is passed over.
  bool Add(const FileIndex::NewFile& record, bool exact) {
    if (!files.Add(record)) return !files.IsFull();
    exactRuns.push_back(exact);
    return true;
  }
};

// Places each file entry with the geometry of the cluster area its entry was
// read in (FAT and exFAT: cluster N at clusterStart + (N - 2) clusters; NTFS:
// cluster N at the area's first sector + N clusters), with the path its
// folders give: FAT and exFAT through the folder entries naming the clusters
// the entries were read in, NTFS through the parents' record numbers. A file
// whose folders are not all known has the part of its path that is, a file
// whose data would reach past its area is left out. A FAT area the geometry
// does not tell is taken from the folders' "." entries. ext4's inodes are
// numbered by where the inode tables of ext4 lie (AddExt4Files).
LeftoverIndex IndexLeftoverEntries(const LeftoverEntries& found, const ClusterGeometry& geometry,
                                   std::uint64_t totalSectors,
                                   std::span<const ExtInodeTables> ext4 = {});

// The FAT cluster grid the "." entries show: cluster size and where cluster
// 2 lies, when most entries agree on one.
std::optional<ClusterArea> InferFatArea(std::span<const FatDotEntry> dots,
                                        std::uint64_t totalSectors);

}  // namespace brindlewick
