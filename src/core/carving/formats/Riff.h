#pragma once

#include "carving/EndWalk.h"
#include "volume/Sector.h"

namespace brindlewick {

// "RIFF": any RIFF container.
bool IsRiffStart(SectorView sector);
// "RIFF", size (4 bytes), "AVI" and any byte, "LIST".
bool IsAviStart(SectorView sector);
// "RIFF", size, "WAVE".
bool IsWavStart(SectorView sector);
// RIFF, AVI and WAV: the size after "RIFF" and its 8-byte header, over
// chunks that must nest.
FileEnd RiffEnd(FileBytes& bytes);

}  // namespace brindlewick
