#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace brindlewick {

using PaceClock = std::chrono::steady_clock;
// Where a scan takes its time from; the steady clock unless a test gives one.
using PaceTimeSource = std::function<PaceClock::time_point()>;

// How fast a pass over a volume goes and how long it still has to go.
// Fed how many bytes are done at which time, as often as wanted. The speed
// is that of the recent past: a card that slows down at a worn area is told
// within half a minute, and a moment of speed or a stall moves the estimate
// only as much as it weighs in that half minute.
class ScanPace {
 public:
  // Averaged over this much of the recent past.
  static constexpr PaceClock::duration kWindow = std::chrono::seconds(30);
  // No time left is told before the pass has read this long.
  static constexpr PaceClock::duration kSettling = std::chrono::seconds(5);

  ScanPace(std::uint64_t totalBytes, PaceClock::time_point start);

  // Bytes done at now; neither goes back.
  void Sample(std::uint64_t bytesDone, PaceClock::time_point now);

  // Since the start, up to the last sample.
  PaceClock::duration Elapsed() const { return latest_.time - start_; }
  // The recent speed; none before a second of reading has been seen.
  std::optional<double> BytesPerSecond() const;
  // The bytes left at the recent speed; none until the pass has read for a
  // few seconds, or while nothing moved in the whole window.
  std::optional<PaceClock::duration> Remaining() const;

 private:
  struct Point {
    std::uint64_t bytes = 0;
    PaceClock::time_point time;
  };

  std::uint64_t totalBytes_;
  PaceClock::time_point start_;
  Point latest_;
  std::optional<PaceClock::time_point> firstSample_;
  // One point a second at most, the oldest the last one at or before the
  // window's start.
  std::deque<Point> window_;
};

}  // namespace brindlewick
