#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace brindlewick::test {

// Runs a command through the shell; its exit code, and what it printed on
// both streams in output.
int RunCommand(const std::string& command, std::string* output = nullptr);

// A loop device attached to a file, detached when destroyed. With partitions
// the kernel is asked to scan the file's partition table; a kernel that cannot
// read one gets the partitions from partx.
class LoopDevice {
 public:
  explicit LoopDevice(const std::filesystem::path& file, bool partitions = false);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  bool Attached() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }  // "/dev/loop3"
  std::string Partition(int number) const { return path_ + "p" + std::to_string(number); }
  const std::string& Error() const { return error_; }

 private:
  std::string path_, error_;
};

// The sectors read from a block device so far ("/dev/loop3"); a loop
// device's count goes on across attachments.
std::uint64_t SectorsReadFrom(const std::string& device);

// A file system mounted on a folder (made as needed), unmounted when destroyed.
// flags are mount(2)'s (MS_RDONLY), options the file system's own.
class Mount {
 public:
  Mount(const std::string& source, const std::filesystem::path& target, const std::string& type,
        const std::string& options = "", unsigned long flags = 0);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }

 private:
  std::filesystem::path target_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace brindlewick::test
