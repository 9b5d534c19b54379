#pragma once

#include "carving/EndWalk.h"
#include "volume/Sector.h"

namespace brindlewick {

// "GIF".
bool IsGifStart(SectorView sector);
// "GIF87a" or "GIF89a".
bool IsGifStartDeep(SectorView sector);
// Blocks from the screen descriptor on, to the trailer.
FileEnd GifEnd(FileBytes& bytes);

}  // namespace brindlewick
