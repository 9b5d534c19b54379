#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "carving/FileBytes.h"
#include "carving/SectorSet.h"
#include "carving/StructureCheck.h"
#include "volume/ClusterGeometry.h"

namespace brindlewick {

// The first sector at or after sector where a cluster starts.
std::uint64_t NextClusterStart(const ClusterGeometry& geometry, std::uint64_t sector);

// How far a search for a file's fragments may go.
struct GapSearchLimits {
  // Candidates for the next fragment lie this far ahead of the fragment
  // point at most, whichever is nearer.
  std::uint64_t aheadBytes = std::uint64_t{64} << 20;
  std::uint64_t aheadClusters = 4096;
  // Cluster boundaries tried per break, the latest first (and none past the
  // first sector another file holds).
  int fragmentPoints = 8;
  int pieces = 4;                    // fragments of one file at most
  std::uint64_t candidates = 16384;  // continuations tried per file
  // A continuation is first tried over this many clusters of it.
  std::uint64_t shortClusters = 1;
};

// What the search made of a find.
struct Piecing {
  // Whole: the file holds to verdict.end over runs; Broken: it breaks at
  // verdict.good and no continuation held; Unknown or Unreadable: the check
  // could not tell.
  StructureVerdict verdict;
  // The file's data in file order when it is Whole: one run when it lies in
  // one piece, more when it was pieced together. Empty otherwise.
  std::vector<SectorRun> runs;
  std::uint64_t candidates = 0;  // continuations tried
  bool outOfBudget = false;      // the bytes or candidates allowed ran out

  bool Pieced() const { return runs.size() > 1; }
};

// Pieces a fragmented find together: its structure check follows its bytes
// from its start sector; where they break, the cluster boundaries in the
// stretch where the break can lie are tried as fragment points, the latest
// first, and the clusters after each that no other file holds as the next
// fragment's start, nearest first, each first over a cluster and then to the
// end; then the fragment after that, up to a few. Every read goes through
// bytes and stops at the budget; a raised stop ends the search.
class GapSearch {
 public:
  GapSearch(FileBytes& bytes, const ClusterGeometry& geometry, const SectorSet& taken,
            std::uint64_t volumeSectors, const std::atomic<bool>* stop = nullptr,
            GapSearchLimits limits = {});

  // limit: the largest the file can be. budget: the bytes it may read.
  Piecing Search(std::string_view type, std::uint64_t startSector, std::uint64_t limit,
                 std::uint64_t budget);

 private:
  struct Found {
    std::vector<SectorRun> runs;
    std::uint64_t end = 0;
  };
  // pieces ends in an open run; the check broke over it with verdict.
  bool Extend(std::vector<SectorRun>& pieces, std::uint64_t openAt, const StructureVerdict& verdict,
              int depth, Found& found);
  // The candidates for the fragment after boundary, nearest first.
  bool TryFragmentPoint(std::vector<SectorRun>& pieces, std::uint64_t openAt,
                        std::uint64_t boundary, int depth, Found& found);
  bool TryContinuation(std::vector<SectorRun>& pieces, std::uint64_t openAt,
                       std::uint64_t fragmentSector, std::uint64_t candidate, int depth,
                       Found& found);
  bool OutOfBudget() const;
  // Whether the volume sector holds nothing but zeros (false when unread).
  bool ZeroSector(std::uint64_t sector);
  // The first cluster boundary in [first, last] where a sector of zeros
  // starts; 0 when none.
  std::uint64_t ZerosStart(std::uint64_t first, std::uint64_t last);
  // Whether a cluster starts at a file offset in [good, bad] of the run that
  // starts at volume sector runFirst and file offset runAt.
  bool BoundaryIn(std::uint64_t runFirst, std::uint64_t runAt, std::uint64_t good,
                  std::uint64_t bad) const;

  FileBytes& bytes_;
  const ClusterGeometry& geometry_;
  const SectorSet& taken_;
  std::uint64_t volumeSectors_;
  const std::atomic<bool>* stop_;
  GapSearchLimits limits_;
  StructureCheck* check_ = nullptr;
  std::uint64_t limit_ = 0;
  std::uint64_t candidates_ = 0;
};

}  // namespace brindlewick
