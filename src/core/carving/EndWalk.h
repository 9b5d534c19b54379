#pragma once

#include <cstdint>
#include <optional>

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
//
// What may be missing from it, for judging whether its copy is whole:
// cutAt: the walk ran into its limit (the end of the volume, or the most a
// find is copied) there; unreadableAt: the first unreadable byte it met;
// checksumFailsAt: the first part of a structure that holds whose checksum
// fails (its bytes are not the file's own as written).
struct FileEnd {
  std::optional<std::uint64_t> end;
  std::uint64_t checked = 0;
  std::uint64_t reach = 0;
  // Why a copy may not be whole, by offset from the find's start: the limit
  // cut it, a read there failed, a checksum there failed.
  std::optional<std::uint64_t> cutAt{};
  std::optional<std::uint64_t> unreadableAt{};
  std::optional<std::uint64_t> checksumFailsAt{};
  // Every size the walk followed led to a header where it said, up to end:
  // a file in pieces would have broken the chain (its last content unchecked).
  bool chained = false;
  // A part the file cannot do without that the walk did not find (a movie's
  // index box): its copy is not whole, whatever its end.
  const char* missing = nullptr;

  bool Validated() const { return end && checked >= *end; }
};

// A format's walk of a find from its first byte. Every walk does work linear
// in the bytes it reads, with caps on directories, entries and steps, and
// ends when a read fails (the stop flag, the load ceiling). A structure that
// holds right up to the limit ends there (a file cut by the end of the volume).
using EndWalk = FileEnd (*)(FileBytes& bytes);

// Chains this long (frames, packs, chunks, blocks) are not files.
inline constexpr int kMaxSteps = 1 << 24;
// Leaf chunks and boxes up to this size count as checked: a header follows
// close behind, so an overwrite inside them breaks the chain.
inline constexpr std::uint64_t kSmallChunk = 256 * 1024;
// A find is never walked or copied past this many bytes.
inline constexpr std::uint64_t kLargestFind = std::uint64_t{4} << 30;

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b);

// An end that a size field or directory declares; checked bytes of it are the file's own.
FileEnd Declared(FileBytes& b, std::uint64_t end, std::uint64_t checked = 0);
// An end reached by checking every structure on the way.
FileEnd Checked(FileBytes& b, std::uint64_t end);
// The structure broke: no end. It held up to checked; the walk read to reach.
FileEnd Broken(std::uint64_t checked, std::uint64_t reach = 0);
// A read failed while the structure still held. At the limit, the file runs
// to it (cut by the end of the volume); after an unreadable sector or a stop,
// its end is not known.
FileEnd Cut(FileBytes& b);

// Four printable ASCII characters: the name of a RIFF or MIDI chunk.
bool IsChunkId(FileBytes& b, std::uint64_t at);

}  // namespace brindlewick
