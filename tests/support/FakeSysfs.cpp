/*
 * Builds a fake sysfs tree under root_. Link makes each device's folder with its dev and size
 * files, adds the class/block and dev/block links, and records the folder in dirs_ under the
 * device's name. Every later call looks names up with dirs_.at(), so a disk must be added before
 * its partitions, slaves, model or loop file, and an unknown name throws std::out_of_range. Remove
 * undoes Link for a device and its partitions. AddMount writes to a separate mountinfo file
 * instead.
 */
#include "support/FakeSysfs.h"

#include <sys/sysmacros.h>

#include <fstream>

#include "support/TestFiles.h"

namespace brindlewick::test {

namespace fs = std::filesystem;

// The dev file holds "MAJ:MIN\n". This is the same text that names the dev/block link, and Remove
// reads it back to find that link.
void FakeSysfs::Link(const std::string& name, const fs::path& dir, dev_t device,
                     std::uint64_t sectors) {
  fs::create_directories(dir);
  WriteFileBytes(dir / "dev",
                 std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "\n");
  WriteFileBytes(dir / "size", std::to_string(sectors) + "\n");
  fs::create_directories(root_ / "class" / "block");
  fs::create_directories(root_ / "dev" / "block");
  // create_directory_symlink throws if the link already exists, so adding a name twice fails here.
  fs::create_directory_symlink(dir, root_ / "class" / "block" / name);
  fs::create_directory_symlink(
      dir, root_ / "dev" / "block" /
               (std::to_string(major(device)) + ":" + std::to_string(minor(device))));
  dirs_[name] = dir;
}

void FakeSysfs::AddDisk(const std::string& name, dev_t device, std::uint64_t sectors,
                        bool removable, const std::string& bus) {
  // With bus "pci0000:00/.../usb2", disk "sdb" lands at
  // root/devices/pci0000:00/.../usb2/block/sdb.
  const fs::path dir = root_ / "devices" / bus / "block" / name;
  Link(name, dir, device, sectors);
  WriteFileBytes(dir / "removable", removable ? "1\n" : "0\n");
}

void FakeSysfs::AddPartition(const std::string& disk, const std::string& name, dev_t device,
                             std::uint64_t sectors) {
  // A partition's folder nests inside its disk's folder. Remove relies on this to find a disk's
  // partitions.
  const fs::path dir = dirs_.at(disk) / name;
  Link(name, dir, device, sectors);
  WriteFileBytes(dir / "partition", "1\n");
  // Laid one after the other from sector 2048, as a partitioning tool would.
  std::uint64_t& start = nextStart_.try_emplace(disk, 2048).first->second;
  WriteFileBytes(dir / "start", std::to_string(start) + "\n");
  start += sectors;
}

void FakeSysfs::AddSlave(const std::string& name, const std::string& slave) {
  fs::create_directories(dirs_.at(name) / "slaves");
  fs::create_directory_symlink(dirs_.at(slave), dirs_.at(name) / "slaves" / slave);
}

void FakeSysfs::SetLoopBackingFile(const std::string& name, const std::string& file) {
  fs::create_directories(dirs_.at(name) / "loop");
  WriteFileBytes(dirs_.at(name) / "loop" / "backing_file", file + "\n");
}

void FakeSysfs::SetModel(const std::string& disk, const std::string& vendor,
                         const std::string& model) {
  fs::create_directories(dirs_.at(disk) / "device");
  WriteFileBytes(dirs_.at(disk) / "device" / "vendor", vendor + "\n");
  WriteFileBytes(dirs_.at(disk) / "device" / "model", model + "\n");
}

void FakeSysfs::Remove(const std::string& name) {
  const fs::path dir = dirs_.at(name);
  // The loop takes out the device itself and any entry whose folder sits directly in its folder,
  // which covers its partitions.
  for (auto at = dirs_.begin(); at != dirs_.end();) {
    const std::string& other = at->first;
    const bool inside = at->second == dir || at->second.parent_path() == dir;
    if (!inside) {
      ++at;
      continue;
    }
    // Each dev file is read before remove_all deletes the folders, because its text names the
    // dev/block link.
    const auto number = ReadFileBytes(at->second / "dev");
    std::string text(number.begin(), number.end());
    // Drops the newline that Link wrote.
    text.erase(text.find_last_not_of('\n') + 1);
    fs::remove(root_ / "class" / "block" / other);
    fs::remove(root_ / "dev" / "block" / text);
    // erase returns the next iterator, so the walk continues without using an erased one.
    at = dirs_.erase(at);
  }
  fs::remove_all(dir);
}

void FakeSysfs::AddBtrfs(const std::string& fsid, const std::vector<std::string>& devices) {
  const fs::path folder = root_ / "fs" / "btrfs" / fsid / "devices";
  fs::create_directories(folder);
  // Each link is named after the device and points to its folder.
  for (const std::string& name : devices)
    fs::create_directory_symlink(dirs_.at(name), folder / name);
}

void FakeSysfs::AddMount(int id, dev_t device, const fs::path& mountPoint, const std::string& type,
                         const std::string& source, const std::string& options) {
  // Appends in kernel mountinfo order: mount id, parent id 1, MAJ:MIN, root "/", mount point,
  // mount options, an optional field, "-", type, source, super options. Lines accumulate in call
  // order.
  std::ofstream(MountInfo(), std::ios::app)
      << id << " 1 " << major(device) << ":" << minor(device) << " / " << mountPoint.string()
      << " rw,relatime shared:1 - " << type << " " << source << " " << options << "\n";
}

}  // namespace brindlewick::test
