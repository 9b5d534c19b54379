#pragma once

#include "volume/Sector.h"

namespace brindlewick {

// Each test answers whether a file of its type starts at the first byte of a
// sector. It looks only at a few bytes at fixed offsets below 16.
using SignatureTest = bool (*)(SectorView sector);

bool IsJpgStart(SectorView sector);
bool IsBmpStart(SectorView sector);
bool IsTifStart(SectorView sector);
bool IsPngStart(SectorView sector);
bool IsGifStart(SectorView sector);
bool IsRiffStart(SectorView sector);
bool IsCrwStart(SectorView sector);
bool IsAviStart(SectorView sector);
bool IsMpgStart(SectorView sector);
bool IsMidStart(SectorView sector);
bool IsMp3Start(SectorView sector);
bool IsWavStart(SectorView sector);
bool IsMovStart(SectorView sector);
bool IsRafStart(SectorView sector);
bool IsMrwStart(SectorView sector);
bool IsNefStart(SectorView sector);
bool IsDcrStart(SectorView sector);

}  // namespace brindlewick
