#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace brindlewick {

// Decides when a report of a job's progress goes to the screen: the first at
// once, then at most one an interval, and the last one held back when the
// job ends. A job reports far more often than a screen can show.
class ReportPacer {
 public:
  using Clock = std::chrono::steady_clock;
  using TimeSource = std::function<Clock::time_point()>;

  // The interval is counted on clock, the steady clock when empty.
  explicit ReportPacer(Clock::duration interval, TimeSource clock = {})
      : interval_(interval), clock_(std::move(clock)) {}

  // Whether a report made now goes on: the first does, later ones once the
  // interval has passed since the last that went.
  bool Due();

 private:
  Clock::duration interval_;
  TimeSource clock_;
  std::optional<Clock::time_point> last_;
};

// A ReportPacer that keeps the report it held back, so that the end can pass
// on the job's last state however soon after the one before it came.
template <typename Report>
class ProgressThrottle {
 public:
  explicit ProgressThrottle(ReportPacer::Clock::duration interval,
                            ReportPacer::TimeSource clock = {})
      : pacer_(interval, std::move(clock)) {}

  // The report to pass on now, or nothing when it is held back.
  std::optional<Report> Offer(Report report) {
    if (!pacer_.Due()) {
      held_ = std::move(report);
      return std::nullopt;
    }
    held_.reset();
    return report;
  }
  // The last report offered, if it was held back; asked once, at the end.
  std::optional<Report> TakeHeld() { return std::exchange(held_, std::nullopt); }

 private:
  ReportPacer pacer_;
  std::optional<Report> held_;
};

}  // namespace brindlewick
