/*
 * Keeps the table of drive letters. Build lays down the letters of BRINDLEWICK_DRIVES first, then
 * Refresh gives the machine's block devices the letters left, and AttachImage and DetachImage add
 * and remove image files. The owner's thread changes drives_ only under lock_, and reads from
 * other threads go through Copy under the same lock. Open reads a drive through a SparingVolume
 * holding the failed sectors of its current medium, wrapped in a CountedVolume that counts the
 * drive's readers while it lives; DetachImage and InUse look at that count.
 */
#include "platform/DriveTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/ForwardingVolume.h"
#include "platform/images/ImageFormat.h"
#include "platform/images/ImageVolumes.h"
#include "platform/SameVolume.h"
#include "platform/SparingVolume.h"
#include "platform/SystemError.h"

namespace brindlewick {

namespace {

namespace fs = std::filesystem;

// The cast to unsigned char keeps a negative char out of isalpha, where it would be undefined.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// What makes two paths the same drive: the file (device and inode; for an
// EnCase image, its first segment's) or the block device they name.
struct Identity {
  // For a block device this is st_rdev, the device the node names, so two nodes or links to one
  // disk compare equal; for a file it is st_dev.
  dev_t device = 0;
  // Left 0 for a block device, so only the device number decides.
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

// Empty when stat fails. An empty result never equals a present one, so a drive whose path has
// gone matches nothing in AttachImage.
std::optional<Identity> IdentityOf(const std::string& path) {
  struct stat info {};
  if (::stat(ImageIdentityPath(path).c_str(), &info) != 0) return std::nullopt;
  if (S_ISBLK(info.st_mode)) return Identity{info.st_rdev, 0};
  return Identity{info.st_dev, info.st_ino};
}

// A volume of a drive, counted among the drive's readers while it is open.
class CountedVolume final : public ForwardingVolume {
 public:
  // The count lives in a shared_ptr that the Drive in the table and each of its copies also hold,
  // so it outlives a drive erased while a volume is still open.
  CountedVolume(std::unique_ptr<Volume> volume, std::shared_ptr<std::atomic<int>> readers)
      : ForwardingVolume(std::move(volume)), readers_(std::move(readers)) {
    ++*readers_;
  }
  ~CountedVolume() override { --*readers_; }
  CountedVolume(const CountedVolume&) = delete;
  CountedVolume& operator=(const CountedVolume&) = delete;

