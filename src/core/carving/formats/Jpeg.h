#pragma once

#include <cstdint>

#include "carving/EndWalk.h"
#include "volume/Sector.h"

namespace brindlewick {

// FF D8 FF E0 (SOI, APP0), two length bytes, "JFIF" 00. Exif files (FF E1) are not taken.
bool IsJpgStart(SectorView sector);
// Any JPEG: FF D8, then segments that stay well formed to the end of the
// sector or reach the start of scan.
bool IsJpgStartDeep(SectorView sector);
// Segments from the start marker on, through the entropy-coded data, to the
// end marker.
FileEnd JpegEnd(FileBytes& bytes);

// A marker that opens a segment with a length.
bool IsJpegSegmentMarker(std::uint8_t marker);

}  // namespace brindlewick
