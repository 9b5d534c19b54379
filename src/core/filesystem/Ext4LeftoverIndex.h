#pragma once

#include <cstdint>
#include <span>

#include "filesystem/LeftoverEntries.h"
#include "filesystem/LeftoverIndex.h"
#include "volume/FileSystemGeometry.h"

namespace brindlewick {

// Adds to index (not yet sealed) the regular files the old ext4 inodes
// found lie in, numbered by where the inode tables are: named by a directory
// entry naming their number, with the path the folders' entries and ".."
// give, their size, time and extents as runs (the file system's own, so
// exact). A leaf block an inode's tree points at must have been read whole;
// extents that do not cover the size, or reach past the file system, leave
// the file out, as does an inode no entry names.
void AddExt4Files(const LeftoverEntries& found, std::span<const ExtInodeTables> tables,
                  std::uint64_t totalSectors, LeftoverIndex& index);

}  // namespace brindlewick
