#include "platform/BlockDeviceMonitor.h"

#include <libudev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brindlewick {

std::unique_ptr<BlockDeviceMonitor> BlockDeviceMonitor::Start(std::string& error) {
  struct udev* context = udev_new();
  if (!context) {
    error = std::string("cannot watch for drives: ") + std::strerror(errno);
    return nullptr;
  }
  // udevd announces a device once its node and properties are in place; with
  // no udevd (a container, a minimal system) the kernel's events are all there is.
  const char* source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
  struct udev_monitor* monitor = udev_monitor_new_from_netlink(context, source);
  if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    error = std::string("cannot watch for drives coming and going: ") + std::strerror(errno);
    if (monitor) udev_monitor_unref(monitor);
    udev_unref(context);
    return nullptr;
  }
  return std::unique_ptr<BlockDeviceMonitor>(new BlockDeviceMonitor(context, monitor));
}

BlockDeviceMonitor::~BlockDeviceMonitor() {
  udev_monitor_unref(monitor_);
  udev_unref(context_);
}

int BlockDeviceMonitor::Fd() const { return udev_monitor_get_fd(monitor_); }

bool BlockDeviceMonitor::TakeEvents() {
  bool changed = false;
  // The monitor's socket does not block: receive_device returns null once
  // nothing waits.
  while (struct udev_device* device = udev_monitor_receive_device(monitor_)) {
    const char* action = udev_device_get_action(device);
    if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0 ||
                   std::strcmp(action, "change") == 0)) {
      changed = true;
    }
    udev_device_unref(device);
  }
  return changed;
}

}  // namespace brindlewick
