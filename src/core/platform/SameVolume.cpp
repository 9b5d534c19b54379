#include "platform/SameVolume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/MountInfo.h"
#include "platform/SystemError.h"

namespace brindlewick {

namespace fs = std::filesystem;

namespace {

// Stacks of devices and file systems are shallow; the bound only guards
// against a loop in a damaged or hostile view of them.
constexpr int kMaxDepth = 8;

std::string DeviceText(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The walk's end: the folder, its mount, and the sizes statfs gives for it.
struct Located {
  FolderPlace place;
  std::uint64_t blocks = 0, files = 0, blockSize = 0;
  bool whole = false;  // every part of the path was there
};

// The mount a descriptor is on, as its fdinfo names it.
int MountIdOf(int fd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
  std::string key;
  int id = -1;
  while (info >> key) {
    if (key == "mnt_id:") {
      info >> id;
      return id;
    }
    info.ignore(4096, '\n');
  }
  return -1;
}

std::optional<Located> Describe(int fd, bool whole) {
  struct stat info {};
  struct statfs sizes {};
  if (::fstat(fd, &info) != 0 || ::fstatfs(fd, &sizes) != 0) return std::nullopt;
  Located located;
  located.place.mountId = MountIdOf(fd);
  located.place.device = info.st_dev;
  std::error_code error;
  located.place.real = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  located.blocks = sizes.f_blocks;
  located.files = sizes.f_files;
  located.blockSize = static_cast<std::uint64_t>(sizes.f_bsize);
  located.whole = whole;
  return located;
}

// Walks the path part by part from the root or the working folder, each step
// an openat that follows links as the kernel will when the folder is made.
std::optional<Located> Locate(const fs::path& folder, std::string* error) {
  const char* start = folder.is_absolute() ? "/" : ".";
  FileDescriptor current(::open(start, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.IsValid()) {
    if (error) *error = DescribeSystemError("cannot open", start, errno);
    return std::nullopt;
  }
  int missing = 0;  // folders the walk has gone into that do not exist yet
  bool whole = true;
  for (const fs::path& part : folder.relative_path()) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (missing > 0) {
      missing += name == ".." ? -1 : 1;
      continue;
    }
    FileDescriptor next(::openat(current.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (next.IsValid()) {
      current = std::move(next);
      continue;
    }
    struct stat entry {};
    if (errno == ENOENT &&
        ::fstatat(current.Get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      whole = false;
      ++missing;
      continue;
    }
    // A file, a dangling or looping link, a folder that may not be searched:
    // nothing can be made past it, so what is written stays where the walk is.
    whole = false;
    break;
  }
  auto located = Describe(current.Get(), whole);
  if (!located && error) *error = DescribeSystemError("cannot look at", folder.string(), errno);
  return located;
}

// File systems that keep their files in memory or make them up: nothing
// written there reaches a disk.
bool IsMemoryFileSystem(const std::string& type) {
  static const std::set<std::string> kTypes = {
      "tmpfs",  "ramfs",      "devtmpfs",   "hugetlbfs", "proc",     "sysfs",
      "cgroup", "cgroup2",    "devpts",     "mqueue",    "debugfs",  "tracefs",
      "pstore", "securityfs", "bpf",        "configfs",  "efivarfs", "binfmt_misc",
      "nsfs",   "fusectl",    "rpc_pipefs", "selinuxfs"};
  return kTypes.count(type) > 0;
}

bool Holds(const fs::path& folder, const fs::path& path) {
  auto part = path.begin();
  for (const fs::path& name : folder) {
    if (name.empty()) continue;
    if (part == path.end() || *part != name) return false;
    ++part;
  }
  return true;
}

// A part of a device or a file, in bytes: [begin, end).
struct Span {
  std::uint64_t begin = 0;
  std::uint64_t end = UINT64_MAX;  // to the end, wherever that is

  // The same bytes in what lies below, where this layer starts at offset and
  // shows length bytes (0: all to the end).
  Span Below(std::uint64_t offset, std::uint64_t length) const {
    const auto add = [](std::uint64_t a, std::uint64_t b) {
      return a > UINT64_MAX - b ? UINT64_MAX : a + b;
    };
    const std::uint64_t last = length == 0 ? end : std::min(end, length);
    return {add(offset, begin), add(offset, last)};
  }
  bool Overlaps(const Span& other) const {
    return begin < end && other.begin < other.end && begin < other.end && other.begin < end;
  }
};

// A piece of storage, a block device or a file behind a loop device, and the
// bytes of it at stake.
struct Storage {
  bool file = false;
  dev_t device = 0;
  ino_t inode = 0;
  Span span;

  bool Meets(const Storage& other) const {
    return file == other.file && device == other.device && inode == other.inode &&
           span.Overlaps(other.span);
  }
};

// Everything that files written into a folder could change, followed down
// from the folder's file system: its mount, the overlay's upper folder, the
// btrfs devices, partitions to their disks, mapper devices to what they are
// built on, loop devices to their backing files and those files' own file
// systems. What cannot be followed is noted as the reason. Without
// intoFileSystems the walk stops at a backing file: so a volume is followed,
// whose bytes are in the file and not in what else its disk holds.
class StorageWalk {
 public:
  StorageWalk(const SystemPaths& paths, bool intoFileSystems)
      : paths_(paths), intoFileSystems_(intoFileSystems) {}

  void Place(const Located& located, int depth) {
    const FolderPlace& place = located.place;
    if (depth > kMaxDepth) return Unknown(TooDeep(place.real));
    const std::vector<MountEntry>* mounts = Mounts();
    if (!mounts) return;
    const MountEntry* entry = FindMount(*mounts, place);
    if (!entry) {
      if (major(place.device) != 0) return Device(place.device, {}, depth + 1);
      return Unknown("the file system of " + place.real.string() + " is not listed in " +
                     paths_.mountinfo.string());
    }
    if (entry->type == "overlay") return Overlay(located, *entry, depth);
    if (entry->type == "btrfs") {
      const std::vector<dev_t> devices = BtrfsDevicesWith(entry->source, paths_);
      if (devices.empty()) {
        return Unknown("the btrfs file system at " + entry->mountPoint.string() + ", on " +
                       entry->source + ", lists no devices under " +
                       (paths_.sys / "fs" / "btrfs").string());
      }
      for (const dev_t device : devices) Device(device, {}, depth + 1);
      return;
    }
    if (major(entry->device) != 0) return Device(entry->device, {}, depth + 1);
    if (IsMemoryFileSystem(entry->type)) return;
    Unknown(place.real.string() + " is on a " + entry->type +
            " file system, which does not tell which disk holds its files");
  }

  // Notes span of device, and the same bytes on everything it is built on.
  void Device(dev_t device, Span span, int depth) {
    if (!visited_.insert({device, span.begin, span.end}).second) return;
    found_.push_back({false, device, 0, span});
    if (depth > kMaxDepth) return Unknown(TooDeep(DeviceText(device)));
    const auto facts = DescribeBlockDevice(device, paths_);
    if (!facts) {
      return Unknown("block device " + DeviceText(device) + " has no entry under " +
                     (paths_.sys / "dev" / "block").string());
    }
    if (facts->partition && facts->wholeDisk != device) {
      // Where a partition starts is not known: it may be anywhere on its disk.
      const Span onDisk = facts->start ? span.Below(*facts->start, facts->bytes) : Span{};
      Device(facts->wholeDisk, onDisk, depth + 1);
    }
    // How a mapper or RAID device lays its bytes on its parts is not followed.
    for (const dev_t slave : facts->slaves) Device(slave, {}, depth + 1);
    if (facts->loopBackingFile) {
      BackingFile(*facts->loopBackingFile, facts->name,
                  span.Below(facts->loopOffset, facts->loopSizeLimit), depth + 1);
    }
  }

  void Image(const VolumeIdentity& image) {
    found_.push_back({true, image.device, image.inode, {}});
  }

  const std::vector<Storage>& Found() const { return found_; }
  const std::string& Reason() const { return reason_; }

 private:
  void Unknown(const std::string& reason) {
    if (reason_.empty()) reason_ = reason;
  }

  static std::string TooDeep(const std::string& what) {
    return "the devices and file systems under " + what + " are stacked too deep to follow";
  }

  const std::vector<MountEntry>* Mounts() {
    if (mounts_) return &*mounts_;
    if (mountsFailed_) return nullptr;
    std::ifstream in(paths_.mountinfo);
    if (!in) {
      mountsFailed_ = true;
      Unknown(DescribeSystemError("cannot read", paths_.mountinfo.string(), errno));
      return nullptr;
    }
    mounts_ = ParseMountInfo(in);
    return &*mounts_;
  }

  // The entry of the place's mount. The kernel numbers each mount once; a table
  // that lists one number more than once (a test's, describing folders of one
  // real mount as mounts of their own) is read by the longest mount point that
  // holds the place.
  static const MountEntry* FindMount(const std::vector<MountEntry>& mounts,
                                     const FolderPlace& place) {
    const MountEntry* best = nullptr;
    std::size_t bestLength = 0;
    for (const MountEntry& entry : mounts) {
      if (entry.id != place.mountId) continue;
      const std::size_t length = entry.mountPoint.native().size();
      if (!best) {
        best = &entry;
        bestLength = Holds(entry.mountPoint, place.real) ? length : 0;
      } else if (Holds(entry.mountPoint, place.real) && length > bestLength) {
        best = &entry;
        bestLength = length;
      }
    }
    return best;
  }

  // An overlay writes into its upper folder. mountinfo gives that folder as it
  // was named at mount time, so the folder found there must report the sizes
  // the overlay reports (an overlay's statfs is its upper file system's).
  void Overlay(const Located& overlay, const MountEntry& entry, int depth) {
    const auto upper = entry.Option("upperdir");
    if (!upper) return;  // read-only: nothing can be written into it
    const std::string where = "the overlay at " + entry.mountPoint.string() + " writes into ";
    if (!fs::path(*upper).is_absolute()) {
      return Unknown(where + *upper + ", a folder named relative to where it was mounted");
    }
    const auto located = Locate(*upper, nullptr);
    if (!located || !located->whole) return Unknown(where + *upper + ", which is not there");
    if (located->blocks != overlay.blocks || located->files != overlay.files ||
        located->blockSize != overlay.blockSize) {
      return Unknown(where + *upper + ", but the folder there now is on another file system");
    }
    Place(*located, depth + 1);
  }

  void BackingFile(const std::string& path, const std::string& loop, Span span, int depth) {
    struct stat info {};
    FileDescriptor file(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!file.IsValid() || ::fstat(file.Get(), &info) != 0) {
      return Unknown("the file behind " + loop + ", " + path + ", is not there");
    }
    if (S_ISBLK(info.st_mode)) return Device(info.st_rdev, span, depth);
    found_.push_back({true, info.st_dev, info.st_ino, span});
    // Writing into the loop device changes the file, and so the disk it is on
    // (a sparse file takes new blocks there).
    if (!intoFileSystems_) return;
    if (const auto located = Describe(file.Get(), true)) Place(*located, depth + 1);
  }

  const SystemPaths& paths_;
  const bool intoFileSystems_;
  std::optional<std::vector<MountEntry>> mounts_;
  bool mountsFailed_ = false;
  std::set<std::tuple<dev_t, std::uint64_t, std::uint64_t>> visited_;
  std::vector<Storage> found_;
  std::string reason_;
};

// The storage that holds the volume's bytes: the image; or the device and
// everything it lies on, down to the files behind loop devices.
StorageWalk VolumeStorage(const VolumeIdentity& source, const SystemPaths& paths) {
  StorageWalk walk(paths, false);
  if (source.blockDevice) {
    walk.Device(source.device, {}, 0);
  } else {
    walk.Image(source);
  }
  return walk;
}

bool Meet(const std::vector<Storage>& folder, const std::vector<Storage>& volume) {
  for (const Storage& a : folder) {
    for (const Storage& b : volume) {
      if (a.Meets(b)) return true;
    }
  }
  return false;
}

// Where a volume that may lie below the folder could not be followed, the
// folder is refused all the same.
VolumeCheck Judge(const StorageWalk& folder, const VolumeIdentity& source,
                  const SystemPaths& paths) {
  const StorageWalk volume = VolumeStorage(source, paths);
  if (Meet(folder.Found(), volume.Found())) return {true, false, ""};
  if (!folder.Reason().empty()) return {false, true, folder.Reason()};
  if (!volume.Reason().empty()) return {false, true, volume.Reason()};
  return {};
}

}  // namespace

std::optional<FolderPlace> LocateFolder(const fs::path& folder, std::string* error) {
  const auto located = Locate(folder, error);
  if (!located) return std::nullopt;
  return located->place;
}

VolumeCheck FolderRestsOn(const fs::path& folder, const VolumeIdentity& source,
                          const SystemPaths& paths) {
  std::string error;
  const auto located = Locate(folder, &error);
  if (!located) return {false, true, error};
  StorageWalk walk(paths, true);
  walk.Place(*located, 0);
  return Judge(walk, source, paths);
}

VolumeCheck DirectoryRestsOn(int directory, const VolumeIdentity& source,
                             const SystemPaths& paths) {
  const auto located = Describe(directory, true);
  if (!located) return {false, true, DescribeSystemError("cannot look at", "the folder", errno)};
  StorageWalk walk(paths, true);
  walk.Place(*located, 0);
  return Judge(walk, source, paths);
}

bool DeviceRestsOn(dev_t device, const VolumeIdentity& source, const SystemPaths& paths) {
  StorageWalk walk(paths, true);
  walk.Device(device, {}, 0);
  return Meet(walk.Found(), VolumeStorage(source, paths).Found());
}

std::optional<VolumeIdentity> IdentifyVolume(const fs::path& source, std::string* error) {
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) {
    if (error) *error = DescribeSystemError("cannot look at", source.string(), errno);
    return std::nullopt;
  }
  if (S_ISBLK(info.st_mode)) return VolumeIdentity{true, info.st_rdev, 0, source.string()};
  return VolumeIdentity{false, info.st_dev, info.st_ino, source.string()};
}

VolumeCheck LiesOnVolume(const fs::path& folder, const fs::path& source, const SystemPaths& paths) {
  const auto identity = IdentifyVolume(source);
  if (!identity) return {};
  return FolderRestsOn(folder, *identity, paths);
}

}  // namespace brindlewick
