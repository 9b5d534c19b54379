/*
 * Checks ProgressLine, which builds one line of progress text from a percent, an optional pace
 * report, a status text and the terminal's width. Each case narrows the width and gives the exact
 * line expected, so it fixes which facts remain.
 */
#include <gtest/gtest.h>

#include "TerminalProgress.h"

namespace brindlewick {
namespace {

struct LineCase {
  const char* name;
  int percent;
  bool paced;
  const char* status;
  std::size_t width;
  const char* line;
};

// The terminal's line: the same facts as the window's, and never wider than
// the terminal, whole facts left out from the end.
TEST(TerminalProgressTest, TheLineHoldsThePaceWithinTheTerminal) {
  // 524288.0 shows as "0.5 MB/s", so a MB here is 1048576 bytes, and 56 seconds shows as "0:56".
  const ScanPaceReport pace{
      55296, 131072, 3, std::chrono::seconds(56), 524288.0, std::chrono::seconds(74)};
  // A percent of -1 with no pace, as before the sector loop, prints as 0% with an empty bar
  // followed only by the status.
  const LineCase cases[] = {
      {"before the sector loop", -1, false, "Reading the file system: 12 files", 80,
       "  0% [            ] Reading the file system: 12 files"},
      {"wide", 42, true, "Searching sector 55296 of 131072", 120,
       " 42% [#####       ] 0.5 MB/s, 0:56 elapsed, about 1:15 left, 3 files found - Searching "
       "sector 55296 of 131072"},
      {"80 columns", 42, true, "Searching sector 55296 of 131072", 80,
       " 42% [#####       ] 0.5 MB/s, 0:56 elapsed, about 1:15 left, 3 files found"},
      {"narrow", 42, true, "Searching sector 55296 of 131072", 61,
       " 42% [#####       ] 0.5 MB/s, about 1:15 left, 3 files found"},
      {"narrower", 42, true, "Searching sector 55296 of 131072", 51,
       " 42% [#####       ] about 1:15 left, 3 files found"},
      {"narrower than the bar", 42, true, "Searching sector 55296 of 131072", 10, " 42% [###"},
  };
  for (const LineCase& c : cases) {
    // The bar has 12 cells; at 42% it gets 5 marks, since 12 × 42 / 100 = 5.04.
    const std::string line =
        ProgressLine(c.percent, c.paced ? std::optional(pace) : std::nullopt, c.status, c.width);
    EXPECT_EQ(line, c.line) << c.name;
    // The line is always strictly narrower than the width, so it never fills the terminal's last
    // column.
    EXPECT_LT(line.size(), c.width) << c.name;
  }
}

}  // namespace
}  // namespace brindlewick
