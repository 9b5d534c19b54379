#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/Volume.h"

namespace brindlewick {

// Sectors of a volume kept in a file of their own while they are at hand, so
// that reading them again later does not go back to the volume: a card reader
// is slow, and a failing card wears with each read. Each sector is kept once.
// A sector that cannot be read is not kept. Keeping ends for good at the first
// write that fails, and before the file's disk has less room left than what
// is kept: whatever is kept must still fit once more where it is copied out.
// One thread keeps; any may read meanwhile.
class SectorSpool {
 public:
  // file: open for reading and writing, and seen by no one else (unlinked,
  // so that it goes however the program ends).
  explicit SectorSpool(FileDescriptor file);

  // Keeps the sectors [first, first + count) not kept yet, read from volume.
  void Keep(Volume& volume, std::uint64_t first, std::uint64_t count);
  // Copies into out what is kept of the bytes from offset on, as far as they
  // are kept in one stretch; 0 when the byte at offset is not kept.
  std::size_t Read(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // The offset of the first kept byte after offset; UINT64_MAX when none.
  std::uint64_t NextKept(std::uint64_t offset) const;

  std::uint64_t KeptBytes() const {
    const std::shared_lock lock(mutex_);
    return end_;
  }
  bool Ended() const { return ended_; }

 private:
  struct Extent {
    std::uint64_t count = 0;  // sectors
    std::uint64_t at = 0;     // where in the file
  };
  // Keeps sectors [first, end), none of them kept yet.
  void KeepGap(Volume& volume, std::uint64_t first, std::uint64_t end);
  bool Write(std::span<const std::uint8_t> bytes);
  // Whether bytes more can be kept and still copied out once more.
  bool Room(std::uint64_t bytes);

  FileDescriptor file_;
  mutable std::shared_mutex mutex_;  // over kept_ and end_, which the keeping thread alone changes
  std::map<std::uint64_t, Extent> kept_;  // by first sector; disjoint
  std::uint64_t end_ = 0;                 // the file's size
  std::atomic<bool> ended_ = false;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace brindlewick
