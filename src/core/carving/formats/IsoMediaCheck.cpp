#include <algorithm>
#include <optional>
#include <string_view>

#include "carving/formats/IsoMedia.h"
#include "carving/formats/MovieIndex.h"
#include "carving/formats/MoviePieces.h"

namespace brindlewick {

namespace {

// Top-level boxes a movie may hold; fragmented movies' own kinds (moof) are
// not followed.
bool IsTopLevelKind(FileBytes& b, std::uint64_t at) {
  for (const std::string_view kind : {"moov", "mdat", "free", "skip", "wide", "pnot", "uuid",
                                      "meta", "junk", "pict", "prfl", "pdin", "ftyp"}) {
    if (b.Is(at, kind.data(), 4)) return true;
  }
  return false;
}

// A movie's top-level boxes, its movie box's sample table and its video
// samples, each a chain of NAL units that must hold where the table puts it.
// A movie box missing where the boxes before it end (a camera writes it
// last) is looked for at the same offset within a cluster in the clusters
// after the file's start.
class IsoMediaCheck final : public StructureCheck {
 public:
  StructureVerdict Check(FileBytes& b) override {
    Reset();
    std::uint64_t at = 0;
    for (int step = 0; step < kMostBoxes; ++step) {
      const auto size32 = b.U32(at, true);
      if (!size32 || !b.U32(at + 4, true)) {
        if (b.Failed()) return StoppedReading(b, at);
        break;
      }
      if (!IsTopLevelKind(b, at + 4) || (at > 0 && b.Is(at + 4, "ftyp", 4))) break;
      std::uint64_t size = *size32, header = 8;
      if (size == 1) {
        const auto wide = b.U64Be(at + 8);
        if (!wide) return StoppedReading(b, at);
        size = *wide;
        header = 16;
      }
      if (size == 0) return {};  // "to the end of the file": no end to go by
      if (size < header || at + size < at) break;
      if (b.Is(at + 4, "mdat", 4)) {
        if (!mediaAt_) mediaAt_ = at + header;
        mediaEnd_ = at + size;
      }
      if (b.Is(at + 4, "moov", 4) && !boxAt_) {
        boxAt_ = at;
        boxSize_ = size;
      }
      good_ = at + header;
      at += size;
    }
    end_ = at;
    if (!mediaAt_) return {};
    if (!boxAt_) {
      verdict_ = BrokeIn(good_, at + 8);
      return verdict_;
    }
    index_ = ReadMovieIndex(b, *boxAt_ + 8, *boxAt_ + boxSize_);
    if (b.Failed()) return StoppedReading(b, *boxAt_);
    if (!index_ || !InMedia(*index_)) return {};
    const SampleWalk walk = WalkSamples(b, *index_, 0, 0, UINT64_MAX);
    if (walk.kind == SampleWalk::Kind::Held) return HeldWhole(end_);
    if (walk.kind == SampleWalk::Kind::Unreadable) return StoppedReading(b, walk.good);
    verdict_ = BrokeIn(walk.good, walk.bad);
    return verdict_;
  }

  StructureVerdict Resume(FileBytes&, std::uint64_t, std::uint64_t) override { return {}; }

  std::optional<Placement> Place(FileBytes& b, const FragmentSpace& space) override {
    Placement placed{verdict_, {}, 0};
    if (!mediaAt_) return placed;
    MovieShape shape;
    shape.end = end_;
    if (!index_) {
      const auto base = FindLastBox(b, space, placed.candidates);
      if (!base) return placed;
      shape.lastBase = *base;
      shape.boxAt = end_;
      shape.boxSize = boxSize_;
      shape.end = end_ + boxSize_;
    }
    shape.index = &*index_;
    MoviePieces pieces(b, space, shape);
    const auto runs = pieces.Piece();
    placed.candidates += pieces.Candidates();
    if (!runs) return placed;
    placed.verdict = HeldWhole(shape.end);
    placed.runs = *runs;
    return placed;
  }

 private:
  static constexpr int kMostBoxes = 4096;

  void Reset() {
    mediaAt_.reset();
    mediaEnd_ = 0;
    boxAt_.reset();
    boxSize_ = good_ = end_ = 0;
    index_.reset();
    verdict_ = {};
  }

