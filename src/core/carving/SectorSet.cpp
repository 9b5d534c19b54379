/*
 * Collects sector spans in a vector and merges them cheaply while they arrive in order. After
 * Seal, look-ups use binary search over sorted, disjoint [first, end) spans.
 */
#include "carving/SectorSet.h"

#include <algorithm>

namespace brindlewick {

void SectorSet::Add(std::uint64_t first, std::uint64_t count) {
  if (count == 0) return;
  // The end saturates at UINT64_MAX instead of wrapping.
  const std::uint64_t end = first > UINT64_MAX - count ? UINT64_MAX : first + count;
  // Spans added in order that touch are kept as one.
  if (!spans_.empty() && first >= spans_.back().first && first <= spans_.back().second) {
    // [10, 20) followed by Add(20, 5) becomes [10, 25).
    spans_.back().second = std::max(spans_.back().second, end);
    return;
  }
  spans_.emplace_back(first, end);
}

void SectorSet::Seal() {
  std::sort(spans_.begin(), spans_.end());
  std::size_t kept = 0;
  for (const auto& span : spans_) {
    // Once sorted by start, a span that begins at or before the kept end overlaps or touches it
    // and is folded in.
    if (kept > 0 && span.first <= spans_[kept - 1].second) {
      spans_[kept - 1].second = std::max(spans_[kept - 1].second, span.second);
    } else {
      spans_[kept++] = span;
    }
  }
  spans_.resize(kept);
  spans_.shrink_to_fit();
}

bool SectorSet::Contains(std::uint64_t sector) const { return NextFree(sector) != sector; }

std::uint64_t SectorSet::NextFree(std::uint64_t sector) const {
  auto after = std::upper_bound(spans_.begin(), spans_.end(), sector,
                                [](std::uint64_t s, const auto& span) { return s < span.first; });
  // upper_bound finds the first span starting after the sector; only the span before it can hold
  // the sector.
  if (after == spans_.begin()) return sector;
  const auto& span = *std::prev(after);
  // With the span [10, 20), NextFree(15) is 20 and NextFree(20) is 20.
  return sector < span.second ? span.second : sector;
}

std::uint64_t SectorSet::NextTaken(std::uint64_t sector) const {
  if (Contains(sector)) return sector;
  const auto after =
      std::upper_bound(spans_.begin(), spans_.end(), sector,
                       [](std::uint64_t s, const auto& span) { return s < span.first; });
  // The sector is free here, so the next taken sector is the start of the first span after it.
  return after == spans_.end() ? UINT64_MAX : after->first;
}

}  // namespace brindlewick