 private:
  std::shared_ptr<std::atomic<int>> readers_;
};

}  // namespace

int ReadAccessError(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return errno;
  // The mode bits allow it; a device's cgroup or a security module may still
  // refuse, which only an open tells. Opened read-only and closed unread.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

// getenv gives null when the variable is unset, and Build reads null as an empty map.
DriveTable DriveTable::FromSystem(const SystemPaths& paths) {
  return Following(std::getenv("BRINDLEWICK_DRIVES"), paths);
}

// Only a table built here has following_ set, so only it lets the no-argument Refresh read sysfs
// again.
DriveTable DriveTable::Following(const char* driveMap, const SystemPaths& paths) {
  DriveTable table = Build(driveMap, ListBlockDevices(paths), paths);
  table.following_ = true;
  return table;
}

// Mapped letters are added before any device, so a device never takes a letter the map names.
DriveTable DriveTable::Build(const char* driveMap, const std::vector<BlockDevice>& devices,
                             const SystemPaths& paths) {
  DriveTable table(paths);
  std::string_view rest = driveMap ? driveMap : "";
  while (!rest.empty()) {
    // With no ';' left, find gives npos and min clamps it to the size, so the last entry takes the
    // rest: "F=/a;G=/b" gives "F=/a", then "G=/b".
    const std::size_t end = std::min(rest.find(';'), rest.size());
    const std::string_view entry = rest.substr(0, end);
    // end + 1 steps over the ';'; for the last entry end equals the size, and min keeps the
    // removal within the view.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // An entry needs a letter, '=' and at least one path character, so "F=", "7=/x" and the empty
    // entries of ";;" are skipped.
    if (entry.size() < 3 || !IsLetter(entry[0]) || entry[1] != '=') continue;
    const char letter = Upper(entry[0]);
    // The first mapping of a letter wins: "f=/a;F=/b" keeps /a at F.
    if (table.Find(letter)) continue;
    const std::string path(entry.substr(2));
    table.Add(letter, path, table.TypeOfPath(path), DriveOrigin::Mapped);
  }

  // A device whose path is already mapped counts as listed here and gets no second letter.
  table.Refresh(devices);
  return table;
}

bool DriveTable::Refresh(const std::vector<BlockDevice>& devices) {
  // Mapped and attached drives always stay; a device's drive stays while its path is still listed
  // or while its letter is held.
  const auto present = [&](const Drive& drive) {
    return drive.origin != DriveOrigin::Device || drive.letter == held_ ||
           std::any_of(devices.begin(), devices.end(),
                       [&](const BlockDevice& device) { return device.devicePath == drive.path; });
  };
  bool changed = false;
  for (auto at = drives_.begin(); at != drives_.end();) {
    if (present(*at)) {
      ++at;
      continue;
    }
    // Only the erase is locked: other threads read only through Copy, and the owner's own reads
    // need no lock.
    const std::lock_guard hold(*lock_);
    at = drives_.erase(at);
    changed = true;
  }

  const auto listed = [&](const BlockDevice& device) {
    return std::any_of(drives_.begin(), drives_.end(),
                       [&](const Drive& d) { return d.path == device.devicePath; });
  };
  for (const BlockDevice& device : devices) {
    if (listed(device)) continue;
    // A floppy only ever takes A; if A is taken it gets no letter, since FirstFreeLetter starts at
    // C.
    if (device.floppy) {
      if (!Find('A')) {
        Add('A', device.devicePath, DriveType::Removable, DriveOrigin::Device);
        changed = true;
      }
      continue;
    }
    const char letter = FirstFreeLetter();
    // With C to Z all taken, this device and all later ones get no letter; changed still reports
    // what was done before.
    if (letter == '\0') break;
    Add(letter, device.devicePath, device.removable ? DriveType::Removable : DriveType::Fixed,
        DriveOrigin::Device);
    changed = true;
  }
  return changed;
}

DriveTable DriveTable::ForPath(char letter, const std::string& path, const SystemPaths& paths) {
  DriveTable table(paths);
  table.Add(Upper(letter), path, table.TypeOfPath(path), DriveOrigin::Mapped);
  return table;
}

// A regular file or a block device is accepted; a directory or other node is refused with its own
// message.
AttachResult DriveTable::AttachImage(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return {'\0', false, DescribeSystemError("cannot attach", path, errno)};
  }
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    return {'\0', false, "cannot attach " + path + ": not a disk image or block device"};
  }
  // A path naming something already in the table, under any origin, returns that drive's letter
  // with alreadyAttached set.
  if (const auto identity = IdentityOf(path)) {
    for (const Drive& drive : drives_) {
      if (IdentityOf(drive.path) == identity) return {drive.letter, true, {}};
    }
  }
  // Opened now, so that a damaged image or a missing right is said at once
  // rather than found "Not Ready" later.
  if (OpenResult opened = OpenImageOrDevice(path); !opened.volume) {
    // The opened volume is released at the end of the if; a path that fails to open takes no
    // letter.
    return {'\0', false, opened.error};
  }
  const char letter = FirstFreeLetter();
  if (letter == '\0') return {'\0', false, "no drive letter is free for " + path};
  Add(letter, path, DriveType::Removable, DriveOrigin::Attached);
  return {letter, false, {}};
}

std::string DriveTable::DetachImage(char letter) {
  letter = Upper(letter);
  const auto at = std::find_if(drives_.begin(), drives_.end(),
                               [&](const Drive& d) { return d.letter == letter; });
  // Only drives added by AttachImage can be detached; mapped and device drives are refused.
  if (at == drives_.end() || at->origin != DriveOrigin::Attached) {
    return std::string("drive ") + letter + ": is not an attached disk image";
  }
  if (*at->readers > 0) {
    return std::string("drive ") + letter +
           ": is being read (a search, a preview or a copy is running); stop it first";
  }
  const std::lock_guard hold(*lock_);
  drives_.erase(at);
  return {};
}

// One letter is held at a time: holding E while D is held lets D go, and releasing a letter that
// is not held does nothing.
void DriveTable::HoldLetter(char letter, bool hold) {
  letter = Upper(letter);
  if (hold) {
    held_ = letter;
  } else if (held_ == letter) {
    held_ = '\0';
  }
}

// A and B are never handed out here; A goes only to a floppy in Refresh or to a mapped entry.
char DriveTable::FirstFreeLetter() const {
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    if (!Find(letter)) return letter;
  }
  return '\0';
}

void DriveTable::Add(char letter, const std::string& path, DriveType type, DriveOrigin origin) {
  // lower_bound keeps drives_ in ascending letter order: adding E to C, D, F inserts it before F.
  // The position is found outside the lock, which is safe only because the owner's thread alone
  // changes the table.
  const auto at = std::lower_bound(drives_.begin(), drives_.end(), letter,
                                   [](const Drive& d, char l) { return d.letter < l; });
  Drive drive;
  drive.letter = letter;
  drive.path = path;
  drive.type = type;
  drive.origin = origin;
  const std::lock_guard hold(*lock_);
  drives_.insert(at, std::move(drive));
}

