#pragma once

#include "carving/EndWalk.h"
#include "volume/Sector.h"

namespace brindlewick {

// TIFF and the camera raw files built on it, told apart by the maker their
// first directory names.

// "II*" (byte 3 not examined) or "MM" 00 2A.
bool IsTifStart(SectorView sector);
// A TIFF header whose first directory lies past it.
bool IsTifStartDeep(SectorView sector);
// A TIFF whose first directory, inside the sector, names the maker.
bool IsNefStart(SectorView sector);
bool IsDcrStart(SectorView sector);
// A TIFF whose first directory (anywhere in the first 64 KiB) names the maker.
bool IsNefFile(FileBytes& bytes);
bool IsDcrFile(FileBytes& bytes);

// The furthest byte that anything its directories point at reaches.
FileEnd TiffEnd(FileBytes& bytes);
// The same, on the word boundary that camera raw files end on.
FileEnd RawTiffEnd(FileBytes& bytes);

}  // namespace brindlewick
