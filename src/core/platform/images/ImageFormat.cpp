/*
 * Tells an image file's format from magic bytes at its start, or from the footer in its last 512
 * bytes for a fixed VHD, and gives raw for anything else, including devices and files that cannot
 * be opened or read; it also names each format for messages.
 */
#include "platform/images/ImageFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/FileDescriptor.h"

namespace brindlewick {

namespace {

constexpr std::size_t kProbe = 512;

bool StartsWith(const std::array<char, kProbe>& bytes, std::size_t length, std::string_view magic) {
  return length >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// Reads until size bytes are in or the file ends, retrying on EINTR; after an error or at end of
// file the count that comes back is smaller than size.
std::size_t ReadFully(int fd, char* out, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

ImageFormat DetectImageFormat(const std::string& path) {
  // A device is never opened here: opening some wakes or spins them up.
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0 || !S_ISREG(node.st_mode)) return ImageFormat::Raw;
  // O_NONBLOCK keeps the open from waiting should the path now name a FIFO; fstat then checks that
  // the opened file is still a regular one.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  if (!file.IsValid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return ImageFormat::Raw;
  }
  std::array<char, kProbe> head{};
  // A file shorter than 512 bytes gives a short length, and StartsWith then refuses any magic
  // longer than what was read.
  const std::size_t length = ReadFully(file.Get(), head.data(), head.size(), 0);
  // EWF segment: "EVF" 09 0D 0A FF 00, then the segment number.
  if (StartsWith(head, length, std::string_view("EVF\x09\x0d\x0a\xff\x00", 8))) {
    return ImageFormat::EnCase;
  }
  if (StartsWith(head, length, "AFF10\r\n")) return ImageFormat::Aff;
  // A sparse extent's header, or the text descriptor of a VMDK made of extents.
  if (StartsWith(head, length, "KDMV") || StartsWith(head, length, "# Disk DescriptorFile")) {
    return ImageFormat::Vmdk;
  }
  if (StartsWith(head, length, "vhdxfile")) return ImageFormat::Vhdx;
  if (StartsWith(head, length, "conectix")) return ImageFormat::Vhd;
  // A fixed VHD is the raw volume followed by a 512-byte footer.
  if (info.st_size > static_cast<off_t>(kProbe)) {
    std::array<char, kProbe> tail{};
    const std::size_t read =
        ReadFully(file.Get(), tail.data(), tail.size(), info.st_size - static_cast<off_t>(kProbe));
    if (StartsWith(tail, read, "conectix")) return ImageFormat::Vhd;
  }
  return ImageFormat::Raw;
}

// Any regular file counts, whatever its format.
bool IsImageFile(const std::string& path) {
  struct stat node {};
  return ::stat(path.c_str(), &node) == 0 && S_ISREG(node.st_mode);
}

const char* ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::EnCase:
      return "EnCase image (E01)";
    case ImageFormat::Aff:
      return "AFF image";
    case ImageFormat::Vmdk:
      return "VMDK image";
    case ImageFormat::Vhd:
      return "VHD image";
    case ImageFormat::Vhdx:
      return "VHDX image";
    case ImageFormat::Raw:
      break;
  }
  return "raw image";
}

}  // namespace brindlewick
