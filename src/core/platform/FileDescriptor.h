#pragma once

namespace brindlewick {

// Owns one POSIX file descriptor and closes it when destroyed. Move-only: a
// moved-from descriptor holds -1 and closes nothing.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int Get() const { return fd_; }
  bool IsValid() const { return fd_ >= 0; }
  int Release() noexcept;
  // Closes now and returns 0, or the errno of a failed close (a late write error).
  int Close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace brindlewick
