/*
 * Presents drive imaging to the user. ImagingLine, as an ImagingObserver, turns each progress
 * report into a line drawn through TerminalProgress::Show, keeping the last percentage and draw
 * time to limit redraws. ImagingSummary turns the final report into the sentence saying how the
 * copy ended.
 */
#include "ImageCopy.h"

#include <cstdio>

#include "imaging/ImagingText.h"

namespace brindlewick {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

// Decimal megabytes: 12,600,000 bytes gives "12.6 MB".
std::string Megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

void ImagingLine::ReportImaging(const ImagingProgress& progress) {
  const int percent = PercentCopied(progress);
  const auto now = std::chrono::steady_clock::now();
  // Redraws when the percentage changes or 200 ms have passed; percent_ starts at -1, so the first
  // report always draws.
  if (percent == percent_ && now - lastDraw_ < kRedrawInterval) return;
  percent_ = percent;
  lastDraw_ = now;
  terminal_.Show(ProgressLine(percent, DescribeImagingFacts(progress),
                              DescribeImagingPass(progress.pass), terminal_.Width()));
}

std::string ImagingSummary(const ImagingReport& report, const std::string& source,
                           const std::string& image, double seconds, const std::string& stopper) {
  const std::string bad = report.badSectors > 0
                              ? "; " + DescribeBadSectors(report.badSectors) + " left as zeros"
                              : "; no bad sectors";
  const std::string map = "; map: " + report.map.string();
  char pace[64] = "";
  // The pace is left out when seconds is not positive, avoiding a division by zero; 59,200,000
  // bytes in 3.2 s gives 18.5 MB/s.
  if (seconds > 0) {
    std::snprintf(pace, sizeof pace, " in %.1f s, %.1f MB/s", seconds,
                  static_cast<double>(report.bytesRead) / seconds / 1e6);
  }
  const std::string carried = report.carriedOn ? "Carried on: " : "";
  switch (report.end) {
    case ImagingEnd::Completed:
      // Nothing was read in this run, so the summary gives the bad sector count instead of a
      // copied amount.
      if (report.wasComplete) {
        return image + " holds the whole copy already; " + DescribeBadSectors(report.badSectors) +
               map;
      }
      return carried + "Copied " + Megabytes(report.totalBytes) + " from " + source + " into " +
             image + " (" + Megabytes(report.bytesRead) + " read now" + pace + ")" + bad + map;
    case ImagingEnd::Stopped: {
      // A totalBytes of 0 gives 0 %; otherwise 450 finished of 1000 gives 45.
      const int percent = report.totalBytes == 0
                              ? 0
                              : static_cast<int>(report.finishedBytes * 100 / report.totalBytes);
      return "Stopped by " + stopper + ": " + std::to_string(percent) + " % of " + source +
             " copied into " + image + bad + map +
             "\n  run the same command again to carry the copy on from its map";
    }
    case ImagingEnd::Lost:
      return source + " " + report.error + ": " + Megabytes(report.finishedBytes) +
             " copied into " + image + bad + map +
             "\n  run the same command again to carry the copy on from its map";
    case ImagingEnd::Refused:
      return "--image-to: " + report.refusal;
    // Failed, like any end value not listed, falls out of the switch and returns report.error.
    case ImagingEnd::Failed:
      break;
  }
  return report.error;
}

}  // namespace brindlewick
