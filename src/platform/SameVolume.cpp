#include "platform/SameVolume.h"

#include <sys/stat.h>

namespace brindlewick {

namespace fs = std::filesystem;

namespace {

// Stacks of devices are shallow; the bound only guards against a loop in a
// damaged or hostile sysfs view.
constexpr int kMaxDepth = 8;

bool RestsOn(dev_t device, const VolumeIdentity& source, const SystemPaths& paths, int depth) {
  if (depth > kMaxDepth) return false;
  if (source.blockDevice && device == source.device) return true;
  const auto facts = DescribeBlockDevice(device, paths);
  if (!facts) return false;
  if (source.blockDevice && facts->wholeDisk == source.device) return true;
  for (const dev_t slave : facts->slaves) {
    if (RestsOn(slave, source, paths, depth + 1)) return true;
  }
  if (facts->loopBackingFile) {
    struct stat backing {};
    if (::stat(facts->loopBackingFile->c_str(), &backing) != 0) return false;
    if (!source.blockDevice && backing.st_dev == source.device && backing.st_ino == source.inode) {
      return true;
    }
    return RestsOn(backing.st_dev, source, paths, depth + 1);
  }
  return false;
}

}  // namespace

bool DeviceRestsOn(dev_t device, const VolumeIdentity& source, const SystemPaths& paths) {
  return RestsOn(device, source, paths, 0);
}

bool LiesOnVolume(const fs::path& folder, const fs::path& source, const SystemPaths& paths) {
  struct stat sourceInfo {};
  if (::stat(source.c_str(), &sourceInfo) != 0) return false;
  VolumeIdentity identity;
  if (S_ISBLK(sourceInfo.st_mode)) {
    identity = {true, sourceInfo.st_rdev, 0};
  } else {
    identity = {false, sourceInfo.st_dev, sourceInfo.st_ino};
  }

  fs::path existing = fs::absolute(folder).lexically_normal();
  struct stat folderInfo {};
  while (::stat(existing.c_str(), &folderInfo) != 0) {
    if (!existing.has_relative_path()) return false;
    existing = existing.parent_path();
  }
  return DeviceRestsOn(folderInfo.st_dev, identity, paths);
}

}  // namespace brindlewick
