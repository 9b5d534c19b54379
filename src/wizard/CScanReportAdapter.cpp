/*
 * Forwards each ScanObserver report from the scan thread to the CRecoveryDlg method of the same
 * name, as a lambda queued on the window through Post. Progress, status and type reports first
 * pass filters whose state (percent_, lastStatus_, typesPosted_) lives in the adapter, read and
 * written without a lock.
 */
#include "wizard/CScanReportAdapter.h"

#include <QMetaObject>
#include <algorithm>

#include "wizard/CRecoveryDlg.h"

using brindlewick::ScanSummary;

namespace {

constexpr auto kStatusInterval = std::chrono::milliseconds(50);

}  // namespace

template <typename Call>
void CScanReportAdapter::Post(Call call) {
  QMetaObject::invokeMethod(window_, std::move(call), Qt::QueuedConnection);
}

void CScanReportAdapter::ReportScanStarted() {
  Post([w = window_] { w->ReportScanStarted(); });
}

void CScanReportAdapter::ReportProgress(int percent) {
  // percent_ starts at -1, so the first report goes through even when it is 0.
  if (percent == percent_) return;
  percent_ = percent;
  Post([w = window_, percent] { w->ReportProgress(percent); });
}

void CScanReportAdapter::ReportStatus(const std::string& text) {
  const auto now = std::chrono::steady_clock::now();
  // lastStatus_ starts at the clock's epoch, so the first text passes; a text dropped here is
  // never sent later.
  if (now - lastStatus_ < kStatusInterval) return;
  lastStatus_ = now;
  Post([w = window_, text = QString::fromStdString(text)] { w->ReportStatus(text); });
}

void CScanReportAdapter::ReportTypeFound(const std::string& type) {
  if (std::find(typesPosted_.begin(), typesPosted_.end(), type) != typesPosted_.end()) return;
  typesPosted_.push_back(type);
  Post([w = window_, type = QString::fromStdString(type)] { w->ReportTypeFound(type); });
}

void CScanReportAdapter::ReportScanEnded(const ScanSummary& summary) {
  Post([w = window_, summary] { w->ReportScanEnded(summary); });
}
