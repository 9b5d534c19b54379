#pragma once

#include <cstdint>

#include "filesystem/LeftoverEntries.h"
#include "volume/Sector.h"

namespace brindlewick {

// Reads the inodes a sector of an ext4 inode table holds, at each 128 bytes
// (inodes of 128 or 256 bytes): a regular file or folder in use (links, no
// deletion time), its data in extents (not inline), with a size; the extent
// header in i_block with room for 4 entries, at most 4 of them, depth 0 (the
// extents themselves: each at a block, of 1 to 32768 blocks, in rising
// logical order; an unwritten one reads as zeros) or 1 (the leaf blocks, in
// rising logical order). A deleted file's extents were cleared: it has none.
void ReadExt4Inodes(SectorView sector, std::uint64_t number, LeftoverEntries& out);

// Reads the extent tree leaf a sector opens: its header (depth 0, room for
// the entries a block of 1 to 64 KiB holds) and the extents within the
// sector, marked partial when the leaf holds more.
void ReadExt4ExtentLeaf(SectorView sector, std::uint64_t number, LeftoverEntries& out);

}  // namespace brindlewick
