/*
 * Keeps one buffer of volume sectors beginning at start_. Block places each scan block in it,
 * ReadOn extends it forward, and Reread retries after a failed block read. Held hands out spans of
 * the held sectors, reading on up to kReachSectors past the block. A short read sets stoppedAt_,
 * which halts further reading until Reread or a restarting Block clears it. unreadable_ marks
 * sectors that Held stops before.
 */
#include "carving/ReadAhead.h"

#include <algorithm>
#include <cstring>

namespace brindlewick {

void ReadAhead::ReadOn(std::uint64_t end) {
  if (stoppedAt_ || end <= HeldEnd()) return;
  const std::uint64_t from = HeldEnd();
  const auto wanted = static_cast<std::uint32_t>(end - from);
  const std::uint32_t got =
      reader_.ReadSectors(from, wanted, std::span(At(from), std::size_t{wanted} * kSectorSize));
  held_ += got;
  // Every later ReadOn returns early until this is cleared.
  if (got < wanted) stoppedAt_ = from + got;
}

std::span<std::uint8_t> ReadAhead::Block(std::uint64_t first, std::uint32_t count,
                                         std::uint32_t& read) {
  count = std::min<std::uint32_t>(count, kBlockSectors);
  if (!buffer_)
    buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kCapacitySectors * kSectorSize);
  ++generation_;
  if (first < start_ || first >= HeldEnd()) {
    // Nothing held from first on: the block starts the buffer anew.
    start_ = first;
    held_ = 0;
    if (stoppedAt_ && *stoppedAt_ < first) stoppedAt_.reset();
    unreadable_.clear();
  } else if (first - start_ + kReachSectors + kBlockSectors > kCapacitySectors) {
    const std::uint64_t keep = HeldEnd() - first;
    std::memmove(buffer_.get(), At(first), keep * kSectorSize);
    start_ = first;
    held_ = keep;
  }
  std::erase_if(unreadable_, [&](std::uint64_t s) { return s < first; });
  blockFirst_ = first;
  ReadOn(first + count);
  // The span always covers count sectors, but only the first read of them hold data.
  read = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, HeldEnd() - first));
  return {At(first), std::size_t{count} * kSectorSize};
}

bool ReadAhead::Reread(std::uint64_t sector, std::uint64_t end, std::uint64_t& heldUntil) {
  const bool read = reader_.ReadSector(sector, std::span(At(sector), kSectorSize));
  if (!read) unreadable_.push_back(sector);
  const auto rest = static_cast<std::uint32_t>(end - sector - 1);
  const std::uint32_t got = reader_.ReadSectors(
      sector + 1, rest, std::span(At(sector + 1), std::size_t{rest} * kSectorSize));
  held_ = sector + 1 + got - start_;
  stoppedAt_.reset();
  if (got < rest) stoppedAt_ = sector + 1 + got;
  heldUntil = sector + 1 + got;
  return read;
}

HeldSectors ReadAhead::Held(std::uint64_t sector, bool mayRead) {
  HeldSectors held;
  if (!buffer_ || sector < start_ || sector >= blockFirst_ + kReachSectors) return held;
  if (sector >= HeldEnd()) {
    if (stoppedAt_ || !mayRead) {
      held.unreadable = stoppedAt_ && sector == *stoppedAt_;
      return held;
    }
    const std::uint64_t before = HeldEnd();
    // Reads at least a chunk beyond what is held, capped at reach. With before 1000, sector 1003
    // and blockFirst_ 0, end = min(32768, max(1004, 1512)) = 1512.
    const std::uint64_t end =
        std::min(blockFirst_ + kReachSectors, std::max(sector + 1, before + kChunkSectors));
    ReadOn(end);
    held.loaded = (HeldEnd() - before) * kSectorSize;
    if (sector >= HeldEnd()) {
      held.unreadable = stoppedAt_ && sector == *stoppedAt_;
      return held;
    }
  }
  // lower_bound relies on unreadable_ rising.
  const auto bad = std::lower_bound(unreadable_.begin(), unreadable_.end(), sector);
  if (bad != unreadable_.end() && *bad == sector) {
    held.unreadable = true;
    return held;
  }
  // The span stops before the next unreadable sector.
  const std::uint64_t end = bad != unreadable_.end() ? *bad : HeldEnd();
  held.bytes = {At(sector), (end - sector) * kSectorSize};
  return held;
}

}  // namespace brindlewick
