#pragma once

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

 private:
  explicit DeviceVolume(FileDescriptor file) : file_(std::move(file)) {}
  FileDescriptor file_;
};

}  // namespace brindlewick
