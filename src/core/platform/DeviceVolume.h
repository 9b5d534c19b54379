#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/FileDescriptor.h"
#include "platform/Volume.h"

namespace brindlewick {

// A disk image or a block device, opened read-only and read with pread.
class DeviceVolume final : public Volume {
 public:
  // Opens path for reading only. Anything but a regular file or a block device
  // is refused, and a FIFO or terminal never blocks the open.
  static OpenResult Open(const std::string& path);

  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
  // With O_DIRECT, opened on first use; where the device or file system does
  // not read 512-byte blocks that way, every call fails.
  std::ptrdiff_t ReadSectorUncached(std::uint64_t offset, std::span<std::uint8_t> out) override;
  bool ReadsPastCache() override;
  void StopReadingAhead() override;
  void ForgetFailedRead(std::uint64_t offset) override;
  // A block device has gone when the kernel says so (ENODEV, ENXIO) or sysfs
  // no longer lists its device number; any source when its reader holds no
  // medium (ENOMEDIUM) or the server of its file system is gone (ENOTCONN,
  // ESTALE).
  bool Vanished() const override;

 private:
  DeviceVolume(FileDescriptor file, std::string path, dev_t device)
      : file_(std::move(file)), path_(std::move(path)), device_(device) {}
  FileDescriptor file_;
  std::string path_;
  dev_t device_;  // the block device's number; 0 for an image file
  int lastError_ = 0;
  FileDescriptor direct_;
  bool directTried_ = false;
  std::unique_ptr<std::uint8_t, void (*)(void*)> aligned_{nullptr, std::free};
};

}  // namespace brindlewick
