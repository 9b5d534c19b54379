#pragma once

#include "carving/EndWalk.h"
#include "volume/Sector.h"

namespace brindlewick {

// MPEG video: program streams, video elementary streams, and a VCD's RIFF CDXA files.

// Video sequence header 00 00 01 B3, pack header 00 00 01 BA, or "RIFF" with "CDXA".
bool IsMpgStart(SectorView sector);
// A program stream's first pack with its system header, or a sequence header,
// with their marker bits in place; or a CDXA file.
bool IsMpgStartDeep(SectorView sector);
// A sequence header: four bytes that also open every group of pictures inside
// a stream.
bool IsWeakMpgStart(SectorView sector);
FileEnd MpgEnd(FileBytes& bytes);

}  // namespace brindlewick
