#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "carving/ScanObserver.h"

namespace brindlewick {

// Shows a scan's progress as one redrawn line on a terminal. The scan reports
// every 4 KiB; the line is redrawn only when the percentage changes or a
// fifth of a second has passed. Draws nothing when not enabled.
class TerminalProgress final : public ScanObserver {
 public:
  TerminalProgress(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}

  void ReportScanStarted() override {}
  void ReportProgress(int percent) override;
  void ReportStatus(const std::string& text) override;
  void ReportTypeFound(const std::string&) override {}
  void ReportScanEnded(const ScanSummary&) override { Clear(); }

  // A line of its own, for other long work (recovery).
  void Show(const std::string& line);
  void Clear();

 private:
  void Draw();

  std::FILE* out_;
  bool enabled_;
  int percent_ = -1;
  std::string status_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace brindlewick
