/*
 * Turns a ScanPaceReport into the texts shown to the user: durations as m:ss or h:mm:ss, speeds in
 * decimal MB/s or KB/s, and time left rounded to steps. DescribePace takes PercentDone and
 * DescribePaceFacts and joins them through DescribeFacts, which leaves out any fact still unknown.
 */
#include "carving/ScanPaceText.h"

#include <algorithm>
#include <cstdio>

namespace brindlewick {

namespace {

using std::chrono::seconds;

std::string Printed(double value, int decimals, const char* unit) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
  return text;
}

// To the nearest step.
seconds Rounded(seconds span, seconds step) { return (span + step / 2) / step * step; }

}  // namespace

std::string DescribeDuration(seconds span) {
  // A negative span prints as 0:00.
  const long long total = span.count() < 0 ? 0 : span.count();
  char text[32];
  if (total < 3600) {
    // 125 s gives "2:05", and 3900 s gives "1:05:00".
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  }
  return text;
}

std::string DescribeSpeed(double bytesPerSecond) {
  const double mb = bytesPerSecond / 1e6;
  // From 99.95 MB/s up, one decimal would print "100.0", so whole numbers are used; 99.96 gives
  // "100 MB/s".
  if (mb >= 99.95) return Printed(mb, 0, "MB/s");
  if (mb >= 0.1) return Printed(mb, 1, "MB/s");
  // Below 0.1 MB/s, that is 100 KB/s, whole KB/s are shown.
  return Printed(bytesPerSecond / 1e3, 0, "KB/s");
}

std::string DescribeTimeLeft(seconds left) {
  if (left < seconds(60)) return "less than a minute left";
  // Steps of 5 seconds, of a minute from 10 minutes on: the text moves
  // with the clock, not with every wobble of the speed.
  const seconds step = left < seconds(600) ? seconds(5) : seconds(60);
  // Rounded adds half a step and truncates: 62 s in steps of 5 gives 60, "about 1:00 left"; 634 s
  // in steps of 60 gives 660, "about 11:00 left".
  return "about " + DescribeDuration(Rounded(left, step)) + " left";
}

int PercentDone(const ScanPaceReport& pace) {
  // Guards the division when the size is unknown.
  if (pace.totalSectors == 0) return 0;
  // A sector past the total is clamped, so the result stays within 0 to 100.
  return static_cast<int>(std::min(pace.sector, pace.totalSectors) * 100 / pace.totalSectors);
}

PaceFacts DescribePaceFacts(const ScanPaceReport& pace) {
  PaceFacts facts;
  if (pace.bytesPerSecond) facts.speed = DescribeSpeed(*pace.bytesPerSecond);
  facts.elapsed = DescribeDuration(pace.elapsed) + " elapsed";
  if (pace.remaining) facts.left = DescribeTimeLeft(*pace.remaining);
  facts.found = std::to_string(pace.found) + (pace.found == 1 ? " file found" : " files found");
  return facts;
}

std::string DescribeFacts(int percent, const PaceFacts& facts) {
  std::string text = std::to_string(percent) + " %";
  // Empty facts are skipped, so an unknown speed or time left leaves no empty gap between commas.
  for (const std::string* fact : {&facts.speed, &facts.elapsed, &facts.left, &facts.found})
    if (!fact->empty()) text += ", " + *fact;
  return text;
}

std::string DescribePace(const ScanPaceReport& pace) {
  return DescribeFacts(PercentDone(pace), DescribePaceFacts(pace));
}

}  // namespace brindlewick
