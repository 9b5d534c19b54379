#pragma once

#include <cstddef>
#include <string>

namespace brindlewick::test {

// A camera's MP4 clip: ftyp, media data of interleaved video and sound, the
// movie box last (or first, as phones write it) with both tracks' sample
// tables. The video track is avc1: each sample a chain of NAL units behind
// 4-byte lengths (an SEI and a slice, or the slice alone), whose payloads
// hold no three bytes a coder escapes; the sound's samples are any bytes.
// Units are about unitBytes long, their sizes varied by seed so that samples
// start anywhere in a cluster.
struct AvcMovieShape {
  int frames = 48;
  std::size_t unitBytes = 700;
  bool slicesOnly = false;  // one unit a sample
  bool movieBoxFirst = false;
  unsigned seed = 1;
};
std::string SampleAvcMovie(const AvcMovieShape& shape = {});

}  // namespace brindlewick::test
