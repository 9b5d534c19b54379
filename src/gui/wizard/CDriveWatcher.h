#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

#include "platform/BlockDeviceMonitor.h"

class QSocketNotifier;

// Says when block devices have come, gone or changed, once a burst of kernel
// events has settled (a card brings its disk and its partitions a few
// milliseconds apart). Where no monitor can be made the drive list simply
// stays as it was filled, and Error() says why.
class CDriveWatcher : public QObject {
  Q_OBJECT
 public:
  explicit CDriveWatcher(QObject* parent = nullptr);
  ~CDriveWatcher() override;

  const QString& Error() const { return error_; }

 signals:
  void DrivesChanged();

 private:
  void OnEvents();

  std::unique_ptr<brindlewick::BlockDeviceMonitor> monitor_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer settle_;
  QString error_;
};
