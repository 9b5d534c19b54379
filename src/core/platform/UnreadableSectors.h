#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace brindlewick {

// The sectors of one medium that could not be read, kept for as long as the
// program reads that medium: each read of a failing card wears it and may
// take seconds, so a sector that failed is not asked of it again. Kept as
// runs of sectors, at most kMaxRuns of them; a failure past that is not kept
// (that sector is simply read again). Any thread may use it: the file-system
// index, the scan and the copies share one.
class UnreadableSectors {
 public:
  static constexpr std::size_t kMaxRuns = std::size_t{1} << 18;

  void Add(std::uint64_t sector);
  bool Holds(std::uint64_t sector) const;
  // The first unreadable sector at or after sector.
  std::optional<std::uint64_t> NextFrom(std::uint64_t sector) const;
  std::uint64_t Count() const;
  bool Empty() const { return empty_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex lock_;
  std::map<std::uint64_t, std::uint64_t> runs_;  // first sector -> the sector after the run
  // Lets every read of a healthy medium pass without taking the lock.
  std::atomic<bool> empty_{true};
};

// The map a drive's reads share: one for each medium the drive has held, so
// that another card in the same reader, or an image file written anew,
// starts with none known.
class UnreadableSectorsByMedium {
 public:
  // The map of the medium that medium names (any text that changes with it).
  std::shared_ptr<UnreadableSectors> For(const std::string& medium);

 private:
  std::mutex lock_;
  std::string medium_;
  std::shared_ptr<UnreadableSectors> sectors_;
};

}  // namespace brindlewick
