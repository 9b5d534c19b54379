#pragma once

#include <string_view>

#include "carving/FileBytes.h"
#include "carving/SignatureTests.h"

namespace brindlewick {

// The tests of the deep check: wider where files often start otherwise (Exif
// JPEGs, tagged MP3s, ISO media video), stricter where a short signature also
// matches inside other data. Each looks at one sector.
bool IsJpgStartDeep(SectorView sector);
bool IsBmpStartDeep(SectorView sector);
bool IsTifStartDeep(SectorView sector);
bool IsGifStartDeep(SectorView sector);
bool IsMpgStartDeep(SectorView sector);
bool IsMidStartDeep(SectorView sector);
bool IsMp3StartDeep(SectorView sector);
bool IsMovStartDeep(SectorView sector);

// An ID3v2 tag header.
bool IsId3Start(SectorView sector);
// An ftyp box of an ISO base media file other than QuickTime's own brand
// (MP4, 3GP, ...), followed by a top-level box.
bool IsIsoMediaStart(SectorView sector);

// A deep test that reads on past the first sector, once the sector's test has
// said yes: the file's bytes from its start.
using FileTest = bool (*)(FileBytes& bytes);

// A TIFF whose first directory (anywhere in the first 64 KiB) names the maker.
bool IsNefFile(FileBytes& bytes);
bool IsDcrFile(FileBytes& bytes);
// An ID3v2 tag, or at least four chained frames.
bool IsMp3File(FileBytes& bytes);

// A start that its tests take on a few bytes that also recur inside files (an
// MPEG audio frame header, an MPEG video sequence header, a QuickTime media
// atom): inside the reach of the size field of a file that may hold such
// data, it is taken for part of that file.
bool IsWeakStart(std::string_view type, SectorView sector);
// Whether a file of the container type may hold data that looks like a weak
// start of the type: audio frames in MP3s and movies, video in movies.
bool MayHoldWeakStart(std::string_view container, std::string_view type);

}  // namespace brindlewick
