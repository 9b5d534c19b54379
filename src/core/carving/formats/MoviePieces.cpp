#include "carving/formats/MoviePieces.h"

#include <algorithm>

#include "carving/GapSearch.h"

namespace brindlewick {

namespace {

// A continuation that breaks again must first have held over this much.
constexpr std::uint64_t kMinHeld = 2048;
// A camera's movie on a card used for a while lies in many pieces.
constexpr int kMostPieces = 8;
// A load reads this many sectors: samples are tested a few bytes each, far apart.
constexpr std::uint32_t kLoadSectors = 8;

std::uint64_t SectorsOf(std::uint64_t bytes) {
  return bytes / kSectorSize + (bytes % kSectorSize != 0);
}

bool Passed(const SampleWalk& walk) {
  return walk.kind == SampleWalk::Kind::Held || walk.kind == SampleWalk::Kind::Until;
}

std::uint64_t FileSectors(const std::vector<SectorRun>& runs) {
  std::uint64_t sectors = 0;
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) sectors += runs[i].count;
  return sectors;
}

// The bytes of a movie's NAL units, one by one, judged a cluster at a time
// (another file's bytes come in whole clusters). A coder escapes every
// 00 00 followed by 00, 01 or 02. A JPEG's coded data, which gaps between a
// movie's fragments often hold, follows each FF by 00 (or a restart marker)
// where a coder's bytes follow it by anything; text (a JPEG's XMP block)
// leaves the top bit clear where a coder's bytes set it in about half.
class UnitBytes {
 public:
  void StartUnit() { zeros_ = 0; }

  bool Take(std::uint64_t block, std::uint8_t byte) {
    if (block != block_) {
      if (!Finish()) return false;
      block_ = block;
      taken_ = marks_ = stuffed_ = high_ = 0;
    }
    if (zeros_ >= 2 && byte <= 2) return false;
    zeros_ = byte == 0 ? zeros_ + 1 : 0;
    if (previous_ == 0xFF) {
      ++marks_;
      stuffed_ += byte == 0 || (byte >= 0xD0 && byte <= 0xD7);
    }
    previous_ = byte;
    high_ += byte >= 0x80;
    ++taken_;
    return true;
  }

  // Whether the block taken last holds up.
  bool Finish() const {
    if (taken_ < kFewest) return true;
    const bool jpeg = marks_ >= 4 && stuffed_ * 10 >= marks_ * 9;
    const bool text = high_ * 10 < taken_;
    return !jpeg && !text;
  }

 private:
  static constexpr int kFewest = 256;  // bytes of a block that tell
  std::uint64_t block_ = 0;
  int zeros_ = 0;
  int taken_ = 0, marks_ = 0, stuffed_ = 0, high_ = 0;
  std::uint8_t previous_ = 0;
};

}  // namespace

MoviePieces::MoviePieces(FileBytes& bytes, const FragmentSpace& space, const MovieShape& shape)
    : bytes_(bytes), space_(space), shape_(shape) {}

std::size_t MoviePieces::SampleAt(std::uint64_t point, std::size_t broken) const {
  const auto& samples = shape_.index->samples;
  const auto after =
      std::partition_point(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(broken),
                           [&](const MovieIndex::Sample& s) { return s.offset + s.size <= point; });
  return static_cast<std::size_t>(after - samples.begin());
}

bool MoviePieces::OutOfBudget() const {
  return candidates_ >= space_.candidates || bytes_.BytesLoaded() >= bytes_.LoadCeiling() ||
         (space_.stop && space_.stop->load(std::memory_order_relaxed));
}

SampleWalk MoviePieces::Follow(const std::vector<SectorRun>& runs, std::size_t first,
                               std::uint64_t from, std::uint64_t until) {
  bytes_.Restart(runs, space_.limit);
  const SampleWalk walk = WalkSamples(bytes_, *shape_.index, first, from, until);
  if (walk.kind != SampleWalk::Kind::Held || !shape_.lastBase) return walk;
  const auto size = bytes_.U32(shape_.boxAt, true);
  if (size && *size == shape_.boxSize && bytes_.Is(shape_.boxAt + 4, "moov", 4)) return walk;
  const auto kind = bytes_.Failed() ? SampleWalk::Kind::Unreadable : SampleWalk::Kind::Broken;
  return {kind, shape_.index->samples.size(), walk.good, shape_.boxAt + 8};
}

