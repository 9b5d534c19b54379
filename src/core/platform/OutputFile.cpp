/*
 * Writes one output file in a folder. Create makes it under a name the folder chooses, and
 * CreatePartial under a partial name while path_ names the intended file so errors read well.
 * Write and SetModified record the first error through Fail, and Commit closes the file, or
 * CommitAs first places it under its final name. A file still open at destruction is closed and
 * unlinked.
 */
#include "platform/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SystemError.h"

namespace brindlewick {

namespace fs = std::filesystem;

OutputFile OutputFile::Create(const fs::path& path, ExistingFile existing) {
  // A bare name is created in the current directory.
  auto folder = OutputFolder::Open(path.has_parent_path() ? path.parent_path() : fs::path("."));
  if (!folder) {
    OutputFile out;
    out.path_ = path;
    // Fail reads the errno the failed folder open left.
    out.Fail("cannot create");
    return out;
  }
  OutputFile out = Create(*folder, path.filename().string(), existing);
  // name_ is the name the folder actually chose, which may differ from the one asked for.
  out.path_ = path.parent_path() / out.name_;
  return out;
}

OutputFile OutputFile::Create(OutputFolder& folder, const std::string& name,
                              ExistingFile existing) {
  OutputFile out;
  // The file keeps its own share of the folder, so Remove can unlink by name after the caller's
  // folder is gone.
  out.folder_ = folder.Shared();
  out.file_ = folder.MakeFile(name, existing, out.name_);
  out.path_ = folder.Path() / out.name_;
  if (!out.IsOpen()) out.Fail("cannot create");
  return out;
}

OutputFile OutputFile::CreatePartial(OutputFolder& folder, const std::string& name) {
  OutputFile out;
  out.folder_ = folder.Shared();
  out.file_ = folder.MakePartial(out.name_);
  out.path_ = folder.Path() / name;
  if (!out.IsOpen()) out.Fail("cannot create");
  return out;
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Fail(const std::string& what) {
  // Returns false so callers can end with "return Fail(...)".
  errorNumber_ = errno;
  error_ = DescribeSystemError(what, path_.string(), errno);
  return false;
}

void OutputFile::Remove() { ::unlinkat(folder_->Get(), name_.c_str(), 0); }

bool OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) return false;
  while (!bytes.empty()) {
    // write may write fewer bytes than asked: 4096 asked and 1000 written leaves 3096 for the next
    // pass. EINTR is retried.
    const ssize_t n = ::write(file_.Get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes is reported as a full disk.
      if (n == 0) errno = ENOSPC;
      return Fail("cannot write to");
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

std::ptrdiff_t OutputFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (!IsOpen()) return -1;
  for (;;) {
    // pread leaves the file offset alone, so reading back does not move the writes.
    const ssize_t n = ::pread(file_.Get(), out.data(), out.size(), static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool OutputFile::SetModified(std::int64_t seconds) {
  if (!IsOpen()) return false;
  // UTIME_OMIT keeps the access time; only the modification time is set, with zero nanoseconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  return ::futimens(file_.Get(), times) == 0 || Fail("cannot set the time of");
}

bool OutputFile::Commit() {
  if (!IsOpen()) return false;
  // Close gives the errno of a late write error; the descriptor is released either way, and the
  // incomplete file is removed.
  if (const int error = file_.Close(); error != 0) {
    errno = error;
    Fail("cannot write to");
    Remove();
    return false;
  }
  return true;
}

void OutputFile::Discard() {
  // A file already committed or never opened is left in place.
  if (!IsOpen()) return;
  file_.Close();
  Remove();
}

bool OutputFile::CommitAs(OutputFolder& folder, const std::string& name, std::uint64_t size,
                          std::optional<std::size_t> head) {
  if (!IsOpen()) return false;
  std::string made;
  // Place reports the name it used in made. errno is saved because building the path may change it
  // before Fail reads it.
  if (!folder.Place(name_, name, size, head, made)) {
    const int error = errno;
    path_ = folder.Path() / made;
    errno = error;
    return Fail("cannot create");
  }
  name_ = made;
  path_ = folder.Path() / made;
  return Commit();
}

}  // namespace brindlewick
