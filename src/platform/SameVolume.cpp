#include "platform/SameVolume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/FileDescriptor.h"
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

// mountinfo writes a space, tab, newline, backslash (and, in an option, a
// comma) as a backslash and three octal digits.
std::string Unescape(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
        text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
      plain += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                 (text[i + 3] - '0'));
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// One line of /proc/self/mountinfo: "ID PARENT MAJ:MIN ROOT MOUNT-POINT
// OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS".
struct MountEntry {
  int id = -1;
  dev_t device = 0;
  fs::path mountPoint;
  std::string type, source;
  std::vector<std::string> options;

  std::optional<std::string> Option(const std::string& key) const {
    for (const std::string& option : options) {
      if (option.rfind(key + "=", 0) == 0) return option.substr(key.size() + 1);
    }
    return std::nullopt;
  }
};

std::optional<MountEntry> ParseMountLine(const std::string& line) {
  std::istringstream fields(line);
  MountEntry entry;
  std::string parent, device, root, mountPoint, flags, tag;
  if (!(fields >> entry.id >> parent >> device >> root >> mountPoint >> flags)) return std::nullopt;
  while (fields >> tag && tag != "-") {
  }
  std::string options;
  if (tag != "-" || !(fields >> entry.type >> entry.source)) return std::nullopt;
  fields >> options;
  unsigned majorNumber = 0, minorNumber = 0;
  if (std::sscanf(device.c_str(), "%u:%u", &majorNumber, &minorNumber) != 2) return std::nullopt;
  entry.device = makedev(majorNumber, minorNumber);
  entry.mountPoint = Unescape(mountPoint);
  entry.source = Unescape(entry.source);
  std::istringstream list(options);
  for (std::string option; std::getline(list, option, ',');) {
    entry.options.push_back(Unescape(option));
  }
  return entry;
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

// A piece of storage: a block device, or a file behind a loop device.
struct Storage {
  bool file = false;
  dev_t device = 0;
  ino_t inode = 0;
  // A disk reached from one of its partitions (on the folder's side), or the
  // disk holding the scanned partition (on the volume's side): the two meet
  // only where a whole disk stands on one side.
  bool partOfDisk = false;

  bool Meets(const Storage& other) const {
    return file == other.file && device == other.device && inode == other.inode &&
           !(partOfDisk && other.partOfDisk);
  }
};

// Everything that files written into a folder could change, followed down
// from the folder's file system: its mount, the overlay's upper folder, the
// btrfs devices, partitions to their disks, mapper devices to what they are
// built on, loop devices to their backing files and those files' own file
// systems. What cannot be followed is noted as the reason.
class StorageWalk {
 public:
  explicit StorageWalk(const SystemPaths& paths) : paths_(paths) {}

  void Place(const Located& located, int depth) {
    const FolderPlace& place = located.place;
    if (depth > kMaxDepth) return Unknown(TooDeep(place.real));
    const std::vector<MountEntry>* mounts = Mounts();
    if (!mounts) return;
    const MountEntry* entry = FindMount(*mounts, place);
    if (!entry) {
      if (major(place.device) != 0) return Device(place.device, false, depth + 1);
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
      for (const dev_t device : devices) Device(device, false, depth + 1);
      return;
    }
    if (major(entry->device) != 0) return Device(entry->device, false, depth + 1);
    if (IsMemoryFileSystem(entry->type)) return;
    Unknown(place.real.string() + " is on a " + entry->type +
            " file system, which does not tell which disk holds its files");
  }

  void Device(dev_t device, bool partOfDisk, int depth) {
    if (!visited_.insert({device, partOfDisk}).second) return;
    found_.push_back({false, device, 0, partOfDisk});
    if (depth > kMaxDepth) return Unknown(TooDeep(DeviceText(device)));
    const auto facts = DescribeBlockDevice(device, paths_);
    if (!facts) {
      return Unknown("block device " + DeviceText(device) + " has no entry under " +
                     (paths_.sys / "dev" / "block").string());
    }
    if (facts->partition && facts->wholeDisk != device) Device(facts->wholeDisk, true, depth + 1);
    for (const dev_t slave : facts->slaves) Device(slave, false, depth + 1);
    if (facts->loopBackingFile) BackingFile(*facts->loopBackingFile, facts->name, depth + 1);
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
    mounts_.emplace();
    for (std::string line; std::getline(in, line);) {
      if (auto entry = ParseMountLine(line)) mounts_->push_back(std::move(*entry));
    }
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

  void BackingFile(const std::string& path, const std::string& loop, int depth) {
    struct stat info {};
    FileDescriptor file(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!file.IsValid() || ::fstat(file.Get(), &info) != 0) {
      return Unknown("the file behind " + loop + ", " + path + ", is not there");
    }
    if (S_ISBLK(info.st_mode)) return Device(info.st_rdev, false, depth);
    found_.push_back({true, info.st_dev, info.st_ino, false});
    // Writing into the loop device changes the file, and so the disk it is on.
    if (const auto located = Describe(file.Get(), true)) Place(*located, depth + 1);
  }

  const SystemPaths& paths_;
  std::optional<std::vector<MountEntry>> mounts_;
  bool mountsFailed_ = false;
  std::set<std::pair<dev_t, bool>> visited_;
  std::vector<Storage> found_;
  std::string reason_;
};

// The storage that holds the volume's bytes whole: the image; or the device,
// the disk of a partition (meeting only a whole disk), and the backing file of
// a loop device or of the loop device a partition is on.
std::vector<Storage> VolumeStorage(const VolumeIdentity& source, const SystemPaths& paths) {
  if (!source.blockDevice) return {{true, source.device, source.inode, false}};
  std::vector<Storage> storage = {{false, source.device, 0, false}};
  const auto facts = DescribeBlockDevice(source.device, paths);
  if (!facts) return storage;
  auto backing = facts->loopBackingFile;
  if (facts->partition && facts->wholeDisk != source.device) {
    storage.push_back({false, facts->wholeDisk, 0, true});
    if (const auto disk = DescribeBlockDevice(facts->wholeDisk, paths)) {
      backing = disk->loopBackingFile;
    }
  }
  struct stat file {};
  if (backing && ::stat(backing->c_str(), &file) == 0) {
    if (S_ISBLK(file.st_mode)) {
      storage.push_back({false, file.st_rdev, 0, false});
    } else {
      storage.push_back({true, file.st_dev, file.st_ino, false});
    }
  }
  return storage;
}

bool Meet(const std::vector<Storage>& folder, const std::vector<Storage>& volume) {
  for (const Storage& a : folder) {
    for (const Storage& b : volume) {
      if (a.Meets(b)) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<FolderPlace> LocateFolder(const fs::path& folder, std::string* error) {
  const auto located = Locate(folder, error);
  if (!located) return std::nullopt;
  return located->place;
}

VolumeCheck FolderRestsOn(const fs::path& folder, const VolumeIdentity& source,
                          const SystemPaths& paths) {
  StorageWalk walk(paths);
  std::string error;
  const auto located = Locate(folder, &error);
  if (!located) return {false, true, error};
  walk.Place(*located, 0);
  if (Meet(walk.Found(), VolumeStorage(source, paths))) return {true, false, ""};
  if (!walk.Reason().empty()) return {false, true, walk.Reason()};
  return {};
}

bool DeviceRestsOn(dev_t device, const VolumeIdentity& source, const SystemPaths& paths) {
  StorageWalk walk(paths);
  walk.Device(device, false, 0);
  return Meet(walk.Found(), VolumeStorage(source, paths));
}

VolumeCheck LiesOnVolume(const fs::path& folder, const fs::path& source, const SystemPaths& paths) {
  struct stat sourceInfo {};
  if (::stat(source.c_str(), &sourceInfo) != 0) return {};
  VolumeIdentity identity;
  if (S_ISBLK(sourceInfo.st_mode)) {
    identity = {true, sourceInfo.st_rdev, 0};
  } else {
    identity = {false, sourceInfo.st_dev, sourceInfo.st_ino};
  }
  return FolderRestsOn(folder, identity, paths);
}

}  // namespace brindlewick
