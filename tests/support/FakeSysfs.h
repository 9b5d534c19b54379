#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/BlockDevices.h"

namespace brindlewick::test {

// A small sysfs tree of made-up block devices, laid out as the kernel does:
// devices/.../NAME with dev, size and removable files, partitions inside their
// disk's folder, and class/block/NAME and dev/block/MAJ:MIN links to them.
class FakeSysfs {
 public:
  explicit FakeSysfs(std::filesystem::path root) : root_(std::move(root)) {}

  void AddDisk(const std::string& name, dev_t device, std::uint64_t sectors,
               bool removable = false);
  void AddPartition(const std::string& disk, const std::string& name, dev_t device,
                    std::uint64_t sectors);
  void AddSlave(const std::string& name, const std::string& slave);
  void SetLoopBackingFile(const std::string& name, const std::string& file);

  SystemPaths Paths() const { return {root_, "/dev"}; }

 private:
  void Link(const std::string& name, const std::filesystem::path& dir, dev_t device,
            std::uint64_t sectors);

  std::filesystem::path root_;
  std::map<std::string, std::filesystem::path> dirs_;
};

}  // namespace brindlewick::test
