/*
 * Turns the block-device monitor's readable socket into a single DrivesChanged signal, sent
 * kSettleMs after the last event of a burst; when the monitor cannot start, Error() holds why and
 * nothing is ever signalled.
 */
#include "wizard/CDriveWatcher.h"

#include <QSocketNotifier>
#include <string>

using namespace brindlewick;

namespace {
constexpr int kSettleMs = 300;
}

CDriveWatcher::CDriveWatcher(QObject* parent) : QObject(parent) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, &CDriveWatcher::DrivesChanged);
  std::string error;
  monitor_ = BlockDeviceMonitor::Start(error);
  if (!monitor_) {
    error_ = QString::fromStdString(error);
    return;
  }
  notifier_ = new QSocketNotifier(monitor_->Fd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &CDriveWatcher::OnEvents);
}

CDriveWatcher::~CDriveWatcher() {
  // The notifier must not outlive the monitor's socket.
  delete notifier_;
}

void CDriveWatcher::OnEvents() {
  // Each batch the monitor reports restarts the single-shot timer, so events 100 ms apart give one
  // signal.
  if (monitor_->TakeEvents()) settle_.start();
}
