#include "carving/formats/Riff.h"

#include "carving/SectorBytes.h"

namespace brindlewick {

bool IsRiffStart(SectorView s) { return BytesAt<0>(s, "RIFF"); }

bool IsAviStart(SectorView s) {
  return BytesAt<0>(s, "RIFF") && BytesAt<8>(s, "AVI") && BytesAt<12>(s, "LIST");
}

bool IsWavStart(SectorView s) { return BytesAt<0>(s, "RIFF") && BytesAt<8>(s, "WAVE"); }

namespace {

// Chunks of a RIFF file inside [at, end): LIST and RIFF chunks hold chunks of
// their own. checked follows the chain while its leaf chunks are small: a
// chunk counts as the file's own once the header after it is found where it
// ends (or it ends its container exactly); the last one of the file has no
// header after it, and only its header counts. confirmed follows the same
// rule for large chunks too: it counts once the chain holds to the RIFF size.
struct ChunkWalk {
  std::uint64_t checked = 12;
  std::uint64_t confirmed = 12;
  bool large = false;      // a large leaf was passed: checked stops at its header
  bool lastLarge = false;  // the last leaf so far is large
  bool exact = true;       // every container was filled by its chunks to its end
  int steps = 0;
};

bool WalkChunks(FileBytes& b, std::uint64_t at, std::uint64_t end, int depth, ChunkWalk& walk) {
  while (at + 8 <= end) {
    if (++walk.steps > kMaxSteps || !IsChunkId(b, at)) return false;
    const auto size = b.U32(at + 4, false);
    if (!size || at + 8 + *size > end) return false;
    walk.confirmed = at + 8;
    if (!walk.large) walk.checked = walk.confirmed;
    if ((b.Is(at, "LIST", 4) || b.Is(at, "RIFF", 4)) && *size >= 4 && depth < 8) {
      walk.confirmed = at + 12;
      if (!walk.large) walk.checked = walk.confirmed;
      if (!WalkChunks(b, at + 12, at + 8 + *size, depth + 1, walk)) return false;
    } else {
      walk.lastLarge = *size > kSmallChunk;
      walk.large = walk.large || walk.lastLarge;
    }
    at += 8 + std::uint64_t{*size} + (*size & 1);
  }
  if (at < end) walk.exact = false;
  if (depth > 0 && !walk.lastLarge) walk.confirmed = end;
  if (depth > 0 && !walk.large) walk.checked = end;
  return true;
}

}  // namespace

// An AVI's frames are small chunks and count as checked, a WAV's samples are
// one large chunk and do not. When the chunks chain to the RIFF size, each
// large chunk's size was confirmed by the header after it (the large frames
// of a camera's movie); the last chunk's content still was not: nothing
// follows it, and a fragmented file's sizes run over other files.
FileEnd RiffEnd(FileBytes& b) {
  const auto size = b.U32(4, false);
  if (!size || *size < 4) return {};
  const std::uint64_t end = std::uint64_t{*size} + 8;
  ChunkWalk walk;
  const bool whole = WalkChunks(b, 12, end, 0, walk) && walk.exact && !b.Failed();
  return Declared(b, end + (*size & 1), whole ? walk.confirmed : walk.checked);
}

}  // namespace brindlewick
