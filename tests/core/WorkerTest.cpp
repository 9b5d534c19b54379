#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "platform/Worker.h"

namespace brindlewick {
namespace {

// A stop asked for while the job's thread has not yet looked at its flag, as
// when Stop comes right after Next: the job still sees it.
TEST(WorkerTest, AStopAskedBeforeTheJobLooksIsSeen) {
  Worker worker;
  std::latch asked(1);
  bool flagSeen = false;
  bool tokenSeen = false;
  ASSERT_FALSE(worker.Start([&](std::stop_token token) {
    asked.wait();
    flagSeen = worker.StopFlag();
    tokenSeen = token.stop_requested();
  }));
  worker.RequestStop();
  asked.count_down();
  worker.Wait();
  EXPECT_TRUE(flagSeen);
  EXPECT_TRUE(tokenSeen);
}

// Running means the job's thread has not returned: after a stop was asked,
// and however late the job sees it.
TEST(WorkerTest, RunsUntilTheJobHasReturned) {
  Worker worker;
  EXPECT_FALSE(worker.IsRunning());
  std::latch release(1);
  ASSERT_FALSE(worker.Start([&](std::stop_token) { release.wait(); }));
  EXPECT_TRUE(worker.IsRunning());
  worker.RequestStop();
  EXPECT_TRUE(worker.StopRequested());
  EXPECT_TRUE(worker.IsRunning());
  release.count_down();
  worker.Wait();
  EXPECT_FALSE(worker.IsRunning());
}

// The end call comes once the job counts as ended: a window woken by it and
// waiting while IsRunning() finds the run over, and never waits for another
// event that is not coming.
TEST(WorkerTest, TheEndCallFindsTheJobEnded) {
  Worker worker;
  std::atomic<int> endedCalls = 0;
  bool runningAtTheEnd = true;
  std::latch started(1);
  ASSERT_FALSE(worker.Start([&](std::stop_token) { started.wait(); },
                            [&] {
                              runningAtTheEnd = worker.IsRunning();
                              ++endedCalls;
                            }));
  started.count_down();
  worker.Wait();
  EXPECT_EQ(endedCalls, 1);
  EXPECT_FALSE(runningAtTheEnd);
}

// The next job starts after the one before has ended, with its flag down.
TEST(WorkerTest, TheNextJobWaitsForTheOneBeforeAndStartsUnstopped) {
  Worker worker;
  std::atomic<int> running{0};
  bool overlapped = false;
  bool startedStopped = true;
  const auto job = [&](std::stop_token token) {
    overlapped |= ++running > 1;
    startedStopped = token.stop_requested();
    while (!worker.StopFlag()) std::this_thread::yield();
    --running;
  };
  ASSERT_FALSE(worker.Start(job));
  worker.RequestStop();
  ASSERT_FALSE(worker.Start([&](std::stop_token token) {
    overlapped |= ++running > 1;
    startedStopped = token.stop_requested() || worker.StopFlag();
    --running;
  }));
  worker.Wait();
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(startedStopped);
}

// A worker that goes stops its job and waits for it, so that nothing the job
// uses goes first.
TEST(WorkerTest, ItsEndStopsTheJobAndWaitsForIt) {
  std::atomic<bool> returned{false};
  {
    Worker worker;
    ASSERT_FALSE(worker.Start([&](std::stop_token token) {
      while (!token.stop_requested()) std::this_thread::yield();
      returned = true;
    }));
  }
  EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace brindlewick
