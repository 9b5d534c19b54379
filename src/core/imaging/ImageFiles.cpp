/*
 * Opens the image and map files of a drive copy and replaces the map while the copy runs. Open
 * judges both folders against the drive and refuses a file that is the copied source, or a map
 * that is the image. It then either reads a map back and reopens that map's image, or creates a
 * new image with an all-untried map. It checks free space and sizes the image before returning an
 * ImageFiles that keeps the map's folder for SaveMap. Files are opened by name within their
 * folder's descriptor.
 */
#include "imaging/ImageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <tuple>

#include "extraction/RecoveryFolder.h"
#include "platform/SystemError.h"

namespace brindlewick {

namespace fs = std::filesystem;

namespace {

// A map is a few lines an area: a copy of the worst card fits far below this.
constexpr std::size_t kLargestMap = 64u << 20;

fs::path FolderOf(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

std::string Megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// The whole of a regular file; empty with errno set when it cannot be read.
std::optional<std::string> ReadSmallFile(int folder, const std::string& name) {
  // O_NOFOLLOW refuses a symbolic link as the map, and O_NONBLOCK keeps the open from waiting on a
  // named pipe, which the regular-file test then turns away.
  FileDescriptor file(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.IsValid()) return std::nullopt;
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) return std::nullopt;
  // The size cap keeps an odd file from being read whole into memory; EFBIG tells of a regular
  // file too large, EINVAL of anything not a regular file.
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kLargestMap) {
    errno = S_ISREG(st.st_mode) ? EFBIG : EINVAL;
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(file.Get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return text;
}

bool Exists(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether name in folder is the drive's own image file, or the very file
// the other name in another folder is.
bool SameFile(int folder, const std::string& name, dev_t device, ino_t inode) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, 0) == 0 && st.st_dev == device && st.st_ino == inode;
}

}  // namespace

fs::path DefaultMapPath(const fs::path& image) {
  fs::path map = image;
  map += ".map";
  return map;
}

std::string ImageRefusal(VolumeSource& volumes, char letter, const fs::path& file) {
  const VolumeCheck check =
      OpenRecoveryFolder(volumes, std::string(1, letter), FolderOf(file), false).check;
  // Empty only when the folder is known to lie elsewhere; an unknown answer refuses as surely as a
  // known one, with its reason added.
  if (!check.onVolume && !check.unknown) return {};
  const std::string where =
      check.onVolume
          ? file.string() + " would be on the drive it is a copy of."
          : file.string() + " may be on the drive it is a copy of: " + check.reason + ".";
  return where +
         " Writing there could overwrite the very files you want back. Please choose a place on "
         "another drive.";
}

ImageFiles::Opened ImageFiles::Open(VolumeSource& volumes, char letter, const fs::path& image,
                                    const fs::path& map, std::uint64_t size) {
  Opened opened;
  if (image.filename().empty() || map.filename().empty()) {
    opened.error = "an image and its map must be files, not folders";
    return opened;
  }
  // Each folder is judged as opened, whatever its path names later.
  RecoveryFolder imageFolder =
      OpenRecoveryFolder(volumes, std::string(1, letter), FolderOf(image), false);
  RecoveryFolder mapFolder =
      OpenRecoveryFolder(volumes, std::string(1, letter), FolderOf(map), false);
  for (const auto* judged : {&imageFolder, &mapFolder}) {
    if (judged->refusal.empty()) continue;
    // The refusal is worded for the file in that folder; when ImageRefusal finds nothing to say,
    // the folder's own refusal stands.
    opened.refusal = ImageRefusal(volumes, letter, judged == &imageFolder ? image : map);
    if (opened.refusal.empty()) opened.refusal = judged->refusal;
    return opened;
  }
  for (const auto* judged : {&imageFolder, &mapFolder}) {
    if (judged->folder) continue;
    opened.error =
        judged->error.empty() ? "cannot open the folder of " + image.string() : judged->error;
    return opened;
  }
  const int imageAt = imageFolder.folder->Descriptor();
  const int mapAt = mapFolder.folder->Descriptor();
  const std::string imageName = image.filename().string();
  const std::string mapName = map.filename().string();
  // Neither is the drive's own image file, and the map is not the image.
  if (const auto source = volumes.Identify(letter, nullptr); source && !source->blockDevice) {
    for (const auto& [at, name, path] :
         {std::tuple(imageAt, imageName, image), std::tuple(mapAt, mapName, map)}) {
      if (!SameFile(at, name, source->device, source->inode)) continue;
      opened.refusal = path.string() + " is the drive being copied; it is only ever read.";
      return opened;
    }
  }
  struct stat imageFile {};
  struct stat imageFolderStat {
  }, mapFolderStat{};
  // Matching names in the same folder mean one file even before the image exists, when the next
  // check finds nothing to stat.
  if (imageName == mapName && ::fstat(imageAt, &imageFolderStat) == 0 &&
      ::fstat(mapAt, &mapFolderStat) == 0 && imageFolderStat.st_dev == mapFolderStat.st_dev &&
      imageFolderStat.st_ino == mapFolderStat.st_ino) {
    opened.error = "the map must be another file than the image " + image.string();
    return opened;
  }
  // Catches a map that is a link to an existing image under another name.
  if (::fstatat(imageAt, imageName.c_str(), &imageFile, 0) == 0 &&
      SameFile(mapAt, mapName, imageFile.st_dev, imageFile.st_ino)) {
    opened.error = "the map must be another file than the image " + image.string();
    return opened;
  }

  FileDescriptor file;
  // A map being present means carrying on: it must parse for this drive's size, and its image must
  // already be there.
  if (Exists(mapAt, mapName)) {
    const auto text = ReadSmallFile(mapAt, mapName);
    if (!text) {
      opened.error = DescribeSystemError("cannot read the map", map.string(), errno);
      return opened;
    }
    std::string why;
    opened.map = RescueMap::Parse(*text, size, &why);
    if (!opened.map) {
      opened.error = map.string() + " is not the map of a copy of this drive (" + why + ")";
      return opened;
    }
    // No O_CREAT: the map tells of areas already read, which a new empty image would not hold.
    file = FileDescriptor(
        ::openat(imageAt, imageName.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.IsValid()) {
      opened.error = errno == ENOENT
                         ? "the map " + map.string() + " tells of a copy in " + image.string() +
                               ", which is not there; choose another map to begin anew"
                         : DescribeSystemError("cannot open", image.string(), errno);
      return opened;
    }
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      opened.error = image.string() + " is not a regular file";
      return opened;
    }
    opened.carriedOn = true;
  } else {
    if (Exists(imageAt, imageName)) {
      opened.refusal = image.string() +
                       " exists already and is not written over. Choose another name, or give "
                       "the map of the copy it holds to carry that copy on.";
      return opened;
    }
    // O_EXCL makes creation fail if a file of that name appears between the check and here.
    file = FileDescriptor(::openat(imageAt, imageName.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.IsValid()) {
      opened.error = DescribeSystemError("cannot create", image.string(), errno);
      return opened;
    }
    opened.map.emplace(size);
  }

  // Unread areas hold zeros: holes, where the file system has them.
  struct stat st {};
  const std::uint64_t toRead = opened.map->BytesToRead();
  struct statvfs space {};
  const bool told = ::fstat(file.Get(), &st) == 0 && ::fstatvfs(file.Get(), &space) == 0;
  const std::uint64_t free = told ? std::uint64_t{space.f_bavail} * space.f_frsize : 0;
  // Only bytes still to read need room, since unread areas stay holes: with 2e9 bytes left and
  // 1.5e9 free, the message says 2000.0 MB are needed and 1500.0 MB are free.
  if (told && free < toRead) {
    // Only an image made by this call is removed; a carried-on image is never deleted.
    if (!opened.carriedOn) ::unlinkat(imageAt, imageName.c_str(), 0);
    opened.error = "not enough space for " + image.string() + ": the copy needs " +
                   Megabytes(toRead) + ", " + Megabytes(free) + " are free there";
    return opened;
  }
  // The file is only grown to the drive's size, never cut, so an existing larger image keeps its
  // length.
  if (static_cast<std::uint64_t>(st.st_size) < size &&
      ::ftruncate(file.Get(), static_cast<off_t>(size)) != 0) {
    const int why = errno;
    if (!opened.carriedOn) ::unlinkat(imageAt, imageName.c_str(), 0);
    opened.error = DescribeSystemError("cannot make room in", image.string(), why);
    return opened;
  }
  // The map's folder stays open inside ImageFiles, so each SaveMap writes beside the same map
  // whatever its path names later.
  opened.files.emplace(ImageFiles(std::move(*mapFolder.folder), std::move(file), image, map));
  return opened;
}

std::string ImageFiles::SaveMap(const std::string& text) {
  std::string partial;
  FileDescriptor file = mapFolder_.MakePartial(partial);
  if (!file.IsValid()) return DescribeSystemError("cannot write the map", mapPath_.string(), errno);
  std::size_t done = 0;
  int failed = 0;
  while (done < text.size() && failed == 0) {
    const ssize_t n = ::write(file.Get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes makes no progress, so it is taken as a full disk rather than looped
    // on.
    if (n <= 0)
      failed = n < 0 ? errno : ENOSPC;
    else
      done += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so the map's name never points at contents not yet on
  // disk.
  if (failed == 0 && ::fsync(file.Get()) != 0) failed = errno;
  if (failed == 0) failed = file.Close();
  const int folder = mapFolder_.Descriptor();
  // Renaming within one folder replaces the old map in one step; on any failure the old map is
  // left as it was and the partial file is removed.
  if (failed == 0 &&
      ::renameat(folder, partial.c_str(), folder, mapPath_.filename().c_str()) != 0) {
    failed = errno;
  }
  if (failed != 0) {
    ::unlinkat(folder, partial.c_str(), 0);
    return DescribeSystemError("cannot write the map", mapPath_.string(), failed);
  }
  return {};
}

}  // namespace brindlewick
