#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "volume/SectorReader.h"

namespace brindlewick {

// What ReadAhead::Held gives a reader of a find's bytes.
struct HeldSectors {
  std::span<const std::uint8_t> bytes;  // whole sectors from the one asked for on
  bool unreadable = false;              // the sector asked for could not be read
  std::uint64_t loaded = 0;             // bytes read from the volume to give them
};

// The scan loop's sectors, held from its block on and read on ahead of it
// for the walks of its finds: what a walk reads past the block is what the
// loop takes next, so each sector is read from the volume once, not once for
// the walk, once for the check of its content and once more for the loop.
// It holds at most kReachSectors past the start of the loop's block; a find's
// bytes beyond lie elsewhere (FileBytes' own windows).
class ReadAhead {
 public:
  static constexpr std::uint64_t kReachSectors = 32768;  // 16 MiB
  static constexpr std::uint64_t kChunkSectors = 512;    // 256 KiB a read ahead at least

  explicit ReadAhead(SectorReader& reader) : reader_(reader) {}

  // The loop's next block, [first, first + count), count at most
  // kBlockSectors: its bytes, of which the first `read` sectors were read;
  // the rest is the loop's to read (Reread). first rises from call to call.
  // Every span Held gave before is void.
  static constexpr std::uint32_t kBlockSectors = 2048;
  std::span<std::uint8_t> Block(std::uint64_t first, std::uint32_t count, std::uint32_t& read);
  // After a read of the block stopped at sector: that sector alone once
  // more past the page cache, then the block's sectors after it up to end in
  // one read. False when the sector cannot be read (it reads as zeros);
  // heldUntil: the sector up to which the block now holds what was read.
  bool Reread(std::uint64_t sector, std::uint64_t end, std::uint64_t& heldUntil);

  // The sectors held from sector on, reading on to it when it lies within
  // reach of the loop's block and past what is held, up to the first
  // unreadable one. Empty bytes and not unreadable: the sector is not this
  // object's to give (before the block, out of reach, past a read that
  // stopped short). mayRead false: only what is held already.
  HeldSectors Held(std::uint64_t sector, bool mayRead = true);
  // Changes whenever the bytes Held gave may have moved.
  std::uint64_t Generation() const { return generation_; }

 private:
  std::uint64_t HeldEnd() const { return start_ + held_; }
  std::uint8_t* At(std::uint64_t sector) { return buffer_.get() + (sector - start_) * kSectorSize; }
  // Reads [HeldEnd(), end) on; a read that stops short stops every later one.
  void ReadOn(std::uint64_t end);

  static constexpr std::uint64_t kCapacitySectors = 2 * (kReachSectors + kBlockSectors);

  SectorReader& reader_;
  // Allocated at first use and touched only as far as it is filled: a scan
  // without walks uses the first block of it.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint64_t start_ = 0;  // the volume sector at the buffer's start
  std::uint64_t held_ = 0;   // sectors held from start_
  std::uint64_t blockFirst_ = 0;
  std::optional<std::uint64_t> stoppedAt_;  // where a read stopped short, not yet read again
  std::vector<std::uint64_t> unreadable_;   // held sectors the loop could not read, rising
  std::uint64_t generation_ = 0;
};

}  // namespace brindlewick
