/*
 * Drives ScanPace with a fake clock through scripted passes and checks the recent speed and the
 * time left it reports. It then checks the one-line text that DescribePace builds from a
 * ScanPaceReport. Each PaceCase is replayed as running byte totals sampled every quarter second.
 * The expected values show that the speed comes from a recent window of about 30 s, not from the
 * whole pass. The text test fixes a drive of 2097152 sectors and varies the position, files found,
 * elapsed time, speed and time left.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "carving/ScanPace.h"
#include "carving/ScanPaceText.h"
#include "support/FakeClock.h"

namespace brindlewick {
namespace {

using std::chrono::seconds;

// A stretch of a pass read at one speed; 0 is a stall.
struct Stretch {
  int seconds;
  double bytesPerSecond;
};

// The expected results of one pass; an empty optional means ScanPace must report no value at all.
struct PaceCase {
  const char* name;
  std::uint64_t totalBytes;
  std::vector<Stretch> stretches;
  std::optional<double> bytesPerSecond;    // within 1 %
  std::optional<double> remainingSeconds;  // within 1 s
};

void PrintTo(const PaceCase& c, std::ostream* out) { *out << c.name; }

class ScanPaceTest : public ::testing::TestWithParam<PaceCase> {};

// Samples four times a second, as the scan does many times a second.
TEST_P(ScanPaceTest, TellsTheRecentSpeedAndTheTimeLeft) {
  const PaceCase& c = GetParam();
  test::FakeClock clock;
  ScanPace pace(c.totalBytes, clock.now);
  double done = 0;
  // The zero sample at the start time is the base that the first stretch is measured from.
  pace.Sample(0, clock.now);
  for (const Stretch& stretch : c.stretches) {
    for (int quarter = 0; quarter < stretch.seconds * 4; ++quarter) {
      clock.Advance(0.25);
      // done stays a double so that quarter-second shares are not cut at each step; only the total
      // passed to Sample is truncated, and Sample always gets a running total, never a delta.
      done += stretch.bytesPerSecond / 4;
      pace.Sample(static_cast<std::uint64_t>(done), clock.now);
    }
  }
  EXPECT_EQ(pace.Elapsed(), clock.now - PaceClock::time_point{});
  if (c.bytesPerSecond) {
    ASSERT_TRUE(pace.BytesPerSecond());
    // The tolerance is a hundredth of the expected speed plus one, so the case that expects 0
    // still allows 1 byte/s instead of demanding an exact zero.
    EXPECT_NEAR(*pace.BytesPerSecond(), *c.bytesPerSecond, *c.bytesPerSecond / 100 + 1);
  } else {
    EXPECT_FALSE(pace.BytesPerSecond());
  }
  const auto remaining = pace.Remaining();
  if (c.remainingSeconds) {
    ASSERT_TRUE(remaining);
    EXPECT_NEAR(std::chrono::duration<double>(*remaining).count(), *c.remainingSeconds, 1.0);
  } else {
    EXPECT_FALSE(remaining);
  }
}

// Worked numbers, using the 30 s window the expected speeds imply. Steady reads 1.2e9 of 2e9 in 60
// s, so 0.8e9 at 20e6 takes 40 s. In the stall the last 30 s hold 20 s at 20e6 and 10 s at 0, and
// 400e6 / 30 = 13.333e6. In the burst they hold 29 s at 20e6 and one second at 400e6, so 980e6 /
// 30 = 32.667e6, and the 2.4e9 left takes 73.5 s. Past the size told, 1.4e9 of 1.2e9 is read, and
// the time left stays 0 rather than going negative.
INSTANTIATE_TEST_SUITE_P(
    Passes, ScanPaceTest,
    ::testing::Values(
        PaceCase{"nothing read yet", 1'000'000'000, {}, std::nullopt, std::nullopt},
        // A speed from the first second on, a time left only after a few.
        PaceCase{"the first seconds", 1'000'000'000, {{3, 20e6}}, 20e6, std::nullopt},
        PaceCase{"steady", 2'000'000'000, {{60, 20e6}}, 20e6, 40},
        // The whole pass's average would say 200 s.
        PaceCase{"slower at a worn area", 4'000'000'000, {{60, 20e6}, {60, 5e6}}, 5e6, 500},
        // A read that hung for 10 s weighs a third of the window: 140 s become 210.
        PaceCase{"a stall", 4'000'000'000, {{60, 20e6}, {10, 0}}, 13.333e6, 210},
        PaceCase{"nothing moved for the whole window",
                 4'000'000'000,
                 {{60, 20e6}, {40, 0}},
                 0,
                 std::nullopt},
        // A second at 400 MB/s: 73 s, not the 6 s that second alone would say.
        PaceCase{"a burst", 4'000'000'000, {{60, 20e6}, {1, 400e6}}, 32.667e6, 73.5},
        PaceCase{"after a burst", 4'000'000'000, {{60, 20e6}, {1, 400e6}, {40, 20e6}}, 20e6, 80},
        PaceCase{"the end", 1'200'000'000, {{60, 20e6}}, 20e6, 0},
        PaceCase{"past the size told", 1'200'000'000, {{70, 20e6}}, 20e6, 0}),
    [](const auto& paramInfo) {
      // Test names may only hold letters, digits and underscores, so "a stall" becomes "a_stall".
      std::string name = paramInfo.param.name;
      // The cast to unsigned char is needed because passing a negative char to isalnum is
      // undefined.
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

struct TextCase {
  ScanPaceReport pace;
  const char* text;
};

TEST(ScanPaceText, SaysWhatIsKnownInOneVoice) {
  const auto report = [](std::uint64_t sector, std::uint64_t found, int elapsed,
                         std::optional<double> speed, std::optional<int> left) {
    // Every report uses a drive of 2097152 sectors. The time left starts empty and is set only
    // when the case gives one, so the text must leave it out otherwise.
    ScanPaceReport pace{sector, 2097152, found, seconds(elapsed), speed, std::nullopt};
    if (left) pace.remaining = seconds(*left);
    return pace;
  };
  // 925704 / 2097152 is 44.1 %, and 2097000 is 99.99 % yet prints 99, so the percentage is cut,
  // not rounded. 65 s stays 1:05, while 72 s shows as 1:10 and 5163 s as 1:26:00. Speeds use
  // decimal units.
  const TextCase cases[] = {
      {report(0, 0, 0, std::nullopt, std::nullopt), "0 %, 0:00 elapsed, 0 files found"},
      {report(925704, 37, 51, 18.5e6, 65),
       "44 %, 18.5 MB/s, 0:51 elapsed, about 1:05 left, 37 files found"},
      {report(925704, 1, 51, 18.5e6, 72),
       "44 %, 18.5 MB/s, 0:51 elapsed, about 1:10 left, 1 file found"},
      {report(1048576, 2, 3725, 150e6, 5163),
       "50 %, 150 MB/s, 1:02:05 elapsed, about 1:26:00 left, 2 files found"},
      {report(2097000, 9, 600, 64e3, 59),
       "99 %, 64 KB/s, 10:00 elapsed, less than a minute left, 9 files found"},
      {report(2097152, 9, 600, 0.4e6, 0),
       "100 %, 0.4 MB/s, 10:00 elapsed, less than a minute left, 9 files found"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(DescribePace(c.pace), c.text);
}

}  // namespace
}  // namespace brindlewick
