#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "carving/FileBytes.h"
#include "carving/StructureCheck.h"
#include "carving/formats/MovieIndex.h"

namespace brindlewick {

// A movie whose sample table is known, and what its last fragment must hold.
struct MovieShape {
  const MovieIndex* index = nullptr;
  std::uint64_t end = 0;  // the file's length
  // A movie box found past the file's first fragment (a camera writes it
  // last): the volume byte where the file's first byte would lie if the
  // fragment that holds the box went back to it, and the box's offset and
  // size in the file. The last fragment lies there.
  std::optional<std::uint64_t> lastBase;
  std::uint64_t boxAt = 0;
  std::uint64_t boxSize = 0;
};

// Pieces a movie together by its samples: where the samples stop holding
// over the fragment so far, each cluster boundary where the break can lie is
// tried as the fragment point, the latest first, and after it the last
// fragment where the movie box lies, then the clusters no other file holds,
// nearest first, each first over a cluster of samples; then the fragment
// after that, up to a few. A fragment point is taken only where the samples
// tell it from every other boundary the break may lie at.
class MoviePieces {
 public:
  MoviePieces(FileBytes& bytes, const FragmentSpace& space, const MovieShape& shape);

  // The file's runs, in file order, when every sample holds over them.
  std::optional<std::vector<SectorRun>> Piece();
  std::uint64_t Candidates() const { return candidates_; }

 private:
  // Follows the samples from index first over runs (the last one open), and
  // the movie box where the last fragment must hold it.
  SampleWalk Follow(const std::vector<SectorRun>& runs, std::size_t first, std::uint64_t from,
                    std::uint64_t until);
  bool Extend(std::vector<SectorRun>& pieces, std::uint64_t openAt, const SampleWalk& walk,
              int depth);
  // The fragment points where the open piece (at file offset openAt) can end
  // for the break of walk: the latest first.
  std::vector<std::uint64_t> FragmentPoints(const std::vector<SectorRun>& pieces,
                                            std::uint64_t openAt, const SampleWalk& walk) const;
  // Of the fragment points, the one where the next fragment, lying where
  // base + its file offset says, makes the samples hold: to the end for the
  // last fragment, over a cluster for another. Where several do, the units'
  // bytes between the break's good and bad must tell them apart.
  struct Choice {
    enum Kind { None, One, Many } kind = None;
    std::vector<SectorRun> runs;  // One: the pieces with the next one open
    std::uint64_t at = 0;         // One: the fragment point
  };
  Choice Choose(const std::vector<SectorRun>& pieces, std::uint64_t openAt, const SampleWalk& walk,
                const std::vector<std::uint64_t>& points, std::uint64_t base, bool last);
  // Closes the last run at the file's end.
  bool Finish(std::vector<SectorRun> runs);
  // Whether the bytes of the video's units in [from, to) over runs are such
  // as a coder writes (from a cluster boundary).
  bool UnitsHold(const std::vector<SectorRun>& runs, std::uint64_t from, std::uint64_t to);
  bool OutOfBudget() const;
  // The first sample that ends past point, at most broken (the one that broke).
  std::size_t SampleAt(std::uint64_t point, std::size_t broken) const;

  FileBytes& bytes_;
  const FragmentSpace& space_;
  const MovieShape& shape_;
  std::uint64_t candidates_ = 0;
  std::vector<SectorRun> found_;
};

}  // namespace brindlewick
