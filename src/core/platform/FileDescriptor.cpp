#include "platform/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>

namespace brindlewick {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() { Close(); }

int FileDescriptor::Release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int FileDescriptor::Close() noexcept {
  if (fd_ < 0) return 0;
  // Never retry close on EINTR: on Linux the descriptor is already gone.
  const int result = ::close(Release());
  return result == 0 || errno == EINTR ? 0 : errno;
}

}  // namespace brindlewick
