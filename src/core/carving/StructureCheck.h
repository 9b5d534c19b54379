#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "carving/FileBytes.h"
#include "carving/SectorSet.h"
#include "volume/ClusterGeometry.h"

namespace brindlewick {

// How far a file's bytes hold together as its format requires.
struct StructureVerdict {
  enum class Kind {
    Whole,       // held from start to end: end is the file's length
    Broken,      // held up to good, broke at bad: a fragment point lies in [good, bad]
    Unreadable,  // a read failed (an unreadable sector, the stop, the load ceiling)
    Unknown,     // the format cannot tell (a structure this check does not follow)
  };
  Kind kind = Kind::Unknown;
  std::uint64_t end = 0;   // Whole: offset just past the last byte
  std::uint64_t good = 0;  // Broken: every byte before it held
  std::uint64_t bad = 0;   // Broken: the offset where the structure failed
  // Broken: the file may as well end here (a chain of frames stops where
  // nothing marks an end: no fragment point in [good, bad], no continuation
  // found, and it ended); 0 when it cannot.
  std::uint64_t mayEndAt = 0;
};

inline StructureVerdict HeldWhole(std::uint64_t end) {
  return {StructureVerdict::Kind::Whole, end, 0, 0};
}
inline StructureVerdict BrokeIn(std::uint64_t good, std::uint64_t bad) {
  return {StructureVerdict::Kind::Broken, 0, good, bad};
}
// A resumed walk passed its until at offset at, still holding.
inline StructureVerdict HeldUntil(std::uint64_t at) { return BrokeIn(at, at); }
// A read failed at offset at: Unreadable, but at the limit (the end of the
// volume or of the largest file) the structure holds up to at.
inline StructureVerdict StoppedReading(FileBytes& bytes, std::uint64_t at) {
  if (bytes.Failed()) return {StructureVerdict::Kind::Unreadable, 0, at, at};
  return BrokeIn(at, bytes.Limit());
}

// Where a check that places its file's fragments itself may look for them,
// and how far: the clusters after the file's start that no other file holds.
struct FragmentSpace {
  const ClusterGeometry& geometry;
  const SectorSet& taken;
  std::uint64_t volumeSectors = 0;
  std::uint64_t startSector = 0;  // the file's first sector
  std::uint64_t limit = 0;        // the largest the file can be
  std::uint64_t aheadBytes = 0;   // a fragment lies this far past the one before it at most
  std::uint64_t aheadClusters = 0;
  int fragmentPoints = 0;        // cluster boundaries tried per break
  int pieces = 0;                // fragments of one file at most
  std::uint64_t candidates = 0;  // places tried per file
  const std::atomic<bool>* stop = nullptr;
};

// Where a check placed its file's fragments.
struct Placement {
  // Whole: the file holds to verdict.end over runs. Otherwise runs is empty.
  StructureVerdict verdict;
  std::vector<SectorRun> runs;
  std::uint64_t candidates = 0;  // places tried
};

// A format's check for piecing a fragmented file together. Check() follows
// the file from its start and keeps what it needs to resume; Resume() goes on
// from its last resumable point at or before offset, over bytes whose first
// offset bytes are the same as those Check() saw and whose rest may come from
// elsewhere on the volume (a candidate for the file's next fragment), until
// the structure ends, breaks, or the check has passed until. Each call reads
// bytes linear in what it checks; the state kept is small and bounded.
class StructureCheck {
 public:
  virtual ~StructureCheck() = default;
  virtual StructureVerdict Check(FileBytes& bytes) = 0;
  // Broken with good >= until (or Whole) means the bytes held up to until.
  virtual StructureVerdict Resume(FileBytes& bytes, std::uint64_t offset, std::uint64_t until) = 0;
  // After Check() broke: a format whose file says itself where its parts
  // lie (a movie's sample table, which the end of the file holds) places its
  // fragments itself, in place of the trial of continuations a chain of
  // frames needs. Empty: the check does not, and the search goes its way.
  virtual std::optional<Placement> Place(FileBytes& /*bytes*/, const FragmentSpace& /*space*/) {
    return std::nullopt;
  }
};

// The check for finds of the type; null for types that have none.
std::unique_ptr<StructureCheck> MakeStructureCheck(std::string_view type);

}  // namespace brindlewick
