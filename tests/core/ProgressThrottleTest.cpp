/*
 * Drives ProgressThrottle with a 50 ms interval and a fake clock, offering reports at set gaps. It
 * checks which reports pass at once and which one TakeHeld still gives out at the end. The first
 * report passes, and a later one passes only once 50 ms have gone by since the last one passed.
 * Each report held back replaces the one held before it, and a report that passes drops whatever
 * was held, so TakeHeld then gives nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ProgressThrottle.h"
#include "support/FakeClock.h"

namespace brindlewick {
namespace {

// A report offered so many milliseconds after the one before, and whether it
// goes on at once.
struct Offered {
  double afterMs;
  std::string report;
  bool passes;
};

struct ThrottleCase {
  const char* name;
  std::vector<Offered> offers;
  std::optional<std::string> held;  // what the end passes on
};

void PrintTo(const ThrottleCase& c, std::ostream* out) { *out << c.name; }

class ProgressThrottleTest : public testing::TestWithParam<ThrottleCase> {};

TEST_P(ProgressThrottleTest, PassesTheFirstOneAnIntervalAndTheLast) {
  test::FakeClock clock;
  clock.Advance(1000);  // a clock far from its epoch, as the steady clock is
  ProgressThrottle<std::string> throttle(std::chrono::milliseconds(50), clock.Source());
  for (const Offered& offer : GetParam().offers) {
    // Advance takes seconds here, so each gap in milliseconds is divided by 1000.
    clock.Advance(offer.afterMs / 1000);
    const std::optional<std::string> passed = throttle.Offer(offer.report);
    EXPECT_EQ(passed.has_value(), offer.passes) << offer.report;
    if (passed) {
      EXPECT_EQ(*passed, offer.report);
    }
  }
  EXPECT_EQ(throttle.TakeHeld(), GetParam().held);
  EXPECT_EQ(throttle.TakeHeld(), std::nullopt);  // passed on once
}

// In one_an_interval the gaps are counted from the last report that passed. "3" comes 49 ms after
// "1" and is held, and "4" at 50 ms passes. "5" comes 49 ms after that and is held, and "6" at 50
// ms passes.
INSTANTIATE_TEST_SUITE_P(
    Reports, ProgressThrottleTest,
    testing::Values(ThrottleCase{"first_at_once", {{0, "1 of 3", true}}, std::nullopt},
                    ThrottleCase{"one_an_interval",
                                 {{0, "1", true},
                                  {20, "2", false},
                                  {29, "3", false},
                                  {1, "4", true},
                                  {49, "5", false},
                                  {1, "6", true}},
                                 std::nullopt},
                    ThrottleCase{
                        "the_last_held_back_goes_at_the_end",
                        {{0, "1 of 3", true}, {10, "2 of 3", false}, {10, "3 of 3", false}},
                        "3 of 3"},
                    ThrottleCase{"a_report_passed_later_drops_the_held_one",
                                 {{0, "1", true}, {10, "2", false}, {60, "3", true}},
                                 std::nullopt},
                    ThrottleCase{"a_clock_standing_still_passes_only_the_first",
                                 {{0, "1", true}, {0, "2", false}, {0, "3", false}},
                                 "3"}),
    [](const testing::TestParamInfo<ThrottleCase>& paramInfo) { return paramInfo.param.name; });

}  // namespace
}  // namespace brindlewick
