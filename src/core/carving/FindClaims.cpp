/*
 * Keeps running bounds from the finds the deep check has walked and answers whether a later sector
 * falls inside them. Add raises the shared covered bound for every find, and one of two per-type
 * bounds: the declared end when the walk found an end, or how far the walk reached when it did
 * not.
 */
#include "carving/FindClaims.h"

#include <algorithm>

#include "carving/FileTypes.h"

namespace brindlewick {

namespace {

// Rounds up, so a single byte past a whole sector counts one more sector.
std::uint64_t SectorsOf(std::uint64_t bytes) {
  return bytes / kSectorSize + (bytes % kSectorSize != 0);
}

}  // namespace

bool FindClaims::HoldsWeakStart(std::string_view type, std::uint64_t sector) const {
  // Any one container type whose declared end lies past sector and that may hold this kind of data
  // is enough.
  for (const auto& [container, until] : declaredUntil_) {
    if (sector < until && MayHoldWeakStart(container, type)) return true;
  }
  return false;
}

bool FindClaims::Walked(std::string_view type, std::uint64_t sector) const {
  const auto at = walkedUntil_.find(type);
  return at != walkedUntil_.end() && sector < at->second;
}

void FindClaims::Add(std::string_view type, std::uint64_t sector, const FileEnd& end) {
  // Even a find with nothing checked covers its own first sector.
  coveredUntil_ =
      std::max(coveredUntil_, sector + std::max<std::uint64_t>(1, SectorsOf(end.checked)));
  if (end.end) {
    // Only the largest end per type is kept, so a claim never shrinks.
    std::uint64_t& until = declaredUntil_.try_emplace(std::string(type), 0).first->second;
    until = std::max(until, sector + SectorsOf(*end.end));
    return;
  }
  auto [at, added] = walkedUntil_.try_emplace(std::string(type), 0);
  at->second = std::max(at->second, sector + SectorsOf(std::max(end.checked, end.reach)));
}

}  // namespace brindlewick
