#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "carving/FileBytes.h"

namespace brindlewick {

// What the walk of a find's structure learnt.
//
// end: the offset just past its last byte, when the structure tells it.
// checked: how many bytes from its start the walk found to be the file's own
// (segments, chunks with their checksums, chained blocks or frames): no other
// file can start there. With an end, checked may stop short of it when the
// end comes from a size field whose content is not checked (a BMP's pixels, a
// WAV's samples): other files may lie there if the file was overwritten.
// Without an end, checked ends where the last part of the structure that was
// found where it should be starts.
// reach: how far a walk that found no end read; walking a find of the same
// type that starts inside would read the same bytes again.
struct FileEnd {
  std::optional<std::uint64_t> end;
  std::uint64_t checked = 0;
  std::uint64_t reach = 0;

  bool Validated() const { return end && checked >= *end; }
};

// Walks a found file of the type from its start. Every walk does work linear
// in the bytes it reads, with caps on directories, entries and steps, and ends
// when the bytes' stop flag is raised or it has loaded budget bytes. A
// structure that holds right up to the limit ends there (a file cut by the
// end of the volume).
FileEnd FindFileEnd(std::string_view type, FileBytes& bytes, std::uint64_t budget = UINT64_MAX);

// True when at least that many MPEG audio frames of the same version, layer and
// sampling rate follow each other from the start.
bool HasChainedMp3Frames(FileBytes& bytes, int frames);

// The length of an MPEG audio frame from its 4-byte header, 0 when the header
// is not one.
std::uint32_t Mp3FrameLength(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2);

}  // namespace brindlewick
