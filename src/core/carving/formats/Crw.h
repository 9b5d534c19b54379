#pragma once

#include "carving/EndWalk.h"
#include "volume/Sector.h"

namespace brindlewick {

// Canon's CIFF raw files: "II", header length 26 as 32-bit little-endian, "HEAPCCDR".
bool IsCrwStart(SectorView sector);
FileEnd CrwEnd(FileBytes& bytes);

}  // namespace brindlewick
