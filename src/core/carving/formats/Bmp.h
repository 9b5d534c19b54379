#pragma once

#include "carving/EndWalk.h"
#include "volume/Sector.h"

namespace brindlewick {

// "BM".
bool IsBmpStart(SectorView sector);
// "BM" with a plausible header: reserved words 0, a known DIB header size, one
// plane, a usual bit count, the pixels inside the file.
bool IsBmpStartDeep(SectorView sector);
// The file size its header declares.
FileEnd BmpEnd(FileBytes& bytes);

}  // namespace brindlewick
