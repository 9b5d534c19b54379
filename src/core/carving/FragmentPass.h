#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "carving/EndWalk.h"
#include "carving/FileBytes.h"
#include "carving/FoundFileRegister.h"
#include "carving/FragmentVerdict.h"
#include "carving/SectorSet.h"
#include "carving/StructureCheck.h"
#include "volume/ClusterGeometry.h"

namespace brindlewick {

// A find the deep check walked, and what its walk over its bytes in one run learnt.
struct WalkedFind {
  std::size_t index = 0;  // in the register
  FileEnd end;
};

// Whether the walk of a find in one run leaves room for a fragment point:
// its structure broke, or between what it checked and its declared end lies
// a cluster boundary. Reads nothing.
bool MayBeFragmented(const FileEnd& end, std::uint64_t startSector,
                     const ClusterGeometry& geometry);

// The scan's pass after its sector loop: each walked find that may be
// fragmented (and has a check, and is no live file of the file system) is
// checked, and where it breaks pieced together (GapSearch). A deleted file
// the file system still names keeps its runs when its structure holds over
// them. Reads at most budget bytes through bytes, whose stop flag ends it.
class FragmentPass {
 public:
  FragmentPass(FileBytes& bytes, const ClusterGeometry& geometry, const SectorSet& taken,
               std::uint64_t volumeBytes, const std::atomic<bool>* stop = nullptr);

  // progress(n, m): the nth of the m finds to check is next.
  std::vector<FragmentVerdict> Run(FoundFileRegister& found, std::span<const WalkedFind> walked,
                                   std::uint64_t budget,
                                   const std::function<void(std::size_t, std::size_t)>& progress);

 private:
  FragmentVerdict Piece(FoundFile& file, std::size_t index, std::uint64_t budget);

  FileBytes& bytes_;
  const ClusterGeometry& geometry_;
  const SectorSet& taken_;
  std::uint64_t volumeBytes_;
  const std::atomic<bool>* stop_;
};

}  // namespace brindlewick
