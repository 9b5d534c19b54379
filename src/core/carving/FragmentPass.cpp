#include "carving/FragmentPass.h"

#include <algorithm>

#include "carving/FileTypes.h"
#include "carving/GapSearch.h"

namespace brindlewick {

namespace {

// What the search for one find may read besides a few times the file itself.
constexpr std::uint64_t kFindBudget = std::uint64_t{32} << 20;

// Whether a check over runs of a file of size bytes found it whole there.
bool HoldsTo(const StructureVerdict& v, std::uint64_t size) {
  if (v.kind == StructureVerdict::Kind::Whole) return true;
  return v.kind == StructureVerdict::Kind::Broken && (v.good >= size || v.mayEndAt >= size);
}

bool HasCheck(const FoundFile& file) {
  const FileType* row = FindFileType(file.type);
  return row && row->structureCheck;
}

}  // namespace

bool MayBeFragmented(const FileEnd& end, std::uint64_t startSector,
                     const ClusterGeometry& geometry) {
  if (end.chained || end.Validated()) return false;
  if (!end.end) return true;
  const std::uint64_t lo = end.checked, hi = *end.end;
  if (hi <= lo) return false;
  // The sectors that start after lo and no later than hi.
  const std::uint64_t first = startSector + lo / kSectorSize + 1;
  const std::uint64_t last = startSector + hi / kSectorSize;
  return first <= last && NextClusterStart(geometry, first) <= last;
}

FragmentPass::FragmentPass(FileBytes& bytes, const ClusterGeometry& geometry,
                           const SectorSet& taken, std::uint64_t volumeBytes,
                           const std::atomic<bool>* stop)
    : bytes_(bytes), geometry_(geometry), taken_(taken), volumeBytes_(volumeBytes), stop_(stop) {}

std::vector<FragmentVerdict> FragmentPass::Run(
    FoundFileRegister& found, std::span<const WalkedFind> walked, std::uint64_t budget,
    const std::function<void(std::size_t, std::size_t)>& progress) {
  std::vector<const WalkedFind*> todo;
  for (const WalkedFind& find : walked) {
    const FoundFile& file = found.Files().at(find.index);
    if (!HasCheck(file) || (file.original && !file.original->deleted)) continue;
    const bool indexRuns = file.original && file.runs.size() > 1;
    if (indexRuns || MayBeFragmented(find.end, file.startSector, geometry_)) todo.push_back(&find);
  }
  std::vector<FragmentVerdict> verdicts;
  const std::uint64_t start = bytes_.BytesLoaded();
  for (std::size_t i = 0; i < todo.size(); ++i) {
    if (stop_ && stop_->load(std::memory_order_relaxed)) break;
    const std::uint64_t spent = bytes_.BytesLoaded() - start;
    if (spent >= budget) break;
    if (progress) progress(i + 1, todo.size());
    const FileEnd& end = todo[i]->end;
    const std::uint64_t size = std::max(end.end.value_or(0), std::max(end.checked, end.reach));
    // Each find gets its share of what is left, and what a file of its size
    // needs: a few hopeless ones do not starve the rest.
    const std::uint64_t left = budget - spent;
    const std::uint64_t needs = SaturatingAdd(size, size);
    const std::uint64_t share =
        std::max(left / (todo.size() - i), SaturatingAdd(needs, std::uint64_t{1} << 20));
    const std::uint64_t allowed = std::min({left, SaturatingAdd(kFindBudget, needs), share});
    verdicts.push_back(Piece(found.EditFiles()[todo[i]->index], todo[i]->index, allowed));
  }
  return verdicts;
}

FragmentVerdict FragmentPass::Piece(FoundFile& file, std::size_t index, std::uint64_t budget) {
  FragmentVerdict out;
  out.index = index;
  const std::uint64_t ceiling = bytes_.LoadCeiling();
  const std::uint64_t before = bytes_.BytesLoaded();
  if (file.original && file.runs.size() > 1) {
    // The file system's guess of where a deleted file lies, first.
    const auto check = MakeStructureCheck(file.type);
    bytes_.SetLoadCeiling(std::min(ceiling, SaturatingAdd(before, budget)));
    bytes_.Restart(file.runs, file.original->size);
    out.verdict = check->Check(bytes_);
    bytes_.SetLoadCeiling(ceiling);
    if (HoldsTo(out.verdict, file.original->size)) {
      out.verdict = HeldWhole(file.original->size);
      return out;
    }
  }
  const std::uint64_t used = bytes_.BytesLoaded() - before;
  if (used >= budget) return out;
  GapSearch search(bytes_, geometry_, taken_, volumeBytes_ / kSectorSize, stop_);
  const Piecing piecing = search.Search(file.type, file.startSector,
                                        std::min(volumeBytes_, kLargestFind), budget - used);
  out.verdict = piecing.verdict;
  // The file system's runs were tried above: whatever holds replaces them.
  const bool indexRuns = file.original && file.runs.size() > 1;
  if (piecing.verdict.kind != StructureVerdict::Kind::Whole || (!piecing.Pieced() && !indexRuns))
    return out;
  file.runs = piecing.runs;
  file.length = piecing.verdict.end;
  // A file the file system names keeps its size: its last fragment runs on
  // to it (an MP3's last frames, a tag the check does not follow).
  if (file.original && file.original->size > file.length) {
    const std::uint64_t more = file.original->size - file.length;
    file.runs.back().count += more / kSectorSize + 1;
    file.length = file.original->size;
  }
  file.copyLength = WithinVolume(file, file.length, volumeBytes_);
  out.pieced = piecing.Pieced();
  return out;
}

}  // namespace brindlewick
