#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brindlewick {

// Where the kernel's views live; tests point these at a fake tree.
struct SystemPaths {
  std::filesystem::path sys = "/sys";
  std::filesystem::path dev = "/dev";
  std::filesystem::path mountinfo = "/proc/self/mountinfo";
};

// A disk or partition worth offering for a scan.
struct BlockDevice {
  std::string name;        // "sdb1"
  std::string devicePath;  // "/dev/sdb1"
  // The removable flag of its disk, or a memory card or an attached image,
  // which say they are fixed: an SD card in a built-in reader, a loop device.
  bool removable = false;
  bool floppy = false;
};

// The machine's disks and partitions in a stable order (names compared with
// their numbers as numbers: sda, sda2, sda10, sdb). Left out: RAM disks, zram,
// optical drives, loop devices not attached to a file, and fixed devices that
// report no size (unattached network block devices and the like).
std::vector<BlockDevice> ListBlockDevices(const SystemPaths& paths = {});

// What sysfs says of one block device, read without opening the device (no
// rights needed).
struct BlockDeviceFacts {
  std::string name;
  bool partition = false;
  bool removable = false;
  std::uint64_t bytes = 0;
  dev_t wholeDisk = 0;                         // the disk holding a partition, or the device itself
  std::optional<std::uint64_t> start;          // where a partition begins on its disk, in bytes
  std::vector<dev_t> slaves;                   // the devices a mapper or RAID device is built on
  std::optional<std::string> loopBackingFile;  // the file behind an attached loop device
  std::uint64_t loopOffset = 0;                // where in that file the loop device begins
  std::uint64_t loopSizeLimit = 0;             // how much of the file it shows; 0: all to the end
  std::string model;                           // its disk's vendor and model ("SanDisk Ultra")
  bool usb = false;                            // its disk hangs on a USB bus
};

// A card reader's words in a disk's model: "SD", "MMC", "CF", "xD", or a word
// holding "Card" or "Reader" ("Generic STORAGE DEVICE SD/MMC", "Multi-Card").
bool NamesACardReader(const std::string& model);
// A memory card: in a built-in reader (mmcblk, mspblk), or a reader's model.
bool IsMemoryCard(const BlockDeviceFacts& facts);
// Whether a device is offered as a removable drive: its disk's removable
// flag, a memory card, or a loop device on a file (an image).
bool CountsAsRemovable(const BlockDeviceFacts& facts);

std::optional<BlockDeviceFacts> DescribeBlockDevice(dev_t device, const SystemPaths& paths = {});
// The same by the kernel's name of the device ("sdb1").
std::optional<BlockDeviceFacts> DescribeBlockDeviceNamed(const std::string& name,
                                                         const SystemPaths& paths = {});

// The block devices of the btrfs file systems that name `device` (a path such
// as "/dev/loop2", as /proc/self/mountinfo gives a btrfs mount's source) among
// their devices under /sys/fs/btrfs/<fsid>/devices: matched by the kernel's
// name of the device or by the device number of the node it names. Empty when
// none does.
std::vector<dev_t> BtrfsDevicesWith(const std::string& device, const SystemPaths& paths = {});

// Compares names with their digit runs as numbers, so that "sda2" < "sda10".
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace brindlewick
