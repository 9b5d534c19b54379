#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "carving/ScanObserver.h"

class CRecoveryDlg;

// Carries the scan's reports from the scan thread to the window's thread as
// queued calls, in the order they were made. The scan reports every 4 KiB; the
// window needs a few updates a second, so the adapter passes on the progress
// only when its percentage changes, a status text at most every 50 ms (each one
// a text the scan really reported), and each found type only the first time.
// Start and end always go through.
class CScanReportAdapter final : public brindlewick::ScanObserver {
 public:
  explicit CScanReportAdapter(CRecoveryDlg* window) : window_(window) {}

  void ReportScanStarted() override;
  void ReportProgress(int percent) override;
  void ReportStatus(const std::string& text) override;
  void ReportTypeFound(const std::string& type) override;
  void ReportScanEnded(const brindlewick::ScanSummary& summary) override;

 private:
  template <typename Call>
  void Post(Call call);

  CRecoveryDlg* window_;
  int percent_ = -1;
  std::chrono::steady_clock::time_point lastStatus_{};
  std::vector<std::string> typesPosted_;
};
