/*
 * Opens VHD and VHDX images through libvhdi and serves reads from them as a Volume. Open checks
 * the disk type and size, then hands the open libvhdi file to a VhdVolume, which owns it until its
 * destructor closes and frees it. For VHD files the size libvhdi reports is capped by VhdCapacity,
 * which reads the footer and the dynamic header itself.
 */
#include "platform/images/VhdVolume.h"

#include <fcntl.h>
#include <libvhdi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/FileDescriptor.h"
#include "platform/images/ImageDamage.h"

namespace brindlewick {

namespace {

// libvhdi's own words for what went wrong.
std::string Reason(libvhdi_error_t* error) {
  char account[512] = {};
  if (error) {
    libvhdi_error_sprint(error, account, sizeof account);
    // The error is freed here, so a caller passes it once and must not free it again.
    libvhdi_error_free(&error);
  }
  return LastLineOf(account);
}

std::uint64_t Be(const std::uint8_t* bytes, int length) {
  std::uint64_t value = 0;
  // Big-endian: bytes 00 00 02 00 give 0x200, that is 512.
  for (int i = 0; i < length; ++i) value = value << 8 | bytes[i];
  return value;
}

bool ReadExactly(int fd, std::uint8_t* out, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
    // An interrupted read is retried. End of file (0) or any other error gives false, so a short
    // file never counts as read.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The most bytes of disk a VHD file can hold, whatever its footer claims: a
// fixed disk's data is the file less its 512-byte footer; a dynamic disk
// reaches as far as its block table's entries times their block size
// (footer: "conectix", the dynamic header's offset at 16; dynamic header:
// "cxsparse", the table's entry count at 28, the block size at 32).
std::uint64_t VhdCapacity(const std::string& path, std::uint32_t diskType) {
  constexpr std::uint64_t kNoBound = std::numeric_limits<std::uint64_t>::max();
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  // Every failure returns no bound, so Open keeps libvhdi's own size. A file under 512 bytes
  // cannot hold a footer.
  if (!file.IsValid() || ::fstat(file.Get(), &info) != 0 || info.st_size < 512) return kNoBound;
  const auto fileBytes = static_cast<std::uint64_t>(info.st_size);
  // A fixed VHD of 1,073,742,336 bytes gives 1,073,741,824, one GiB.
  if (diskType == LIBVHDI_DISK_TYPE_FIXED) return fileBytes - 512;
  std::array<std::uint8_t, 512> footer{};
  std::array<std::uint8_t, 40> header{};
  if (!ReadExactly(file.Get(), footer.data(), footer.size(), info.st_size - 512) ||
      std::memcmp(footer.data(), "conectix", 8) != 0) {
    return kNoBound;
  }
  const std::uint64_t headerAt = Be(footer.data() + 16, 8);
  // fileBytes is at least 512 here, so fileBytes - 40 cannot wrap. The check keeps the whole
  // 40-byte header inside the file.
  if (headerAt > fileBytes - header.size() ||
      !ReadExactly(file.Get(), header.data(), header.size(), static_cast<off_t>(headerAt)) ||
      std::memcmp(header.data(), "cxsparse", 8) != 0) {
    return kNoBound;
  }
  // Both factors are 32-bit, so the product fits: 4096 entries of 2 MiB blocks give 8 GiB.
  return Be(header.data() + 28, 4) * Be(header.data() + 32, 4);
}

}  // namespace

OpenResult VhdVolume::Open(const std::string& path, ImageFormat format) {
  libvhdi_file_t* file = nullptr;
  libvhdi_error_t* error = nullptr;
  if (libvhdi_file_initialize(&file, &error) != 1)
    return RefuseDamagedImage(path, format, Reason(error));
  const auto fail = [&](OpenResult result) {
    libvhdi_file_close(file, nullptr);
    libvhdi_file_free(&file, nullptr);
    return result;
  };
  if (libvhdi_file_open(file, path.c_str(), LIBVHDI_OPEN_READ, &error) != 1) {
    const std::string why = Reason(error);
    libvhdi_file_free(&file, nullptr);
    return RefuseDamagedImage(path, format, why);
  }
  std::uint32_t diskType = 0;
  int fileType = 0;
  size64_t claimed = 0;
  // The || chain stops at the call that failed, so error holds that call's account.
  if (libvhdi_file_get_disk_type(file, &diskType, &error) != 1 ||
      libvhdi_file_get_file_type(file, &fileType, &error) != 1 ||
      libvhdi_file_get_media_size(file, &claimed, &error) != 1) {
    return fail(RefuseDamagedImage(path, format, Reason(error)));
  }
  if (diskType == LIBVHDI_DISK_TYPE_DIFFERENTIAL) {
    return fail({nullptr,
                 "cannot open " + path + ": the " + ImageFormatName(format) +
                     " holds only the changes made to another image",
                 ENOTSUP});
  }
  std::uint64_t size = claimed;
  // A VHDX keeps libvhdi's size. A VHD's size is lowered to what its file can hold.
  if (fileType == LIBVHDI_FILE_TYPE_VHD) size = std::min(size, VhdCapacity(path, diskType));
  if (size == 0) {
    return fail({nullptr,
                 "cannot open " + path + ": the " + ImageFormatName(format) + " holds no data",
                 EIO});
  }
  return {std::unique_ptr<Volume>(new VhdVolume(file, size)), {}, 0};
}

VhdVolume::~VhdVolume() {
  libvhdi_file_close(file_, nullptr);
  libvhdi_file_free(&file_, nullptr);
}

std::ptrdiff_t VhdVolume::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Offsets at or past the end read 0 bytes. Reads are clamped to mediaBytes_, so a capped VHD is
  // never read beyond it.
  if (offset >= mediaBytes_) return 0;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off64_t>::max())) return -1;
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), mediaBytes_ - offset));
  libvhdi_error_t* error = nullptr;
  const ssize_t n = libvhdi_file_read_buffer_at_offset(file_, out.data(), wanted,
                                                       static_cast<off64_t>(offset), &error);
  if (n < 0) {
    // The error is freed at once, and the caller sees only -1 for the unreadable range.
    libvhdi_error_free(&error);
    return -1;
  }
  return n;
}

}  // namespace brindlewick
