#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "carving/FileBytes.h"

namespace brindlewick {

// What a movie's box of boxes (moov) says of its video: where each sample of
// its first AVC or HEVC track lies in the file, by offset from its first byte.
// Only such samples can be told from other bytes: each is a chain of NAL
// units, each behind its length.
struct MovieIndex {
  struct Sample {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
  };
  std::vector<Sample> samples;  // by rising offset
  int lengthSize = 4;           // bytes of each NAL unit's length: 1, 2 or 4
  bool hevc = false;            // two-byte NAL headers
};

// A movie holds this many video samples at most (about 4 hours at 60 frames a
// second); a table that says more is not taken.
inline constexpr std::size_t kMostMovieSamples = std::size_t{1} << 20;
// A movie box larger than this is not read.
inline constexpr std::uint64_t kLargestMovieBox = std::uint64_t{64} << 20;

// Reads the movie box whose content lies in [at, end): its tracks' media
// boxes, down to the sample table of the first video track whose samples are
// AVC or HEVC (sample entry, chunk offsets 32 or 64 bits, sample sizes,
// samples to chunks). Empty when there is none, or what it says does not
// hold. Every count is bounded by the bytes its box holds.
std::optional<MovieIndex> ReadMovieIndex(FileBytes& bytes, std::uint64_t at, std::uint64_t end);

// How the samples of a movie held over a file's bytes.
struct SampleWalk {
  enum class Kind {
    Held,        // every sample from the first asked for held
    Until,       // held up to a sample that starts at or past until
    Broken,      // sample `sample` broke: the bytes before good held, those at bad did not
    Unreadable,  // a read failed (an unreadable sector, the stop, the load ceiling)
  };
  Kind kind = Kind::Held;
  std::size_t sample = 0;  // Broken: the sample that broke; Until: the next one
  std::uint64_t good = 0;  // the end of the last bytes that held
  std::uint64_t bad = 0;   // the end of the bytes where it broke
};

// Follows the samples from index first on: each a chain of lengths that sum
// to its size, each unit with a header a coder writes (forbidden bit clear, a
// type in use). Stops at the first sample that starts at or past until once
// one length at or past from has held. Reads a few bytes a unit.
SampleWalk WalkSamples(FileBytes& bytes, const MovieIndex& index, std::size_t first,
                       std::uint64_t from, std::uint64_t until);

}  // namespace brindlewick
