/*
 * Walks a destination path one part at a time through O_PATH folder descriptors, each part opened
 * inside the folder already held rather than by the whole path again. DirectoryRestsOn judges the
 * held folder against the source volume before any folder is made in it, and again at the end; a
 * refusal returns with check set and neither folder nor error. Only a folder that passes is handed
 * to OutputFolder::Adopt.
 */
#include "platform/DestinationFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/FileDescriptor.h"
#include "platform/SystemError.h"

namespace brindlewick {

namespace fs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool Refused(const VolumeCheck& check) { return check.onVolume || check.unknown; }

}  // namespace

DestinationFolder OpenDestination(const fs::path& path, const VolumeIdentity& source, bool make,
                                  const SystemPaths& paths) {
  DestinationFolder destination;
  // relative_path drops the root, so "/a/b" walks "a" then "b" from "/", and "a/b" walks them from
  // the working folder.
  const fs::path start = path.is_absolute() ? "/" : ".";
  FileDescriptor current(::open(start.c_str(), kFolderFlags));
  if (!current.IsValid()) {
    destination.error = DescribeSystemError("cannot open", start.string(), errno);
    return destination;
  }
  for (const fs::path& part : path.relative_path()) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    FileDescriptor next(::openat(current.Get(), name.c_str(), kFolderFlags));
    // Only a missing part (ENOENT) is made; any other error, such as EACCES or ENOTDIR, falls to
    // the failure below.
    if (!next.IsValid() && errno == ENOENT && make) {
      destination.check = DirectoryRestsOn(current.Get(), source, paths);
      if (Refused(destination.check)) return destination;
      // EEXIST passes: a folder made by someone else in between is reopened below like one made
      // here.
      if (::mkdirat(current.Get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        destination.error = DescribeSystemError("cannot create", path.string(), errno);
        return destination;
      }
      // The folder just made, not a link put in its place.
      next = FileDescriptor(::openat(current.Get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
    }
    if (!next.IsValid()) {
      // errno is kept before DirectoryRestsOn can change it.
      const int error = errno;
      // Not to be made: the folder it would be made in is judged all the
      // same, so that a path leading onto the volume is refused as that.
      if (!make && error == ENOENT) {
        destination.check = DirectoryRestsOn(current.Get(), source, paths);
        if (Refused(destination.check)) return destination;
      }
      destination.error =
          DescribeSystemError(make ? "cannot create" : "cannot open", path.string(), error);
      return destination;
    }
    current = std::move(next);
  }
  destination.check = DirectoryRestsOn(current.Get(), source, paths);
  if (Refused(destination.check)) return destination;
  destination.folder = OutputFolder::Adopt(std::move(current), path);
  return destination;
}

}  // namespace brindlewick
