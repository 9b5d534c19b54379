#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "carving/ScanObserver.h"
#include "carving/ScanPace.h"
#include "platform/ProgressThrottle.h"

class CRecoveryDlg;

// Carries the scan's reports from the scan thread to the window's thread as
// queued calls, in the order they were made. The scan reports every 4 KiB; the
// window needs a few updates a second, so the adapter passes on the progress
// only when its percentage changes, a status text at most every 50 ms (each one
// a text the scan really reported, with the pace that came with it; the last
// one before the end), and each found type only the first time. Start and end
// always go through.
class CScanReportAdapter final : public brindlewick::ScanObserver {
 public:
  // The 50 ms are counted on clock, the steady clock when empty.
  explicit CScanReportAdapter(CRecoveryDlg* window, brindlewick::PaceTimeSource clock = {});

  void ReportScanStarted() override;
  void ReportProgress(int percent) override;
  void ReportStatus(const std::string& text) override;
  void ReportPace(const brindlewick::ScanPaceReport& pace) override { pace_ = pace; }
  void ReportTypeFound(const std::string& type) override;
  void ReportScanEnded(const brindlewick::ScanSummary& summary) override;

 private:
  template <typename Call>
  void Post(Call call);
  void PostStatus(const std::string& text);

  CRecoveryDlg* window_;
  int percent_ = -1;
  brindlewick::ProgressThrottle<std::string> status_;
  std::optional<brindlewick::ScanPaceReport> pace_;  // goes with the next status text
  std::vector<std::string> typesPosted_;
};
