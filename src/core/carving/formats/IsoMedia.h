#pragma once

#include <memory>

#include "carving/EndWalk.h"
#include "carving/StructureCheck.h"
#include "volume/Sector.h"

namespace brindlewick {

// QuickTime and the ISO base media files built like it (MP4, 3GP, ...): boxes
// (QuickTime's atoms) of a size and a kind.

// A QuickTime atom: its size at 0, its type at 4. "ftyp" with the major brand
// "qt  " (size 20 to 256, a multiple of 4); "moov", "mdat", "free", "skip" of any
// sane size; "wide" of size 8; "pnot" of size 20.
bool IsMovStart(SectorView sector);
// A movie's ftyp box; a movie header box opening a moov box; a wide box
// before the media data; or a QuickTime file that opens with its media data.
bool IsMovStartDeep(SectorView sector);
// An ftyp box of an ISO base media file other than QuickTime's own brand
// (MP4, 3GP, ...), followed by a top-level box.
bool IsIsoMediaStart(SectorView sector);
// A start without an ftyp or moov box: a box kind that recurs inside a movie.
bool IsWeakMovStart(SectorView sector);
FileEnd MovEnd(FileBytes& bytes);
// The top-level boxes, then the video samples where the movie box's table
// puts them; places a movie's fragments itself (its movie box, then its samples).
std::unique_ptr<StructureCheck> MakeIsoMediaCheck();

}  // namespace brindlewick
