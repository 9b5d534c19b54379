/*
 * Creates an output file by path. It writes it fully, then keeps it on Commit or removes it on
 * Discard or destruction. With ExistingFile::Keep, a taken name is skipped for a numbered free
 * one. Failures leave a message in error_ built from errno.
 */
#include "platform/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SystemError.h"

namespace brindlewick {

namespace fs = std::filesystem;

fs::path NumberedName(const fs::path& path, int number) {
  fs::path name = path.stem();
  name += " (" + std::to_string(number) + ")";
  name += path.extension();
  return path.parent_path() / name;
}

OutputFile OutputFile::Create(const fs::path& path, ExistingFile existing) {
  OutputFile out;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
  flags |= existing == ExistingFile::Truncate ? O_TRUNC : O_EXCL;
  out.path_ = path;
  // With Keep, "out/a.jpg" taken tries "out/a (1).jpg", then "(2)", and so on. The open of
  // "(999999)" is the last try, because number then passes kMaxFreeNameNumber.
  for (int number = 1;; ++number) {
    out.file_ = FileDescriptor(::open(out.path_.c_str(), flags, 0644));
    if (out.file_.IsValid()) return out;
    if (existing == ExistingFile::Truncate || errno != EEXIST || number > kMaxFreeNameNumber) break;
    out.path_ = NumberedName(path, number);
  }
  out.Fail("cannot create");
  return out;
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Fail(const std::string& what) {
  error_ = DescribeSystemError(what, path_.string(), errno);
  return false;
}

bool OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) return false;
  // A short write only advances the span, and EINTR retries.
  while (!bytes.empty()) {
    const ssize_t n = ::write(file_.Get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero-byte write sets no errno, so one is supplied for the message.
      if (n == 0) errno = ENOSPC;
      return Fail("cannot write to");
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool OutputFile::Commit() {
  if (!IsOpen()) return false;
  // A write error reported only at close would leave a file that looks whole, so it is unlinked.
  if (const int error = file_.Close(); error != 0) {
    errno = error;
    Fail("cannot write to");
    ::unlink(path_.c_str());
    return false;
  }
  return true;
}

// This acts only while the descriptor is open.
void OutputFile::Discard() {
  if (!IsOpen()) return;
  file_.Close();
  ::unlink(path_.c_str());
}

}  // namespace brindlewick
