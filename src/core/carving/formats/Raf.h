#pragma once

#include "carving/EndWalk.h"
#include "volume/Sector.h"

namespace brindlewick {

// Fujifilm's raw files: "FUJIFILMCCD-RAW ".
bool IsRafStart(SectorView sector);
FileEnd RafEnd(FileBytes& bytes);

}  // namespace brindlewick
