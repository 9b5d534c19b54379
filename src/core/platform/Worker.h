#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace brindlewick {

// One background job at a time on a thread of its own: a scan, a thumbnail
// build, a saving run. A stop asked for at any moment after Start reaches the
// job, also one asked before its thread has begun to run it. The job counts
// as running until the thread has returned from it: only the job's own thread
// says it has ended, so "not running" means the volume is no longer read.
// Start, RequestStop and Wait belong to the thread that owns the worker; the
// flag and IsRunning may be read anywhere.
class Worker {
 public:
  // The job polls the stop flag (StopFlag(), the flag the core's loops take)
  // or the token; both are raised together.
  using Job = std::function<void(std::stop_token stop)>;

  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // Asks a running job to stop and waits for it.
  ~Worker();

  // Waits for the job before (it is not asked to stop), then runs job on a new
  // thread; ended, if given, is called on that thread once the job counts as
  // ended, so whoever it wakes finds IsRunning false. Returns why no thread
  // could be made, or nothing.
  std::optional<std::string> Start(Job job, std::function<void()> ended = {});
  // Returns at once; the job sees it at its next poll.
  void RequestStop();
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }
  // Waits for the job's thread, if there is one.
  void Wait();
  void StopAndWait();
  // From Start until the job has returned on its thread.
  bool IsRunning() const;
  // Lowered only by Start, when no job runs.
  const std::atomic<bool>& StopFlag() const { return stop_; }

 private:
  // One per job, so that the flag its thread sets last is written by that
  // thread alone.
  struct Run {
    std::atomic<bool> ended{false};
    std::jthread thread;
  };

  std::atomic<bool> stop_{false};
  std::unique_ptr<Run> run_;
};

}  // namespace brindlewick
