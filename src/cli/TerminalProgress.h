#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "carving/ScanObserver.h"
#include "carving/ScanPaceText.h"

namespace brindlewick {

// " 42% [#####       ] 0.5 MB/s, 0:56 elapsed, about 1:15 left, 3 files found -
// Searching sector 55296 of 131072", cut to width columns: what does not fit
// goes from the end, a whole fact at a time, so that the line never wraps
// (a wrapped line is not redrawn in place).
std::string ProgressLine(int percent, const std::optional<ScanPaceReport>& pace,
                         const std::string& status, std::size_t width);
// The same with the facts told already.
std::string ProgressLine(int percent, PaceFacts facts, std::string status, std::size_t width);

// Shows a scan's progress as one redrawn line on a terminal. The scan reports
// every 4 KiB; the line is redrawn only when the percentage changes or a
// fifth of a second has passed. Draws nothing when not enabled.
class TerminalProgress final : public ScanObserver {
 public:
  TerminalProgress(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}

  void ReportScanStarted() override {}
  void ReportProgress(int percent) override;
  void ReportStatus(const std::string& text) override;
  void ReportPace(const ScanPaceReport& pace) override { pace_ = pace; }
  void ReportTypeFound(const std::string&) override {}
  void ReportScanEnded(const ScanSummary&) override { Clear(); }

  // A line of its own, for other long work (recovery).
  void Show(const std::string& line);
  void Clear();
  // The terminal's columns, asked each time: it may have been resized.
  std::size_t Width() const;

 private:
  void Draw();

  std::FILE* out_;
  bool enabled_;
  int percent_ = -1;
  std::string status_;
  std::optional<ScanPaceReport> pace_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace brindlewick
