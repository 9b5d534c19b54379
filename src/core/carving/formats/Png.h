#pragma once

#include <memory>

#include "carving/EndWalk.h"
#include "carving/StructureCheck.h"
#include "volume/Sector.h"

namespace brindlewick {

// The full signature 89 "PNG" 0D 0A 1A 0A.
bool IsPngStart(SectorView sector);
// Chunks from the signature on, each with its CRC, to IEND.
FileEnd PngEnd(FileBytes& bytes);
// Chunk by chunk, each CRC checked; resumes at a chunk's start.
std::unique_ptr<StructureCheck> MakePngCheck();

}  // namespace brindlewick
