#pragma once

#include <sys/types.h>

#include <filesystem>

#include "platform/BlockDevices.h"

namespace brindlewick {

// What is being scanned: a block device, or an image file.
struct VolumeIdentity {
  bool blockDevice = false;
  dev_t device = 0;  // the device itself, or the file system holding the image
  ino_t inode = 0;   // the image's inode
};

// True when writing into folder could change the bytes of the volume at source:
// the folder's file system sits on that device, on a partition of it, on a
// mapper or RAID device built on it, or on a loop device whose backing file is
// the source image (or lies on the source device). A folder that does not exist
// yet is judged by its nearest existing parent.
bool LiesOnVolume(const std::filesystem::path& folder, const std::filesystem::path& source,
                  const SystemPaths& paths = {});

// The same test on device numbers: does the file system on device rest on source?
bool DeviceRestsOn(dev_t device, const VolumeIdentity& source, const SystemPaths& paths = {});

}  // namespace brindlewick