std::optional<std::vector<SectorRun>> MoviePieces::Piece() {
  bytes_.SetLoadSectors(kLoadSectors);
  std::vector<SectorRun> pieces{{space_.startSector, 0}};
  const SampleWalk walk = Follow(pieces, 0, 0, UINT64_MAX);
  std::optional<std::vector<SectorRun>> result;
  if (walk.kind == SampleWalk::Kind::Held) {
    pieces.back().count = SectorsOf(shape_.end);
    result = pieces;
  } else if (walk.kind == SampleWalk::Kind::Broken && Extend(pieces, 0, walk, 1)) {
    result = found_;
  }
  bytes_.SetLoadSectors(128);
  return result;
}

std::vector<std::uint64_t> MoviePieces::FragmentPoints(const std::vector<SectorRun>& pieces,
                                                       std::uint64_t openAt,
                                                       const SampleWalk& walk) const {
  std::vector<std::uint64_t> points;
  const std::uint64_t open = pieces.back().first;
  const std::uint64_t lowest = std::max(walk.good, openAt + kSectorSize);
  if (walk.bad <= lowest) return points;
  // The piece does not run into another file's sectors (the first piece
  // past the find's own).
  const std::uint64_t own = pieces.size() == 1 ? space_.taken.NextFree(open) : open;
  const std::uint64_t bound = space_.taken.NextTaken(std::max(own, open + 1));
  const std::uint64_t low = open + (lowest - openAt + kSectorSize - 1) / kSectorSize;
  const std::uint64_t high = std::min(open + (walk.bad - 1 - openAt) / kSectorSize, bound);
  for (std::uint64_t at = space_.geometry.ClusterFirstSector(high);
       at > open && at >= low && static_cast<int>(points.size()) < space_.fragmentPoints;
       at = space_.geometry.ClusterFirstSector(at - 1)) {
    points.push_back(openAt + (at - open) * kSectorSize);
  }
  // None between: bytes that held after the fragment point were the same
  // as the file's own (an older copy of the movie where this one was
  // written); the boundary before them, then.
  const std::uint64_t before = space_.geometry.ClusterFirstSector(high);
  if (points.empty() && before > open && before < low)
    points.push_back(openAt + (before - open) * kSectorSize);
  return points;
}

bool MoviePieces::UnitsHold(const std::vector<SectorRun>& runs, std::uint64_t from,
                            std::uint64_t to) {
  const MovieIndex& index = *shape_.index;
  bytes_.Restart(runs, space_.limit);
  const std::uint64_t header = index.lengthSize + (index.hevc ? 2 : 1);
  const std::uint64_t cluster =
      space_.geometry.SectorsPerClusterAt(space_.startSector) * kSectorSize;
  UnitBytes units;
  for (std::size_t i = SampleAt(from, index.samples.size());
       i < index.samples.size() && index.samples[i].offset < to; ++i) {
    const std::uint64_t end = index.samples[i].offset + index.samples[i].size;
    for (std::uint64_t at = index.samples[i].offset; at < end;) {
      const auto length = index.lengthSize == 4 ? bytes_.U32(at, true) : std::nullopt;
      std::uint64_t next = end;
      if (index.lengthSize == 4 && length) next = std::min(end, at + 4 + *length);
      // Where the lengths cannot be followed here, the sample's bytes after
      // its first header are taken as one unit.
      const std::uint64_t lo = std::max(at + header, from), hi = std::min(next, to);
      units.StartUnit();
      for (std::uint64_t p = lo; p < hi;) {
        const auto view = bytes_.View(p);
        if (view.empty()) return false;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(view.size(), hi - p));
        for (std::size_t k = 0; k < n; ++k) {
          if (!units.Take((p + k - from) / cluster, view[k])) return false;
        }
        p += n;
      }
      if (next <= at || next >= to) break;
      at = next;
    }
  }
  return units.Finish();
}

