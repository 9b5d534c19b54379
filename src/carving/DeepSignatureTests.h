#pragma once

#include "carving/SignatureTests.h"

namespace brindlewick {

// The tests of the deep check: wider where files often start otherwise (Exif
// JPEGs, tagged MP3s), stricter where a short signature also matches inside
// other data. Each still looks at one sector only.
bool IsJpgStartDeep(SectorView sector);
bool IsBmpStartDeep(SectorView sector);
bool IsTifStartDeep(SectorView sector);
bool IsGifStartDeep(SectorView sector);
bool IsMpgStartDeep(SectorView sector);
bool IsMidStartDeep(SectorView sector);
bool IsMp3StartDeep(SectorView sector);

}  // namespace brindlewick
