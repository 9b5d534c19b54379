/*
 * Test helpers that attach files as loop devices and mount file systems, each undone by its
 * destructor, with shell commands run through RunCommand. LoopDevice calls losetup, and partx when
 * a partitioned image's first partition node is missing; Mount calls mount(2) and, on a kernel
 * without exFAT, falls back to exfat-fuse. SectorsReadFrom reads the kernel's read counter so a
 * test can see how much of a device was read.
 */
#include "support/LoopMount.h"

#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "support/TestFiles.h"

namespace brindlewick::test {

namespace fs = std::filesystem;

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[512];
  // Reads until fread returns 0, at the end of the output or on an error.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    text.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  if (output) *output = text;
  // A command killed by a signal gives -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint64_t SectorsReadFrom(const std::string& device) {
  std::ifstream stat("/sys/block/" + fs::path(device).filename().string() + "/stat");
  std::uint64_t reads = 0, merged = 0, sectors = 0;
  // The stat file starts with reads completed, reads merged and sectors read, so the third field
  // is kept; an unreadable file leaves 0.
  stat >> reads >> merged >> sectors;
  return sectors;
}

LoopDevice::LoopDevice(const fs::path& file, bool partitions) {
  std::string output;
  // losetup --show prints the device; output not starting with "/dev/" counts as failure even on
  // exit 0.
  if (RunCommand(std::string("losetup --find --show ") + (partitions ? "--partscan " : "") +
                     Quote(file.string()),
                 &output) != 0 ||
      output.rfind("/dev/", 0) != 0) {
    error_ = "losetup: " + output;
    return;
  }
  // Keeps the first line only, so "/dev/loop3\n" becomes "/dev/loop3".
  path_ = output.substr(0, output.find('\n'));
  if (partitions && !fs::exists(Partition(1)) &&
      RunCommand("partx --add " + Quote(path_), &output) != 0) {
    error_ = "partx: " + output;
  }
}

LoopDevice::~LoopDevice() {
  if (Attached()) RunCommand("losetup --detach " + Quote(path_));
}

Mount::Mount(const std::string& source, const fs::path& target, const std::string& type,
             const std::string& options, unsigned long flags)
    : target_(target) {
  std::error_code ignored;
  fs::create_directories(target, ignored);
  if (::mount(source.c_str(), target.c_str(), type.c_str(), flags,
              options.empty() ? nullptr : options.c_str()) == 0) {
    mounted_ = true;
    return;
  }
  // errno is tested below before RunCommand runs, since && evaluates left to right.
  error_ = "mount " + type + " " + source + ": " + std::strerror(errno);
  // A kernel without exFAT: exfat-fuse mounts it, as desktops do.
  if (errno == ENODEV && type == "exfat" && options.empty() &&
      RunCommand("command -v mount.exfat-fuse") == 0) {
    std::string output;
    // MS_RDONLY is the only flag passed on, as "-o ro".
    mounted_ = RunCommand(std::string("mount.exfat-fuse ") + (flags & MS_RDONLY ? "-o ro " : "") +
                              Quote(source) + " " + Quote(target.string()),
                          &output) == 0;
    if (!mounted_) error_ = "mount.exfat-fuse " + source + ": " + output;
  }
}

Mount::~Mount() {
  // A mount still busy is taken out of the tree all the same, so the scratch
  // folder's removal never walks into it.
  if (mounted_ && ::umount2(target_.c_str(), 0) != 0) ::umount2(target_.c_str(), MNT_DETACH);
}

}  // namespace brindlewick::test
