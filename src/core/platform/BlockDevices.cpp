/*
 * Reads the kernel's sysfs tree, under the given root, to list the block devices worth offering
 * and to describe one by device number or by name. Each device's link is resolved to its real
 * directory, from which partition, disk, size, loop and model facts are read. Listed devices are
 * sorted so that numbers in names count as numbers. BtrfsDevicesWith reads the btrfs entries to
 * find every device of a file system.
 */
#include "platform/BlockDevices.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace brindlewick {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> ReadSysText(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  // Only the first line is kept, with trailing blanks and newline cut; a missing or empty file
  // gives nothing.
  if (!in || !std::getline(in, text)) return std::nullopt;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

std::optional<std::uint64_t> ReadSysNumber(const fs::path& file) {
  const auto text = ReadSysText(file);
  if (!text || text->empty()) return std::nullopt;
  try {
    // std::stoull throws on text with no number or one too large, which becomes an empty result.
    return std::stoull(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A "dev" file holds "major:minor".
std::optional<dev_t> ReadDeviceNumber(const fs::path& file) {
  const auto text = ReadSysText(file);
  if (!text) return std::nullopt;
  unsigned major_number = 0, minor_number = 0;
  if (std::sscanf(text->c_str(), "%u:%u", &major_number, &minor_number) != 2) return std::nullopt;
  return makedev(major_number, minor_number);
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::optional<BlockDeviceFacts> DescribeDirectory(const fs::path& link) {
  std::error_code error;
  // canonical follows the class or dev link to the device's real directory, where a partition's
  // directory sits inside its disk's.
  const fs::path dir = fs::canonical(link, error);
  if (error) return std::nullopt;

  BlockDeviceFacts facts;
  facts.name = dir.filename().string();
  facts.partition = fs::exists(dir / "partition", error);
  const fs::path disk = facts.partition ? dir.parent_path() : dir;
  facts.removable = ReadSysText(disk / "removable") == "1";
  // sysfs gives size in 512-byte sectors whatever the device's own sector size: 7,744,512 sectors
  // is 3,965,190,144 bytes.
  facts.bytes = ReadSysNumber(dir / "size").value_or(0) * 512;
  facts.wholeDisk = ReadDeviceNumber(disk / "dev").value_or(0);
  if (const auto start = ReadSysNumber(dir / "start");
      start && facts.partition && *start <= UINT64_MAX / 512) {
    facts.start = *start * 512;
  }
  for (const auto& slave : fs::directory_iterator(dir / "slaves", error)) {
    if (const auto number = ReadDeviceNumber(slave.path() / "dev")) facts.slaves.push_back(*number);
  }
  facts.loopBackingFile = ReadSysText(dir / "loop" / "backing_file");
  facts.loopOffset = ReadSysNumber(dir / "loop" / "offset").value_or(0);
  facts.loopSizeLimit = ReadSysNumber(dir / "loop" / "sizelimit").value_or(0);
  for (const char* part : {"vendor", "model"}) {
    const std::string text = ReadSysText(disk / "device" / part).value_or("");
    // A virtio disk's "vendor" is its bus's number for the maker ("0x1af4"):
    // no name a user knows.
    if (text.empty() || StartsWith(text, "0x")) continue;
    facts.model += (facts.model.empty() ? "" : " ") + text;
  }
  facts.usb = dir.string().find("/usb") != std::string::npos;
  return facts;
}

bool IsOffered(const BlockDeviceFacts& facts) {
  const std::string& name = facts.name;
  if (StartsWith(name, "ram") || StartsWith(name, "zram") || StartsWith(name, "sr")) return false;
  // A loop device is offered only with a file attached; others only when removable or not empty,
  // so a removable device of 0 bytes still shows.
  if (StartsWith(name, "loop")) return facts.loopBackingFile.has_value();
  return facts.removable || facts.bytes > 0;
}

}  // namespace

bool NamesACardReader(const std::string& model) {
  static const char* const kWords[] = {"SD", "SDHC", "SDXC", "MICROSD", "MMC", "CF", "XD"};
  const auto isCardWord = [](const std::string& word) {
    return std::any_of(std::begin(kWords), std::end(kWords),
                       [&](const char* known) { return word == known; }) ||
           word.find("CARD") != std::string::npos || word.find("READER") != std::string::npos;
  };
  std::string word;
  // The added space ends the last word so that it is tested too; "Generic SD/MMC" gives GENERIC,
  // SD and MMC, and SD matches.
  for (const char c : model + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      if (isCardWord(word)) return true;
      word.clear();
    }
  }
  return false;
}

bool IsMemoryCard(const BlockDeviceFacts& facts) {
  return StartsWith(facts.name, "mmcblk") || StartsWith(facts.name, "mspblk") ||
         NamesACardReader(facts.model);
}

bool CountsAsRemovable(const BlockDeviceFacts& facts) {
  return facts.removable || IsMemoryCard(facts) || facts.loopBackingFile.has_value();
}

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool digitA = std::isdigit(static_cast<unsigned char>(a[i]));
    const bool digitB = std::isdigit(static_cast<unsigned char>(b[j]));
    if (digitA && digitB) {
      std::size_t endA = i, endB = j;
      while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
      while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
      const std::string runA = a.substr(i, endA - i), runB = b.substr(j, endB - j);
      // Longer runs (without leading zeros) are larger numbers.
      const auto trim = [](const std::string& run) {
        return run.substr(std::min(run.find_first_not_of('0'), run.size()));
      };
      const std::string numberA = trim(runA), numberB = trim(runB);
      if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
      // Runs equal in value, such as 07 and 7, compare as the same and the scan goes on past both.
      if (numberA != numberB) return numberA < numberB;
      i = endA;
      j = endB;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // When one name runs out, the shorter remainder comes first: "sda" sorts before "sda1".
  return a.size() - i < b.size() - j;
}

std::vector<BlockDevice> ListBlockDevices(const SystemPaths& paths) {
  std::vector<BlockDevice> devices;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(paths.sys / "class" / "block", error)) {
    const auto facts = DescribeDirectory(entry.path());
    if (!facts || !IsOffered(*facts)) continue;
    const std::string name = entry.path().filename().string();
    devices.push_back(
        {name, (paths.dev / name).string(), CountsAsRemovable(*facts), StartsWith(name, "fd")});
  }
  std::sort(devices.begin(), devices.end(),
            [](const BlockDevice& a, const BlockDevice& b) { return NaturalLess(a.name, b.name); });
  return devices;
}

std::optional<BlockDeviceFacts> DescribeBlockDevice(dev_t device, const SystemPaths& paths) {
  const std::string number = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  // /sys/dev/block holds a "major:minor" link for every block device.
  return DescribeDirectory(paths.sys / "dev" / "block" / number);
}

std::optional<BlockDeviceFacts> DescribeBlockDeviceNamed(const std::string& name,
                                                         const SystemPaths& paths) {
  // A slash, "." or ".." could lead outside class/block, so such names describe nothing.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  return DescribeDirectory(paths.sys / "class" / "block" / name);
}

std::vector<dev_t> BtrfsDevicesWith(const std::string& device, const SystemPaths& paths) {
  struct stat node {};
  // stat follows links to the node, so a device path whose file name differs from the sysfs name
  // still matches by number.
  const bool isNode = ::stat(device.c_str(), &node) == 0 && S_ISBLK(node.st_mode);
  const std::string name = fs::path(device).filename().string();
  std::vector<dev_t> found;
  std::error_code error;
  for (const auto& fileSystem : fs::directory_iterator(paths.sys / "fs" / "btrfs", error)) {
    std::vector<dev_t> members;
    bool named = false;
    std::error_code listError;
    for (const auto& member : fs::directory_iterator(fileSystem.path() / "devices", listError)) {
      const auto number = ReadDeviceNumber(member.path() / "dev");
      if (!number) continue;
      members.push_back(*number);
      // A file system is taken when any member matches by name or by node number; all its members,
      // the given one included, are added.
      named = named || member.path().filename() == name || (isNode && *number == node.st_rdev);
    }
    if (named) found.insert(found.end(), members.begin(), members.end());
  }
  return found;
}

}  // namespace brindlewick
