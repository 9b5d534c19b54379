#pragma once

#include <memory>

#include "carving/EndWalk.h"
#include "carving/StructureCheck.h"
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
// The chunk chain inside the RIFF size, LIST by LIST; resumes at a chunk
// inside the lists it is in. A WAV's data chunk holds only samples: past its
// header the check cannot tell (Unknown).
std::unique_ptr<StructureCheck> MakeRiffCheck();

}  // namespace brindlewick
