/*
 * Holds an output folder as an O_PATH descriptor and creates files relative to it with openat.
 * Paths are used only for messages. MakeFile picks free numbered names, and remembers per name
 * which number to try next.
 */
#include "platform/OutputFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SystemError.h"

namespace brindlewick {

namespace fs = std::filesystem;

// Puts the number before the last extension: "a.tar.gz" with 3 gives "a.tar (3).gz".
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
  // The descriptor goes into a shared_ptr so files made here can hold the folder open through
  // Shared().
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
  // fpathconf returns -1 on error or when there is no limit; 255 is used then.
  return nameMax > 0 ? static_cast<std::size_t>(nameMax) : 255;
}

FileDescriptor OutputFolder::MakeFile(const std::string& name, ExistingFile existing,
                                      std::string& made) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  if (existing == ExistingFile::Truncate) {
    made = name;
    ++namesTried_;
    return FileDescriptor(::openat(Descriptor(), name.c_str(), flags | O_TRUNC, 0644));
  }
  // With "x.jpg" made twice, next goes 0 then 1, so the second call tries "x (1).jpg" at once. A
  // failure other than EEXIST leaves next and errno as they are.
  int& next = nextNumbers_[name];
  for (;;) {
    made = next == 0 ? name : NumberedName(name, next).string();
    ++namesTried_;
    FileDescriptor file(::openat(Descriptor(), made.c_str(), flags | O_EXCL, 0644));
    if (file.IsValid() || errno != EEXIST) {
      if (file.IsValid()) ++next;
      return file;
    }
    // Here errno is still EEXIST from the last open.
    if (next >= kMaxFreeNameNumber) return file;
    ++next;
  }
}

}  // namespace brindlewick