DriveType DriveTable::TypeOfPath(const std::string& path) const {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
    const auto facts = DescribeBlockDevice(info.st_rdev, paths_);
    // A block device is Fixed only when sysfs describes it and it does not count as removable; an
    // image file, a failed stat or an undescribed device is Removable.
    return facts && !CountsAsRemovable(*facts) ? DriveType::Fixed : DriveType::Removable;
  }
  return DriveType::Removable;
}

// Linear and unlocked; letters match without regard to case. Callers on other threads use Copy.
const Drive* DriveTable::Find(char letter) const {
  const auto at = std::find_if(drives_.begin(), drives_.end(),
                               [&](const Drive& d) { return d.letter == Upper(letter); });
  return at == drives_.end() ? nullptr : &*at;
}

std::uint32_t DriveTable::PresentDrives() const {
  std::uint32_t mask = 0;
  // Bit letter - 'A': C sets bit 2 (value 4). Letters stay within A to Z, so the shift is at most
  // 25.
  for (const Drive& drive : drives_) mask |= 1u << (drive.letter - 'A');
  return mask;
}

DriveType DriveTable::TypeOf(char letter) const {
  const Drive* drive = Find(letter);
  return drive ? drive->type : DriveType::Other;
}

bool DriveTable::InUse(char letter) const {
  // Reads through Copy, under the lock, so it may run off the owner's thread.
  const auto drive = Copy(letter);
  return drive && *drive->readers > 0;
}

// A copy shares the readers and unreadable pointers with the drive in the table, so counts changed
// through it are the drive's own.
std::optional<Drive> DriveTable::Copy(char letter) const {
  const std::lock_guard hold(*lock_);
  const Drive* drive = Find(letter);
  return drive ? std::optional<Drive>(*drive) : std::nullopt;
}

int DriveTable::ReadError(char letter) const {
  const auto drive = Copy(letter);
  // ENODEV for a free letter; otherwise the result of the probe, which SetReadProbe may replace.
  return drive ? readProbe_(drive->path) : ENODEV;
}

OpenResult DriveTable::Open(char letter) {
  const auto drive = Copy(letter);
  // A free letter gives no volume and ENODEV, as ReadError does.
  if (!drive) return {nullptr, std::string("no drive ") + Upper(letter) + ":", ENODEV};
  OpenResult opened = OpenImageOrDevice(drive->path);
  if (opened.volume) {
    auto spared = std::make_unique<SparingVolume>(std::move(opened.volume),
                                                  drive->unreadable->For(MediumOf(drive->path)));
    opened.volume = std::make_unique<CountedVolume>(std::move(spared), drive->readers);
  }
  return opened;
}

std::string DriveTable::MediumOf(const std::string& path) const {
  struct stat info {};
  // Empty when stat fails, so every path that cannot be stat'ed shares one key.
  if (::stat(ImageIdentityPath(path).c_str(), &info) != 0) return {};
  if (S_ISBLK(info.st_mode)) {
    // The kernel counts each medium a disk has held (a card put in a reader);
    // a partition's count is its disk's.
    const fs::path device =
        paths_.sys / "dev" / "block" /
        (std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev)));
    std::ifstream sequence(device / "diskseq");
    // A partition may have no diskseq of its own, so its disk's file, one directory up, is tried.
    if (!sequence) sequence.open(device / ".." / "diskseq");
    std::string count;
    // When neither file reads, count stays empty and the key ends after the device number.
    sequence >> count;
    return "block " + std::to_string(info.st_rdev) + " " + count;
  }
  // Size and a nanosecond modification time are added, so an image rewritten in place counts as a
  // new medium.
  return "file " + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " +
         std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec);
}

std::optional<std::uint64_t> DriveTable::TotalBytes(char letter) {
  const auto drive = Copy(letter);
  struct stat info {};
  if (!drive || ::stat(drive->path.c_str(), &info) != 0) return std::nullopt;
  if (S_ISREG(info.st_mode)) {
    const ImageFormat format = DetectImageFormat(drive->path);
    // A container image reports the size of the volume it holds; a raw image is as big as its
    // file.
    if (format != ImageFormat::Raw) return ContainerMediaBytes(drive->path, format);
    return static_cast<std::uint64_t>(info.st_size);
  }
  if (!S_ISBLK(info.st_mode)) return std::nullopt;
  const auto facts = DescribeBlockDevice(info.st_rdev, paths_);
  if (!facts || facts->bytes == 0) return std::nullopt;  // no medium in the reader
  return facts->bytes;
}

std::optional<VolumeIdentity> DriveTable::Identify(char letter, std::string* error) {
  const auto drive = Copy(letter);
  if (!drive) {
    // error is written only when the caller passed one.
    if (error) *error = std::string("drive ") + Upper(letter) + ": is no longer in the drive list";
    return std::nullopt;
  }
  return IdentifyVolume(drive->path, error);
}

}  // namespace brindlewick