  // Every sample lies inside the media data.
  bool InMedia(const MovieIndex& index) const {
    const auto& first = index.samples.front();
    const auto& last = index.samples.back();
    return first.offset >= *mediaAt_ && last.offset + last.size <= mediaEnd_;
  }

  bool OutOfBudget(FileBytes& b, const FragmentSpace& space, std::uint64_t tried) const {
    return tried >= space.candidates || b.BytesLoaded() >= b.LoadCeiling() ||
           (space.stop && space.stop->load(std::memory_order_relaxed));
  }

  // The movie box the boxes before it say lies at end_: in another fragment,
  // at the same offset within its cluster, in the clusters after the file's
  // start nearest first, then in those before it (a file system that places
  // a file's extents where it finds room). Its sample table read there must
  // put every sample in the media data. Gives the volume byte where the
  // file's first byte would lie if that fragment went back to it (modulo
  // 2^64: it may lie before the volume's start).
  std::optional<std::uint64_t> FindLastBox(FileBytes& b, const FragmentSpace& space,
                                           std::uint64_t& tried) {
    const std::uint64_t at = end_;
    const std::uint64_t within = at % kSectorSize;
    const std::uint64_t sector = space.startSector + at / kSectorSize;
    if (sector >= space.volumeSectors) return std::nullopt;
    const std::uint64_t first = space.geometry.ClusterFirstSector(sector);
    const std::uint64_t into = sector - first;
    // A camera's movie lies in a few fragments, often far apart: its box is
    // looked for as far from the file's end as the file is long, twice.
    const std::uint64_t ahead = std::max(space.aheadBytes, 2 * at) / kSectorSize;
    std::optional<std::uint64_t> base;
    bool stop = false;
    // Whether the search ends at the cluster.
    const auto probe = [&](std::uint64_t cluster) {
      const std::uint64_t candidate = cluster + into;
      // The box's own sector may be a find: a movie box opens a movie.
      if (space.taken.NextTaken(cluster) < candidate) return false;
      if (OutOfBudget(b, space, tried)) return stop = true;
      ++tried;
      b.SetLoadSectors(1);
      b.Restart(candidate, within + 16);
      const auto size = b.U32(within, true);
      if (!size || *size < 16 || *size > kLargestMovieBox || !b.Is(within + 4, "moov", 4) ||
          !b.Is(within + 12, "mvhd", 4)) {
        return false;
      }
      const std::vector<SectorRun> runs{{space.startSector, at / kSectorSize}, {candidate, 0}};
      b.SetLoadSectors(8);
      b.Restart(runs, space.limit);
      index_ = ReadMovieIndex(b, at + 8, at + *size);
      if (!index_ || !InMedia(*index_)) {
        index_.reset();
        return false;
      }
      boxSize_ = *size;
      base = (candidate - at / kSectorSize) * kSectorSize;
      return true;
    };
    const std::uint64_t last = std::min(space.volumeSectors, SaturatingAdd(sector, ahead));
    for (std::uint64_t cluster = first + space.geometry.SectorsPerClusterAt(first);
         cluster + into < last && !probe(cluster);
         cluster += space.geometry.SectorsPerClusterAt(cluster)) {
    }
    // Before the file's start: its own first piece is no candidate.
    const std::uint64_t start = space.geometry.ClusterFirstSector(space.startSector);
    const std::uint64_t lowest = start > ahead ? start - ahead : 0;
    for (std::uint64_t cluster = start; !base && !stop && cluster > lowest;) {
      cluster = space.geometry.ClusterFirstSector(cluster - 1);
      probe(cluster);
    }
    b.SetLoadSectors(128);
    return base;
  }

  std::optional<std::uint64_t> mediaAt_;  // the first media data box's content
  std::uint64_t mediaEnd_ = 0;            // the last one's end
  std::optional<std::uint64_t> boxAt_;    // the movie box, when the boxes hold it
  std::uint64_t boxSize_ = 0;
  std::uint64_t good_ = 0;
  std::uint64_t end_ = 0;  // where the top-level boxes end
  std::optional<MovieIndex> index_;
  StructureVerdict verdict_;
};

}  // namespace

std::unique_ptr<StructureCheck> MakeIsoMediaCheck() { return std::make_unique<IsoMediaCheck>(); }

}  // namespace brindlewick
