#pragma once

#include <chrono>
#include <string>

#include "carving/ScanObserver.h"

namespace brindlewick {

// "0:51", "1:05:00".
std::string DescribeDuration(std::chrono::seconds span);
// "18.5 MB/s", "120 MB/s", "64 KB/s" (decimal units, as cards and cables are sold).
std::string DescribeSpeed(double bytesPerSecond);
// "about 1:05 left", rounded so that it does not change at every update;
// "less than a minute left" near the end.
std::string DescribeTimeLeft(std::chrono::seconds left);

// The whole percentage of the sectors passed.
int PercentDone(const ScanPaceReport& pace);
// The facts of a pace, each empty while not known.
struct PaceFacts {
  std::string speed;    // "18.5 MB/s"
  std::string elapsed;  // "0:51 elapsed"
  std::string left;     // "about 1:05 left"
  std::string found;    // "37 files found"
};
PaceFacts DescribePaceFacts(const ScanPaceReport& pace);
// "44 %, 18.5 MB/s, 0:51 elapsed, about 1:05 left, 37 files found".
std::string DescribePace(const ScanPaceReport& pace);
// The percentage and the facts known, in that order, as DescribePace gives them.
std::string DescribeFacts(int percent, const PaceFacts& facts);

}  // namespace brindlewick
