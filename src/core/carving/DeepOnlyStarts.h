#pragma once

#include <cstdint>

namespace brindlewick {

// Sector starts that a scan without the deep check saw but could not take:
// only the deep check's tests accept them.
struct DeepOnlyStarts {
  std::uint64_t cameraJpegs = 0;  // Exif JPEGs (FF D8 FF E1)
  std::uint64_t taggedMp3s = 0;   // MP3s that open with an ID3v2 tag
  std::uint64_t isoVideos = 0;    // MP4, 3GP and other ISO base media files
  std::uint64_t Total() const { return cameraJpegs + taggedMp3s + isoVideos; }
};

}  // namespace brindlewick
