#pragma once

#include "carving/EndWalk.h"
#include "volume/Sector.h"

namespace brindlewick {

// "MThd" and the header length 6 as 32-bit big-endian.
bool IsMidStart(SectorView sector);
// The same, of format 0 to 2 with a track, and its first track chunk after it.
bool IsMidStartDeep(SectorView sector);
FileEnd MidEnd(FileBytes& bytes);

}  // namespace brindlewick
