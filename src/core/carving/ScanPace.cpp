/*
 * Estimates a pass's speed from a sliding window of (bytes, time) points kept at least a second
 * apart, and its time left from that speed and the bytes still to go. Sample clamps each value so
 * neither goes back. It keeps a point only when a second has passed since the last one, then drops
 * points from the front that lie wholly before the window.
 */
#include "carving/ScanPace.h"

#include <algorithm>

namespace brindlewick {

namespace {

constexpr auto kPointSpacing = std::chrono::seconds(1);
// A near stall would give centuries, and overflow the clock's ticks.
constexpr double kLongestSeconds = 1e7;

double Seconds(PaceClock::duration span) { return std::chrono::duration<double>(span).count(); }

}  // namespace

ScanPace::ScanPace(std::uint64_t totalBytes, PaceClock::time_point start)
    : totalBytes_(totalBytes), start_(start), latest_{0, start} {}

void ScanPace::Sample(std::uint64_t bytesDone, PaceClock::time_point now) {
  latest_ = {std::max(bytesDone, latest_.bytes), std::max(now, latest_.time)};
  if (!firstSample_) {
    firstSample_ = latest_.time;
    window_.push_back(latest_);
    return;
  }
  if (latest_.time - window_.back().time < kPointSpacing) return;
  // The front is dropped only while the next point is already at or before the window's start, so
  // the oldest point kept spans the full 30 s once that much has been read.
  window_.push_back(latest_);
  while (window_.size() > 1 && window_[1].time <= latest_.time - kWindow) window_.pop_front();
}

std::optional<double> ScanPace::BytesPerSecond() const {
  if (window_.empty()) return std::nullopt;
  const Point& oldest = window_.front();
  const auto span = latest_.time - oldest.time;
  if (span < kPointSpacing) return std::nullopt;
  return static_cast<double>(latest_.bytes - oldest.bytes) / Seconds(span);
}

std::optional<PaceClock::duration> ScanPace::Remaining() const {
  if (!firstSample_ || latest_.time - *firstSample_ < kSettling) return std::nullopt;
  const std::optional<double> speed = BytesPerSecond();
  if (!speed || *speed <= 0) return std::nullopt;
  // More bytes done than the total leave 0, not a wrapped unsigned value.
  const std::uint64_t left = totalBytes_ - std::min(latest_.bytes, totalBytes_);
  // 500 MB left at 10 MB/s gives 50 s.
  const double seconds = std::min(static_cast<double>(left) / *speed, kLongestSeconds);
  return std::chrono::duration_cast<PaceClock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace brindlewick
