#pragma once

#include <cstdint>

#include "filesystem/LeftoverEntries.h"
#include "volume/Sector.h"

namespace brindlewick {

// A sector that may open an ext4 directory block: its first entry holds
// (see ContinueExt4Directory), in use or left by a deletion.
bool OpensExt4DirectoryBlock(SectorView sector);

// Reads a directory block on from the sector number, the next one of run
// (or its first: run inactive). Each entry: inode, record length (a multiple
// of 4, room for its name, within the block), name length, file type 1 to 7
// and a name without NUL or "/"; unused ones (inode 0, checksum tails) are
// passed over. Where the chain breaks, or a block grows past 4 KiB, the run
// ends and what was not kept is dropped. Kept: regular files and folders,
// with the inode of the folder whose "." opened the block; ".." as its
// folder's parent. False when the chain broke in this sector.
bool ContinueExt4Directory(Ext4DirectoryRun& run, SectorView sector, std::uint64_t number,
                           LeftoverEntries& out);

}  // namespace brindlewick