MoviePieces::Choice MoviePieces::Choose(const std::vector<SectorRun>& pieces, std::uint64_t openAt,
                                        const SampleWalk& walk,
                                        const std::vector<std::uint64_t>& points,
                                        std::uint64_t base, bool last) {
  const std::uint64_t open = pieces.back().first;
  const std::uint64_t boxSector =
      shape_.lastBase ? (*shape_.lastBase + shape_.boxAt) / kSectorSize : 0;
  std::vector<std::vector<SectorRun>> passed;
  for (const std::uint64_t at : points) {
    const std::uint64_t end = open + (at - openAt) / kSectorSize;
    const std::uint64_t next = (base + at) / kSectorSize;
    if (next >= space_.volumeSectors || !space_.geometry.IsClusterStart(next)) continue;
    // After the piece, or (the last one) wholly before where it starts.
    if (next <= end && !(last && boxSector < open)) continue;
    // The fragment's sectors are no other file's: up to the movie box for the
    // last one (the box may be a find of its own), its first cluster else.
    if (last ? space_.taken.NextTaken(next) < boxSector : space_.taken.NextFree(next) != next)
      continue;
    std::vector<SectorRun> runs = pieces;
    runs.back().count = end - open;
    runs.push_back({next, 0});
    const SampleWalk tried =
        Follow(runs, SampleAt(at, walk.sample), at,
               last ? UINT64_MAX : at + space_.geometry.SectorsPerClusterAt(next) * kSectorSize);
    if (!Passed(tried)) continue;
    passed.push_back(std::move(runs));
  }
  // The options differ in the bytes between the first point and the last.
  if (passed.size() > 1) {
    const auto bounds = std::minmax_element(points.begin(), points.end());
    const std::uint64_t lowest = *bounds.first, highest = *bounds.second;
    std::erase_if(passed, [&](const std::vector<SectorRun>& runs) {
      return !UnitsHold(runs, lowest, highest);
    });
  }
  if (passed.size() != 1) return {passed.empty() ? Choice::None : Choice::Many, {}, 0};
  const std::uint64_t at = FileSectors(passed.front()) * kSectorSize;
  return {Choice::One, std::move(passed.front()), at};
}

bool MoviePieces::Finish(std::vector<SectorRun> runs) {
  const std::uint64_t at = FileSectors(runs) * kSectorSize;
  if (shape_.end <= at) return false;
  runs.back().count = SectorsOf(shape_.end - at);
  found_ = std::move(runs);
  return true;
}

bool MoviePieces::Extend(std::vector<SectorRun>& pieces, std::uint64_t openAt,
                         const SampleWalk& walk, int depth) {
  if (OutOfBudget()) return false;
  const std::vector<std::uint64_t> points = FragmentPoints(pieces, openAt, walk);
  if (points.empty()) return false;
  if (shape_.lastBase) {
    ++candidates_;
    Choice joined = Choose(pieces, openAt, walk, points, *shape_.lastBase, true);
    if (joined.kind == Choice::One) return Finish(std::move(joined.runs));
    if (joined.kind == Choice::Many) return false;
  }
  if (depth + (shape_.lastBase ? 1 : 0) >= std::max(space_.pieces, kMostPieces)) return false;
  const std::uint64_t open = pieces.back().first;
  const std::uint64_t boxSector =
      shape_.lastBase ? (*shape_.lastBase + shape_.boxAt) / kSectorSize : space_.volumeSectors;
  for (const std::uint64_t at : points) {
    const std::uint64_t end = open + (at - openAt) / kSectorSize;
    const std::uint64_t cluster = space_.geometry.SectorsPerClusterAt(end);
    const std::uint64_t ahead =
        std::min(space_.aheadBytes / kSectorSize, space_.aheadClusters * cluster);
    const std::uint64_t last =
        std::min({space_.volumeSectors, end + ahead, boxSector > end ? boxSector : UINT64_MAX});
    for (std::uint64_t candidate = end + cluster; candidate < last;) {
      const std::uint64_t free = space_.taken.NextFree(candidate);
      if (free != candidate) {
        candidate = NextClusterStart(space_.geometry, free);
        continue;
      }
      if (OutOfBudget()) return false;
      ++candidates_;
      std::vector<SectorRun> runs = pieces;
      runs.back().count = end - open;
      runs.push_back({candidate, 0});
      const std::uint64_t until = at + space_.geometry.SectorsPerClusterAt(candidate) * kSectorSize;
      if (Passed(Follow(runs, SampleAt(at, walk.sample), at, until))) {
        // The same continuation from every other point the break may lie at.
        Choice chosen = Choose(pieces, openAt, walk, points, candidate * kSectorSize - at, false);
        if (chosen.kind == Choice::Many) return false;
        if (chosen.kind == Choice::One) {
          const std::uint64_t from = chosen.at;
          const SampleWalk full =
              Follow(chosen.runs, SampleAt(from, walk.sample), from, UINT64_MAX);
          if (full.kind == SampleWalk::Kind::Held) return Finish(std::move(chosen.runs));
          if (full.kind == SampleWalk::Kind::Broken && full.good >= from + kMinHeld &&
              Extend(chosen.runs, from, full, depth + 1)) {
            return true;
          }
        }
      }
      candidate += space_.geometry.SectorsPerClusterAt(candidate);
    }
  }
  return false;
}

}  // namespace brindlewick
