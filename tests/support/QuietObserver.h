#pragma once

#include <string>

#include "carving/ScanObserver.h"

namespace brindlewick {

// A scan's observer for tests that look only at the finds and the summary.
struct QuietObserver final : ScanObserver {
  void ReportScanStarted() override {}
  void ReportProgress(int) override {}
  void ReportStatus(const std::string&) override {}
  void ReportTypeFound(const std::string&) override {}
  void ReportScanEnded(const ScanSummary&) override {}
};

}  // namespace brindlewick
