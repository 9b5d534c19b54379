/*
 * Forwards each report from the scan thread to the window as a queued call, so the window's Report
 * methods run on its own thread in the order posted. Before posting, it keeps the last percent, a
 * status throttle, the pace waiting for its text and the types already sent, and uses them to drop
 * repeats.
 */
#include "wizard/CScanReportAdapter.h"

#include <QMetaObject>
#include <algorithm>

#include "wizard/CRecoveryDlg.h"

using brindlewick::ScanSummary;

namespace {

constexpr auto kStatusInterval = std::chrono::milliseconds(50);

}  // namespace

CScanReportAdapter::CScanReportAdapter(CRecoveryDlg* window, brindlewick::PaceTimeSource clock)
    : window_(window), status_(kStatusInterval, std::move(clock)) {}

template <typename Call>
void CScanReportAdapter::Post(Call call) {
  QMetaObject::invokeMethod(window_, std::move(call), Qt::QueuedConnection);
}

void CScanReportAdapter::ReportScanStarted() {
  Post([w = window_] { w->ReportScanStarted(); });
}

void CScanReportAdapter::ReportProgress(int percent) {
  // percent_ starts at -1, so the first report, even 0, always passes.
  if (percent == percent_) return;
  percent_ = percent;
  Post([w = window_, percent] { w->ReportProgress(percent); });
}

void CScanReportAdapter::ReportStatus(const std::string& text) {
  if (auto passed = status_.Offer(text)) PostStatus(*passed);
}

void CScanReportAdapter::PostStatus(const std::string& text) {
  // The held pace is posted just before its status text and then cleared, so each pace reaches the
  // window once, with the text it came with.
  if (pace_) {
    Post([w = window_, pace = *pace_] { w->ReportPace(pace); });
    pace_.reset();
  }
  Post([w = window_, text = QString::fromStdString(text)] { w->ReportStatus(text); });
}

void CScanReportAdapter::ReportTypeFound(const std::string& type) {
  // A linear search is enough here, since each type is stored once.
  if (std::find(typesPosted_.begin(), typesPosted_.end(), type) != typesPosted_.end()) return;
  typesPosted_.push_back(type);
  Post([w = window_, type = QString::fromStdString(type)] { w->ReportTypeFound(type); });
}

void CScanReportAdapter::ReportScanEnded(const ScanSummary& summary) {
  // A status still held back by the 50 ms interval is flushed before the end, so the window's last
  // status is the scan's last one.
  if (auto last = status_.TakeHeld()) PostStatus(*last);
  Post([w = window_, summary] { w->ReportScanEnded(summary); });
}
