/*
 * Keeps unreadable sectors as disjoint half-open runs in a map from each run's first sector to the
 * sector after it, joining runs when they come to touch, all under a mutex. empty_ lets lookups
 * skip the lock until the first run is added. UnreadableSectorsByMedium hands out one shared map
 * per medium name.
 */
#include "platform/UnreadableSectors.h"

#include <iterator>

namespace brindlewick {

void UnreadableSectors::Add(std::uint64_t sector) {
  // This sector is left out because its run's end, sector + 1, would wrap to 0.
  if (sector == UINT64_MAX) return;
  const std::lock_guard hold(lock_);
  auto next = runs_.upper_bound(sector);
  if (next != runs_.begin()) {
    const auto before = std::prev(next);
    if (sector < before->second) return;  // known already
    // Grows the run that ends here, and joins it with the next run if the two now touch. Runs
    // [10,12) and [13,15), with 12 added, become [10,15).
    if (sector == before->second) {
      before->second = sector + 1;
      if (next != runs_.end() && next->first == before->second) {
        before->second = next->second;
        runs_.erase(next);
      }
      return;
    }
  }
  if (next != runs_.end() && next->first == sector + 1) {
    const std::uint64_t end = next->second;
    runs_.erase(next);
    runs_.emplace(sector, end);
    return;
  }
  // The cap only refuses new runs; a sector that grows or joins an existing run is still kept.
  if (runs_.size() >= kMaxRuns) return;
  runs_.emplace(sector, sector + 1);
  empty_.store(false, std::memory_order_release);
}

bool UnreadableSectors::Holds(std::uint64_t sector) const {
  const auto next = NextFrom(sector);
  return next && *next == sector;
}

std::optional<std::uint64_t> UnreadableSectors::NextFrom(std::uint64_t sector) const {
  if (empty_.load(std::memory_order_acquire)) return std::nullopt;
  const std::lock_guard hold(lock_);
  auto next = runs_.upper_bound(sector);
  if (next != runs_.begin() && sector < std::prev(next)->second) return sector;
  if (next == runs_.end()) return std::nullopt;
  return next->first;
}

std::uint64_t UnreadableSectors::Count() const {
  const std::lock_guard hold(lock_);
  std::uint64_t count = 0;
  for (const auto& [first, end] : runs_) count += end - first;
  return count;
}

std::shared_ptr<UnreadableSectors> UnreadableSectorsByMedium::For(const std::string& medium) {
  const std::lock_guard hold(lock_);
  if (!sectors_ || medium != medium_) {
    medium_ = medium;
    sectors_ = std::make_shared<UnreadableSectors>();
  }
  return sectors_;
}

}  // namespace brindlewick
