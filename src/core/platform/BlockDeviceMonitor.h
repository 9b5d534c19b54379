#pragma once

#include <memory>
#include <string>

struct udev;
struct udev_monitor;

namespace brindlewick {

// Tells when block devices come, go or change (a card put into a reader or
// pulled out of it), through libudev: udevd's events where udevd runs (the
// device nodes are ready by then), else the kernel's own. It only says that
// something changed; the drive table reads sysfs again to learn what.
class BlockDeviceMonitor {
 public:
  // Empty, with the reason in error, when no monitor can be made.
  static std::unique_ptr<BlockDeviceMonitor> Start(std::string& error);
  ~BlockDeviceMonitor();
  BlockDeviceMonitor(const BlockDeviceMonitor&) = delete;
  BlockDeviceMonitor& operator=(const BlockDeviceMonitor&) = delete;

  // Readable while events wait; never blocks a read.
  int Fd() const;
  // Takes the events waiting; true when one of them added, removed or changed a block device.
  bool TakeEvents();

 private:
  BlockDeviceMonitor(struct udev* context, struct udev_monitor* monitor)
      : context_(context), monitor_(monitor) {}
  struct udev* context_;
  struct udev_monitor* monitor_;
};

}  // namespace brindlewick
