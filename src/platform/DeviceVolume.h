#pragma once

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

 private:
  DeviceVolume(FileDescriptor file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}
  FileDescriptor file_;
  std::string path_;
  FileDescriptor direct_;
  bool directTried_ = false;
  std::unique_ptr<std::uint8_t, void (*)(void*)> aligned_{nullptr, std::free};
};

}  // namespace brindlewick
