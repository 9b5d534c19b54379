#include "carving/GapSearch.h"

#include <algorithm>
#include <optional>

#include "carving/EndWalk.h"

namespace brindlewick {

namespace {

// A continuation that ends the file, or breaks again, must first have held
// over this much of its bytes: one chance frame header is not a fragment.
constexpr std::uint64_t kMinHeld = 2048;

// Cluster boundaries in a break's stretch looked at for the first of zeros.
constexpr int kZeroLooks = 4096;

std::uint64_t SectorsOf(std::uint64_t bytes) {
  return bytes / kSectorSize + (bytes % kSectorSize != 0);
}

// Whether a continuation that was followed a short way is worth following to the end.
bool Promising(const StructureVerdict& v, std::uint64_t from, std::uint64_t until) {
  if (v.kind == StructureVerdict::Kind::Whole) return v.end > from;
  if (v.kind != StructureVerdict::Kind::Broken) return false;
  return v.good >= until || v.good >= from + kMinHeld;
}

}  // namespace

std::uint64_t NextClusterStart(const ClusterGeometry& geometry, std::uint64_t sector) {
  const std::uint64_t first = geometry.ClusterFirstSector(sector);
  return first == sector ? sector : first + geometry.SectorsPerClusterAt(first);
}

GapSearch::GapSearch(FileBytes& bytes, const ClusterGeometry& geometry, const SectorSet& taken,
                     std::uint64_t volumeSectors, const std::atomic<bool>* stop,
                     GapSearchLimits limits)
    : bytes_(bytes),
      geometry_(geometry),
      taken_(taken),
      volumeSectors_(volumeSectors),
      stop_(stop),
      limits_(limits) {}

bool GapSearch::BoundaryIn(std::uint64_t runFirst, std::uint64_t runAt, std::uint64_t good,
                           std::uint64_t bad) const {
  if (bad < good || bad < runAt) return false;
  const std::uint64_t first =
      runFirst + (std::max(good, runAt) - runAt + kSectorSize - 1) / kSectorSize;
  const std::uint64_t last = runFirst + (bad - runAt) / kSectorSize;
  return first <= last && NextClusterStart(geometry_, first) <= last;
}

bool GapSearch::OutOfBudget() const {
  return candidates_ >= limits_.candidates || bytes_.BytesLoaded() >= bytes_.LoadCeiling() ||
         (stop_ && stop_->load(std::memory_order_relaxed));
}

Piecing GapSearch::Search(std::string_view type, std::uint64_t startSector, std::uint64_t limit,
                          std::uint64_t budget) {
  Piecing result;
  const auto check = MakeStructureCheck(type);
  if (!check) return result;
  check_ = check.get();
  limit_ = limit;
  candidates_ = 0;
  const std::uint64_t ceiling = bytes_.LoadCeiling();
  bytes_.SetLoadCeiling(std::min(ceiling, SaturatingAdd(bytes_.BytesLoaded(), budget)));

  std::vector<SectorRun> pieces{{startSector, 0}};
  bytes_.Restart(pieces, limit);
  const StructureVerdict verdict = check->Check(bytes_);
  result.verdict = verdict;
  Found found;
  std::optional<Placement> placed;
  if (verdict.kind == StructureVerdict::Kind::Broken) {
    const FragmentSpace space{geometry_,
                              taken_,
                              volumeSectors_,
                              startSector,
                              limit,
                              limits_.aheadBytes,
                              limits_.aheadClusters,
                              limits_.fragmentPoints,
                              limits_.pieces,
                              limits_.candidates,
                              stop_};
    placed = check->Place(bytes_, space);
  }
  if (verdict.kind == StructureVerdict::Kind::Whole) {
    result.runs = {{startSector, SectorsOf(verdict.end)}};
  } else if (placed) {
    candidates_ += placed->candidates;
    if (placed->verdict.kind == StructureVerdict::Kind::Whole) {
      result.verdict = placed->verdict;
      result.runs = std::move(placed->runs);
    }
  } else if (verdict.kind == StructureVerdict::Kind::Broken &&
             Extend(pieces, 0, verdict, 1, found)) {
    result.verdict = HeldWhole(found.end);
    result.runs = std::move(found.runs);
  } else if (verdict.kind == StructureVerdict::Kind::Broken && verdict.mayEndAt != 0) {
    result.verdict = HeldWhole(verdict.mayEndAt);
    result.runs = {{startSector, SectorsOf(verdict.mayEndAt)}};
  }
  result.candidates = candidates_;
  result.outOfBudget = OutOfBudget();
  bytes_.SetLoadCeiling(ceiling);
  check_ = nullptr;
  return result;
}

bool GapSearch::ZeroSector(std::uint64_t sector) {
  bytes_.Restart(sector, kSectorSize);
  for (std::uint64_t at = 0; at < kSectorSize;) {
    const auto view = bytes_.View(at);
    if (view.empty() ||
        std::any_of(view.begin(), view.end(), [](std::uint8_t byte) { return byte != 0; }))
      return false;
    at += view.size();
  }
  return true;
}

std::uint64_t GapSearch::ZerosStart(std::uint64_t first, std::uint64_t last) {
  std::uint64_t boundary = NextClusterStart(geometry_, first);
  for (int looked = 0; boundary <= last && looked < kZeroLooks; ++looked) {
    if (OutOfBudget()) break;
    if (ZeroSector(boundary)) return boundary;
    boundary += geometry_.SectorsPerClusterAt(boundary);
  }
  return 0;
}

bool GapSearch::Extend(std::vector<SectorRun>& pieces, std::uint64_t openAt,
                       const StructureVerdict& verdict, int depth, Found& found) {
  if (depth >= limits_.pieces) return false;
  const std::uint64_t open = pieces.back().first;
  // A fragment holds a sector at least, and the bytes before good held.
  const std::uint64_t lowest = std::max(verdict.good, openAt + kSectorSize);
  if (verdict.bad < lowest) return false;
  // Where another file's sectors begin, this one does not go on: the
  // fragment point lies at or before them.
  std::uint64_t bad = open + (verdict.bad - openAt) / kSectorSize;
  const std::uint64_t good = open + (lowest - openAt) / kSectorSize;
  bad = std::min(bad, std::max(good, taken_.NextTaken(good + 1)));
  // Data that decodes in step over a gap may run far past the fragment
  // point; where the gap is erased, its first cluster of zeros tells it.
  // That point is tried first, then the latest ones.
  const auto holds = [&](std::uint64_t sector) {
    return sector > open && openAt + (sector - open) * kSectorSize >= lowest;
  };
  std::vector<std::uint64_t> points;
  const std::uint64_t zeros = ZerosStart(good, bad);
  if (zeros && holds(zeros)) points.push_back(zeros);
  for (std::uint64_t boundary = geometry_.ClusterFirstSector(bad);
       points.size() < static_cast<std::size_t>(limits_.fragmentPoints) && holds(boundary);
       boundary = geometry_.ClusterFirstSector(boundary - 1)) {
    if (boundary != zeros) points.push_back(boundary);
  }
  for (const std::uint64_t boundary : points) {
    if (TryFragmentPoint(pieces, openAt, boundary, depth, found)) return true;
    if (OutOfBudget()) return false;
  }
  return false;
}

bool GapSearch::TryFragmentPoint(std::vector<SectorRun>& pieces, std::uint64_t openAt,
                                 std::uint64_t boundary, int depth, Found& found) {
  const std::uint64_t cluster = geometry_.SectorsPerClusterAt(boundary);
  const std::uint64_t ahead =
      std::min(limits_.aheadBytes / kSectorSize, limits_.aheadClusters * cluster);
  const std::uint64_t last = std::min(volumeSectors_, boundary + ahead);
  // Clusters of zeros are tried after the others: an erased gap holds no
  // continuation (a file's data rarely opens a cluster with a sector of zeros).
  for (const bool zeroed : {false, true}) {
    for (std::uint64_t candidate = boundary + cluster; candidate < last;) {
      const std::uint64_t free = taken_.NextFree(candidate);
      if (free != candidate) {
        candidate = NextClusterStart(geometry_, free);
        continue;
      }
      if (OutOfBudget()) return false;
      if (ZeroSector(candidate) == zeroed) {
        ++candidates_;
        if (TryContinuation(pieces, openAt, boundary, candidate, depth, found)) return true;
      }
      candidate += geometry_.SectorsPerClusterAt(candidate);
    }
  }
  return false;
}

bool GapSearch::TryContinuation(std::vector<SectorRun>& pieces, std::uint64_t openAt,
                                std::uint64_t fragmentSector, std::uint64_t candidate, int depth,
                                Found& found) {
  const std::uint64_t from = openAt + (fragmentSector - pieces.back().first) * kSectorSize;
  std::vector<SectorRun> runs = pieces;
  runs.back().count = fragmentSector - runs.back().first;
  runs.push_back({candidate, 0});
  bytes_.Restart(runs, limit_);
  const std::uint64_t cluster = geometry_.SectorsPerClusterAt(candidate);
  const std::uint64_t until = from + limits_.shortClusters * cluster * kSectorSize;
  // The short test reads about a cluster of the candidate, not a window.
  bytes_.SetLoadSectors(static_cast<std::uint32_t>(std::clamp<std::uint64_t>(cluster, 8, 128)));
  const StructureVerdict quick = check_->Resume(bytes_, from, until);
  bytes_.SetLoadSectors(128);
  if (!Promising(quick, from, until)) return false;
  const StructureVerdict full = check_->Resume(bytes_, from, UINT64_MAX);
  const auto finish = [&](std::uint64_t end) {
    runs.back().count = SectorsOf(end - from);
    found.runs = std::move(runs);
    found.end = end;
    return true;
  };
  if (full.kind == StructureVerdict::Kind::Whole) return full.end > from && finish(full.end);
  if (full.kind != StructureVerdict::Kind::Broken || full.good < from + kMinHeld) return false;
  if (Extend(runs, from, full, depth + 1, found)) return true;
  // A chain that stops where no fragment can start ends there; one that
  // stops at a cluster's edge ran out of this candidate's bytes.
  return full.mayEndAt > from && !BoundaryIn(candidate, from, full.good, full.bad) &&
         finish(full.mayEndAt);
}

}  // namespace brindlewick
