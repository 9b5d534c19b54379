#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brindlewick {

// Where a structure check can go on from, with what it needs there (the
// containers it is in, the kind of frame it chains), in rising offsets. The
// newest points are all kept; older ones are thinned out as more come, so a
// walk keeps a bounded few whatever the file's length, and a resume from an
// older fragment point starts a little earlier than it could.
template <typename State>
class ResumePoints {
 public:
  struct Point {
    std::uint64_t offset = 0;
    State state{};
  };

  void Clear() { points_.clear(); }

  // A walk resumes at offset over other bytes: what it saw after is gone.
  void DropAfter(std::uint64_t offset) {
    points_.erase(std::upper_bound(points_.begin(), points_.end(), offset,
                                   [](std::uint64_t o, const Point& p) { return o < p.offset; }),
                  points_.end());
  }

  void Add(std::uint64_t offset, const State& state) {
    if (!points_.empty() && points_.back().offset >= offset) return;
    if (points_.size() == kMost) Thin();
    points_.push_back({offset, state});
  }

  // The last point at or before offset; null when there is none.
  const Point* AtOrBefore(std::uint64_t offset) const {
    auto after = std::upper_bound(points_.begin(), points_.end(), offset,
                                  [](std::uint64_t o, const Point& p) { return o < p.offset; });
    return after == points_.begin() ? nullptr : &*std::prev(after);
  }

 private:
  static constexpr std::size_t kMost = 256;
  static constexpr std::size_t kNewest = 64;

  // Every other one of the older points goes.
  void Thin() {
    std::size_t kept = 0;
    const std::size_t older = points_.size() - kNewest;
    for (std::size_t i = 0; i < points_.size(); ++i) {
      if (i < older && i % 2 == 1) continue;
      points_[kept++] = points_[i];
    }
    points_.resize(kept);
  }

  std::vector<Point> points_;
};

}  // namespace brindlewick
