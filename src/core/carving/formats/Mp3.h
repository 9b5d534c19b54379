#pragma once

#include <cstdint>
#include <memory>

#include "carving/EndWalk.h"
#include "carving/StructureCheck.h"
#include "volume/Sector.h"

namespace brindlewick {

// MPEG audio: frames, maybe after an ID3v2 tag.

// An MPEG audio frame header: sync FF and the top three bits of byte 1, a layer
// code other than 0, a bitrate index of 1 to 14, a sampling-rate index other than 3.
bool IsMp3Start(SectorView sector);
// An ID3v2 tag, or a frame header followed by a second one where the first
// frame ends (when that lies inside the sector).
bool IsMp3StartDeep(SectorView sector);
// An ID3v2 tag header.
bool IsId3Start(SectorView sector);
// An ID3v2 tag, or at least four chained frames.
bool IsMp3File(FileBytes& bytes);
// A start without a tag: a frame header, as every frame inside a file has.
bool IsWeakMp3Start(SectorView sector);
// An ID3v2 tag, then frames of the same version, layer and rate, then an
// ID3v1 tag if there is one.
FileEnd Mp3End(FileBytes& bytes);
// The frame chain after the tags; resumes at a frame. Where the chain stops
// without an ID3v1 tag the file may end or break: Broken, and it may end there.
std::unique_ptr<StructureCheck> MakeMp3Check();

// True when at least that many MPEG audio frames of the same version, layer and
// sampling rate follow each other from the start.
bool HasChainedMp3Frames(FileBytes& bytes, int frames);

// The length of an MPEG audio frame from its 4-byte header, 0 when the header
// is not one.
std::uint32_t Mp3FrameLength(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2);

}  // namespace brindlewick
