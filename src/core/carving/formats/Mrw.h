#pragma once

#include "carving/EndWalk.h"
#include "volume/Sector.h"

namespace brindlewick {

// Minolta's raw files: 00 "MRM", then the PRD block.
bool IsMrwStart(SectorView sector);
FileEnd MrwEnd(FileBytes& bytes);

}  // namespace brindlewick
