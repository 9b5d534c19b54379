/*
 * Makes, numbers and renames files inside one folder held open by a descriptor, every call
 * relative to it. MakeFile and Place share a NameFamily per requested name in families_, whose
 * next counter skips numbers already found taken. CopiesOf lists existing copies once and moves
 * next up to the first free number. MakePartial makes hidden files that Place later renames onto a
 * free name through RenameToFree, which never replaces a file.
 */
#include "platform/OutputFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/SystemError.h"

namespace brindlewick {

namespace fs = std::filesystem;

namespace {

// O_CREAT with O_EXCL fails with EEXIST whenever the name exists, so a file made with these flags
// is always new.
constexpr int kNewFileFlags = O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

std::string PartialName() {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Seeded once per thread, so threads never share generator state.
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name(kPartialPrefix);
  for (int i = 0; i < 6; ++i) name += kLetters[random() % kLetters.size()];
  return name;
}

}  // namespace

// "dir/a.jpg" with 2 gives "dir/a (2).jpg".
fs::path NumberedName(const fs::path& path, int number) {
  fs::path name = path.stem();
  name += " (" + std::to_string(number) + ")";
  name += path.extension();
  return path.parent_path() / name;
}

std::optional<OutputFolder> OutputFolder::Open(const fs::path& path, std::string* error) {
  // O_PATH: a folder that may be written and searched but not listed opens too.
  FileDescriptor folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsValid()) {
    if (error) *error = DescribeSystemError("cannot open", path.string(), errno);
    return std::nullopt;
  }
  return Adopt(std::move(folder), path);
}

OutputFolder OutputFolder::Adopt(FileDescriptor folder, const fs::path& path) {
  OutputFolder opened;
  opened.folder_ = std::make_shared<const FileDescriptor>(std::move(folder));
  opened.path_ = path;
  return opened;
}

std::size_t OutputFolder::NameMax() const {
  const long nameMax = ::fpathconf(Descriptor(), _PC_NAME_MAX);
  // fpathconf gives -1 on error or when there is no limit; 255 is then assumed.
  return nameMax > 0 ? static_cast<std::size_t>(nameMax) : 255;
}

FileDescriptor OutputFolder::MakeFile(const std::string& name, ExistingFile existing,
                                      std::string& made) {
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  // Truncate takes the name outright and leaves the family's counter untouched.
  if (existing == ExistingFile::Truncate) {
    made = name;
    ++namesTried_;
    return FileDescriptor(::openat(Descriptor(), name.c_str(), flags | O_TRUNC, 0644));
  }
  int& next = families_[name].next;
  for (;;) {
    made = next == 0 ? name : NumberedName(name, next).string();
    ++namesTried_;
    // With "a.jpg" and "a (1).jpg" present and next at 0: "a.jpg" and "a (1).jpg" give EEXIST, "a
    // (2).jpg" is made and next becomes 3.
    FileDescriptor file(::openat(Descriptor(), made.c_str(), flags | O_EXCL, 0644));
    // Any error but EEXIST ends the search, since another number would not cure it.
    if (file.IsValid() || errno != EEXIST) {
      if (file.IsValid()) ++next;
      return file;
    }
    if (next >= kMaxFreeNameNumber) return file;
    ++next;
  }
}

FileDescriptor OutputFolder::MakePartial(std::string& made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = PartialName();
    FileDescriptor file(::openat(Descriptor(), made.c_str(), O_RDWR | kNewFileFlags, 0644));
    // Collisions of random names are retried; any other error returns at once.
    if (file.IsValid() || errno != EEXIST) return file;
  }
  return FileDescriptor();
}

std::vector<FolderCopy>& OutputFolder::CopiesOf(const std::string& name) {
  NameFamily& family = families_[name];
  if (family.listed) return family.copies;
  family.listed = true;
  for (int number = 0; number <= kMaxFreeNameNumber; ++number) {
    const std::string candidate = number == 0 ? name : NumberedName(name, number).string();
    struct stat status {};
    // Not found is the first free name; a name refused tells nothing further.
    if (::fstatat(Descriptor(), candidate.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // max keeps next from going back below numbers MakeFile or Place already used.
      family.next = std::max(family.next, number);
      break;
    }
    if (S_ISREG(status.st_mode)) {
      family.copies.push_back({candidate, static_cast<std::uint64_t>(status.st_size), {}});
    }
  }
  return family.copies;
}

bool OutputFolder::Place(const std::string& partial, const std::string& name, std::uint64_t size,
                         std::optional<std::size_t> head, std::string& made) {
  NameFamily& family = families_[name];
  for (;;) {
    made = family.next == 0 ? name : NumberedName(name, family.next).string();
    ++namesTried_;
    if (RenameToFree(partial, made)) {
      // An unlisted family needs no entry: the first CopiesOf finds this file on disk.
      if (family.listed) family.copies.push_back({made, size, head});
      ++family.next;
      return true;
    }
    // EEXIST means the name is taken, so the next number is tried.
    if (errno != EEXIST || family.next >= kMaxFreeNameNumber) return false;
    ++family.next;
  }
}

// Renames from to the name to, which must be free: EEXIST when it is taken.
bool OutputFolder::RenameToFree(const std::string& from, const std::string& to) {
  if (renameNoReplace_) {
    if (::renameat2(Descriptor(), from.c_str(), Descriptor(), to.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    // EINVAL: a file system without such a rename (FUSE, network ones), or a
    // name it refuses, which taking the name below tells apart.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  }
  // The name is taken first, so that the rename replaces only our own empty file.
  FileDescriptor taken(::openat(Descriptor(), to.c_str(), O_WRONLY | kNewFileFlags, 0644));
  // Fails with EEXIST when the name is taken, which Place reads as a cue to try the next number.
  if (!taken.IsValid()) return false;
  // Reached only once taking the name worked, so later renames go straight to this path.
  renameNoReplace_ = false;
  taken.Close();
  if (::renameat(Descriptor(), from.c_str(), Descriptor(), to.c_str()) == 0) return true;
  const int error = errno;
  ::unlinkat(Descriptor(), to.c_str(), 0);
  errno = error;
  return false;
}

}  // namespace brindlewick
