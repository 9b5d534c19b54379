/*
 * Maps drive letters to paths. Build takes the entries of BRINDLEWICK_DRIVES first, then gives
 * each unmapped block device the next free letter from C, or A for a floppy. Add keeps drives_
 * sorted by letter, and Find upper-cases the letter it is asked for, so 'f' finds F.
 */
#include "platform/DriveTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/DeviceVolume.h"

namespace brindlewick {

namespace {

bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

DriveTable DriveTable::FromSystem(const SystemPaths& paths) {
  return Build(std::getenv("BRINDLEWICK_DRIVES"), ListBlockDevices(paths), paths);
}

DriveTable DriveTable::Build(const char* driveMap, const std::vector<BlockDevice>& devices,
                             const SystemPaths& paths) {
  DriveTable table(paths);
  std::string_view rest = driveMap ? driveMap : "";
  while (!rest.empty()) {
    // Without a ';', npos is clamped to the size, so the last entry runs to the end and rest
    // empties: "F=/a.img;g=/b" gives F and G.
    const std::size_t end = std::min(rest.find(';'), rest.size());
    const std::string_view entry = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // This skips the empty entry after a trailing ';' and a bare "F=". When a letter appears
    // twice, the first entry wins.
    if (entry.size() < 3 || !IsLetter(entry[0]) || entry[1] != '=') continue;
    const char letter = Upper(entry[0]);
    if (table.Find(letter)) continue;
    const std::string path(entry.substr(2));
    table.Add(letter, path, table.TypeOfPath(path));
  }

  const auto mapped = [&](const BlockDevice& device) {
    return std::any_of(table.drives_.begin(), table.drives_.end(),
                       [&](const Drive& d) { return d.path == device.devicePath; });
  };
  char next = 'C';
  for (const BlockDevice& device : devices) {
    // A device the map already names is not given a second letter.
    if (mapped(device)) continue;
    const DriveType type = device.removable ? DriveType::Removable : DriveType::Fixed;
    // Only the first floppy gets A, and a floppy never uses up a letter from C to Z.
    if (device.floppy) {
      if (!table.Find('A')) table.Add('A', device.devicePath, DriveType::Removable);
      continue;
    }
    while (next <= 'Z' && table.Find(next)) ++next;
    if (next > 'Z') break;
    table.Add(next, device.devicePath, type);
  }
  return table;
}

DriveTable DriveTable::ForPath(char letter, const std::string& path, const SystemPaths& paths) {
  DriveTable table(paths);
  table.Add(Upper(letter), path, table.TypeOfPath(path));
  return table;
}

char DriveTable::AttachImage(const std::string& path) {
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    if (!Find(letter)) {
      Add(letter, path, DriveType::Removable);
      return letter;
    }
  }
  // '\0' means C to Z are all taken. A and B are never handed out here.
  return '\0';
}

void DriveTable::Add(char letter, const std::string& path, DriveType type) {
  const auto at = std::lower_bound(drives_.begin(), drives_.end(), letter,
                                   [](const Drive& d, char l) { return d.letter < l; });
  drives_.insert(at, Drive{letter, path, type});
}

DriveType DriveTable::TypeOfPath(const std::string& path) const {
  struct stat info {};
  // A path that is not a block device, or one that sysfs cannot describe, counts as removable.
  if (::stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
    const auto facts = DescribeBlockDevice(info.st_rdev, paths_);
    return facts && !facts->removable ? DriveType::Fixed : DriveType::Removable;
  }
  return DriveType::Removable;
}

const Drive* DriveTable::Find(char letter) const {
  const auto at = std::find_if(drives_.begin(), drives_.end(),
                               [&](const Drive& d) { return d.letter == Upper(letter); });
  return at == drives_.end() ? nullptr : &*at;
}

std::uint32_t DriveTable::PresentDrives() const {
  std::uint32_t mask = 0;
  // A is bit 0, so drives A, C and E give 0b10101, which is 21.
  for (const Drive& drive : drives_) mask |= 1u << (drive.letter - 'A');
  return mask;
}

DriveType DriveTable::TypeOf(char letter) const {
  const Drive* drive = Find(letter);
  return drive ? drive->type : DriveType::Other;
}

OpenResult DriveTable::Open(char letter) {
  const Drive* drive = Find(letter);
  if (!drive) return {nullptr, std::string("no drive ") + Upper(letter) + ":", ENODEV};
  return DeviceVolume::Open(drive->path);
}

std::optional<std::uint64_t> DriveTable::TotalBytes(char letter) {
  const Drive* drive = Find(letter);
  struct stat info {};
  // There is no size for a missing letter, a failed stat, or anything but a regular file or a
  // block device.
  if (!drive || ::stat(drive->path.c_str(), &info) != 0) return std::nullopt;
  if (S_ISREG(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
  if (!S_ISBLK(info.st_mode)) return std::nullopt;
  const auto facts = DescribeBlockDevice(info.st_rdev, paths_);
  if (!facts || facts->bytes == 0) return std::nullopt;  // no medium in the reader
  return facts->bytes;
}

}  // namespace brindlewick
