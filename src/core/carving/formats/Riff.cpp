#include "carving/formats/Riff.h"

#include <array>

#include "carving/ResumePoints.h"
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

constexpr int kMostLists = 8;

// The lists a chunk lies in: where each ends, the RIFF chunk's first.
struct Lists {
  std::array<std::uint64_t, kMostLists + 1> ends{};
  int depth = 0;
  bool wave = false;
};

class RiffCheck final : public StructureCheck {
 public:
  StructureVerdict Check(FileBytes& b) override {
    points_.Clear();
    const auto size = b.U32(4, false);
    if (!size) return StoppedReading(b, 0);
    if (*size < 4 || !b.Is(0, "RIFF", 4)) return {};
    Lists lists;
    lists.ends[0] = std::uint64_t{*size} + 8;
    lists.depth = 1;
    lists.wave = b.Is(8, "WAVE", 4);
    return Walk(b, 12, UINT64_MAX, lists);
  }

  StructureVerdict Resume(FileBytes& b, std::uint64_t offset, std::uint64_t until) override {
    const auto* point = points_.AtOrBefore(offset);
    if (!point) return Check(b);
    const std::uint64_t at = point->offset;
    const Lists lists = point->state;
    points_.DropAfter(at);
    return Walk(b, at, until, lists);
  }

 private:
  StructureVerdict Walk(FileBytes& b, std::uint64_t at, std::uint64_t until, Lists lists) {
    const std::uint64_t riffEnd = lists.ends[0];
    std::optional<std::uint64_t> last;  // the chunk before at, when this walk saw it
    for (int step = 0; step < kMaxSteps; ++step) {
      // A list's last few bytes too short for a chunk header end it.
      while (lists.depth > 0 && at + 8 > lists.ends[lists.depth - 1]) {
        at = std::max(at, lists.ends[lists.depth - 1]);
        --lists.depth;
      }
      if (lists.depth == 0) return HeldWhole(riffEnd + (riffEnd & 1));
      if (at >= until) return HeldUntil(at);
      points_.Add(at, lists);
      const std::uint64_t good = last ? *last + 8 : at;
      const auto size = b.U32(at + 4, false);
      const bool named = IsChunkId(b, at);
      if (!size || (!named && b.Failed())) return StoppedReading(b, at);
      const std::uint64_t end = at + 8 + *size;
      if (!named || end > lists.ends[lists.depth - 1]) return BrokeIn(good, at + 8);
      last = at;
      if ((b.Is(at, "LIST", 4) || b.Is(at, "RIFF", 4)) && *size >= 4 && lists.depth <= kMostLists) {
        lists.ends[lists.depth++] = end;
        at += 12;
        continue;
      }
      if (lists.wave && b.Is(at, "data", 4)) return {StructureVerdict::Kind::Unknown, 0, at + 8, 0};
      at = end + (*size & 1);
    }
    return BrokeIn(at, at);
  }

  ResumePoints<Lists> points_;
};

}  // namespace

std::unique_ptr<StructureCheck> MakeRiffCheck() { return std::make_unique<RiffCheck>(); }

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
  FileEnd walked = Declared(b, end + (*size & 1), whole ? walk.confirmed : walk.checked);
  walked.chained = whole && walked.end.has_value();
  return walked;
}

}  // namespace brindlewick
