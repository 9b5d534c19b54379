#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/BlockDevices.h"

namespace brindlewick::test {

// A small sysfs tree of made-up block devices, laid out as the kernel does:
// devices/.../NAME with dev, size and removable files, partitions inside their
// disk's folder, and class/block/NAME and dev/block/MAJ:MIN links to them;
// btrfs file systems under fs/btrfs/FSID/devices. Beside it, in ROOT.mountinfo,
// a mount table in the kernel's format.
class FakeSysfs {
 public:
  explicit FakeSysfs(std::filesystem::path root) : root_(std::move(root)) {}

  // The disk's folder is devices/BUS/block/NAME: "virtual", or the path of a
  // controller ("pci0000:00/.../usb2/2-1/...", a disk on USB).
  void AddDisk(const std::string& name, dev_t device, std::uint64_t sectors, bool removable = false,
               const std::string& bus = "virtual");
  // Partitions of a disk follow each other, the first at sector 2048.
  void AddPartition(const std::string& disk, const std::string& name, dev_t device,
                    std::uint64_t sectors);
  void AddSlave(const std::string& name, const std::string& slave);
  void SetLoopBackingFile(const std::string& name, const std::string& file);
  // The disk's device/vendor and device/model files.
  void SetModel(const std::string& disk, const std::string& vendor, const std::string& model);
  // Takes a device (a disk with its partitions) out, as when it is unplugged.
  void Remove(const std::string& name);
  void AddBtrfs(const std::string& fsid, const std::vector<std::string>& devices);
  // One line of the mount table; options are the file system's own ("rw,upperdir=...").
  void AddMount(int id, dev_t device, const std::filesystem::path& mountPoint,
                const std::string& type, const std::string& source,
                const std::string& options = "rw");

  SystemPaths Paths() const { return {root_, "/dev", MountInfo()}; }
  std::filesystem::path MountInfo() const { return root_.string() + ".mountinfo"; }

 private:
  void Link(const std::string& name, const std::filesystem::path& dir, dev_t device,
            std::uint64_t sectors);

  std::filesystem::path root_;
  std::map<std::string, std::filesystem::path> dirs_;
  std::map<std::string, std::uint64_t>
      nextStart_;  // per disk, the sector its next partition starts at
};

}  // namespace brindlewick::test
