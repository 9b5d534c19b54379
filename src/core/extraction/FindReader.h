#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "carving/FoundFileRegister.h"
#include "extraction/VolumeHandle.h"

namespace brindlewick {

// Reads a find's bytes at any offset straight from its volume, as Extract
// would copy them (its runs in order, as far as its copy length), for readers
// that seek about a file (FFmpeg's demuxers) where a copy would be a waste:
// an MP4's index may lie at the end of a long video, and its first frame at
// the start. Reads go through a window of whole sectors, so that bytes near
// the last ones asked for are not read from the card again; unreadable
// sectors read as zeros. It reads through the volume handle of its run (an
// extractor's), which it opens unless it is open.
class FindReader {
 public:
  FindReader(VolumeHandle& volume, FoundFile file, const std::atomic<bool>* stop = nullptr);

  // Opens the volume; false when it cannot be opened.
  bool Open();
  std::uint64_t Length() const { return length_; }
  // Copies up to out.size() bytes from offset and says how many (0 past the
  // end); nothing once the stop flag is raised or the volume is not open.
  std::optional<std::size_t> Read(std::uint64_t offset, std::span<std::uint8_t> out);
  // Bytes read from the volume so far.
  std::uint64_t BytesLoaded() const { return loaded_; }

 private:
  bool Load(std::uint64_t firstSector);

  VolumeHandle& volume_;
  FoundFile file_;
  const std::atomic<bool>* stop_;
  bool open_ = false;
  std::uint64_t length_ = 0;
  std::vector<std::uint8_t> window_;
  std::uint64_t windowFirst_ = 0;  // the find's sector at the window's start
  std::uint64_t windowSectors_ = 0;
  std::uint64_t loaded_ = 0;
};

}  // namespace brindlewick
