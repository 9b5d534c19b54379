#include "carving/Completeness.h"

#include <algorithm>

namespace brindlewick {

namespace {

// The copy of a deleted file is read where its runs lie; a walk from the
// find's start read the same bytes only when they follow one another from there.
bool OneRunFromStart(const FoundFile& file) {
  std::uint64_t next = file.startSector;
  for (const SectorRun& run : file.runs) {
    if (run.sparse || run.first != next) return false;
    next = run.first + run.count;
  }
  return true;
}

Completeness NotWhole(std::string damage) { return {false, std::move(damage)}; }

Completeness FromWalk(const FileEnd& end) {
  // What the walk met past the end it found is another file's business.
  const auto before = [&](const std::optional<std::uint64_t>& at) {
    return at && (!end.end || *at < *end.end);
  };
  if (end.cutAt && (!end.end || *end.end >= *end.cutAt)) {
    return NotWhole(*end.cutAt >= kLargestFind ? "cut at 4 GiB, the most a find is copied"
                                               : "cut at the end of the volume");
  }
  if (before(end.unreadableAt)) return NotWhole("unreadable sectors inside");
  if (before(end.checksumFailsAt)) {
    return NotWhole("a chunk's checksum fails at byte " + std::to_string(*end.checksumFailsAt));
  }
  if (end.missing) return NotWhole(std::string(end.missing) + " was not found");
  if (end.end) return {true, ""};
  if (end.checked > 0) {
    return NotWhole("its structure breaks at byte " + std::to_string(end.checked));
  }
  return NotWhole("its end was not found");
}

}  // namespace

Completeness JudgeCompleteness(const FoundFile& file, const FileEnd& end) {
  if (file.original && !file.original->deleted) {
    // Its bytes are where the file system says; only a read can fail them.
    if (OneRunFromStart(file) && end.unreadableAt && *end.unreadableAt < file.length)
      return NotWhole("unreadable sectors inside");
    return {true, ""};
  }
  // Reading a deleted file's fragments where its runs say is not the walk's
  // way: such a find is left unjudged rather than judged on other bytes.
  if (file.original && !OneRunFromStart(file)) return {};
  return FromWalk(end);
}

void MarkCompleteness(FoundFile& file, const FileEnd& end) {
  Completeness judged = JudgeCompleteness(file, end);
  file.complete = judged.complete;
  file.damage = std::move(judged.damage);
}

void MarkStructureVerdict(FoundFile& file, const StructureVerdict& verdict) {
  using Kind = StructureVerdict::Kind;
  if (verdict.kind == Kind::Unknown) return;
  if (verdict.kind == Kind::Whole) {
    file.complete = true;
    file.damage.clear();
    return;
  }
  if (file.complete == false) return;
  file.complete = false;
  file.damage = verdict.kind == Kind::Unreadable
                    ? "unreadable sectors inside"
                    : "its structure breaks at byte " + std::to_string(verdict.good);
}

void NoteUnreadable(std::vector<SectorRun>& unreadable, std::uint64_t sector) {
  if (!unreadable.empty() && unreadable.back().first + unreadable.back().count == sector) {
    ++unreadable.back().count;
  } else {
    unreadable.push_back({sector, 1});
  }
}

namespace {

// Whether a sector of first..first + count - 1 is unreadable.
bool AnyUnreadable(const std::vector<SectorRun>& unreadable, std::uint64_t first,
                   std::uint64_t count) {
  if (count == 0) return false;
  // The first run that ends past first.
  const auto run = std::upper_bound(
      unreadable.begin(), unreadable.end(), first,
      [](std::uint64_t sector, const SectorRun& r) { return sector < r.first + r.count; });
  return run != unreadable.end() && (run->first <= first || run->first - first < count);
}

// Whether the sectors a find's copy takes in hold an unreadable one.
bool CopyHoldsUnreadable(const FoundFile& file, const std::vector<SectorRun>& unreadable) {
  std::uint64_t left = (file.copyLength + kSectorSize - 1) / kSectorSize;
  if (file.runs.empty()) return AnyUnreadable(unreadable, file.startSector, left);
  for (const SectorRun& run : file.runs) {
    if (left == 0) break;
    const std::uint64_t taken = std::min(run.count, left);
    if (!run.sparse && AnyUnreadable(unreadable, run.first, taken)) return true;
    left -= taken;
  }
  return false;
}

}  // namespace

void MarkUnreadableInside(std::vector<FoundFile>& files, const std::vector<SectorRun>& unreadable) {
  if (unreadable.empty()) return;
  for (FoundFile& file : files) {
    if (file.complete == true && CopyHoldsUnreadable(file, unreadable)) {
      file.complete = false;
      file.damage = "unreadable sectors inside";
    }
  }
}

}  // namespace brindlewick
