/*
 * Opens a scan source read-only and reads it with pread, keeping the last read error so Vanished
 * can tell a device that went away from a failed read. A second descriptor with O_DIRECT, opened
 * on first use by ReadsPastCache, serves single-sector reads past the page cache through one
 * 4096-byte aligned buffer. posix_fadvise switches readahead and drops cached pages around a
 * failed read.
 */
#include "platform/DeviceVolume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include "platform/SystemError.h"

namespace brindlewick {

namespace {

OpenResult Failure(const std::string& path, int error) {
  return {nullptr, DescribeSystemError("cannot open", path, error), error};
}

}  // namespace

OpenResult DeviceVolume::Open(const std::string& path) {
  // O_RDONLY on every path: the scanned volume is never opened for writing.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.IsValid()) return Failure(path, errno);

  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) return Failure(path, errno);
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    return {nullptr, "cannot open " + path + ": not a disk image or block device", ENODEV};
  }
  // O_NONBLOCK served only the open; it is cleared so reads wait for the device. When F_GETFL
  // fails the flag stays.
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK);
  ::posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // An image file gets 0, so Vanished skips the checks that only a block device can answer.
  const dev_t device = S_ISBLK(info.st_mode) ? info.st_rdev : 0;
  return {std::unique_ptr<Volume>(new DeviceVolume(std::move(file), path, device)), {}, 0};
}

std::ptrdiff_t DeviceVolume::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  // An offset past off_t's range cannot reach pread; -1 is returned without setting lastError_.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return -1;
  for (;;) {
    const ssize_t n = ::pread(file_.Get(), out.data(), out.size(), static_cast<off_t>(offset));
    // Only EINTR retries; 0 at the end of the source is returned as it is.
    if (n >= 0 || errno != EINTR) {
      if (n < 0) lastError_ = errno;
      return n;
    }
  }
}

bool DeviceVolume::Vanished() const {
  // No medium in the reader, a FUSE or network file system whose server is gone.
  if (lastError_ == ENOMEDIUM || lastError_ == ENOTCONN || lastError_ == ESTALE) return true;
  if (device_ == 0) return false;
  if (lastError_ == ENODEV || lastError_ == ENXIO) return true;
  const std::string number = std::to_string(major(device_)) + ":" + std::to_string(minor(device_));
  // Major 8, minor 17 looks for "/sys/dev/block/8:17"; only ENOENT counts as gone, any other
  // failure of access does not.
  return ::access(("/sys/dev/block/" + number).c_str(), F_OK) != 0 && errno == ENOENT;
}

void DeviceVolume::StopReadingAhead() { ::posix_fadvise(file_.Get(), 0, 0, POSIX_FADV_RANDOM); }

void DeviceVolume::ForgetFailedRead(std::uint64_t offset) {
  // The 2 MiB-aligned span holding offset is dropped from the cache: offset 5,000,000 gives start
  // 4,194,304, and bytes 4,194,304 to 6,291,455 are forgotten.
  constexpr std::uint64_t kLargestFolio = std::uint64_t{2} << 20;
  const std::uint64_t start = offset / kLargestFolio * kLargestFolio;
  if (start > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return;
  ::posix_fadvise(file_.Get(), static_cast<off_t>(start), static_cast<off_t>(kLargestFolio),
                  POSIX_FADV_DONTNEED);
}

bool DeviceVolume::ReadsPastCache() {
  constexpr std::size_t kAlignment = 4096;
  // Tried once: a failed open or allocation is remembered, and later calls return false without
  // trying again.
  if (!directTried_) {
    directTried_ = true;
    // Read-only, as every open of the scanned volume.
    direct_ = FileDescriptor(::open(path_.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY));
    void* memory = nullptr;
    if (direct_.IsValid() && ::posix_memalign(&memory, kAlignment, kAlignment) == 0) {
      aligned_.reset(static_cast<std::uint8_t*>(memory));
    }
  }
  return direct_.IsValid() && aligned_;
}

std::ptrdiff_t DeviceVolume::ReadSectorUncached(std::uint64_t offset, std::span<std::uint8_t> out) {
  constexpr std::size_t kSector = 512;
  // Needs a buffer of a full sector and a sector-aligned offset; one sector is read whatever out's
  // size.
  if (out.size() < kSector || offset % kSector != 0 ||
      offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) || !ReadsPastCache()) {
    return -1;
  }
  for (;;) {
    const ssize_t n = ::pread(direct_.Get(), aligned_.get(), kSector, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // directTried_ stays true, so with direct_ closed ReadsPastCache and every later call here
    // fail.
    if (n < 0 && errno == EINVAL) {
      direct_ = FileDescriptor();  // blocks larger than a sector
      return -1;
    }
    if (n < 0) {
      lastError_ = errno;
      return -1;
    }
    // Near the end n may be short of 512; only the n bytes read are copied.
    std::copy_n(aligned_.get(), n, out.begin());
    return n;
  }
}

}  // namespace brindlewick
