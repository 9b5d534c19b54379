#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/BlockDevices.h"
#include "platform/Volume.h"

namespace brindlewick {

// The folder that files written under a path land in: the deepest folder of
// the path that exists, found the way the kernel walks the path when the
// missing folders are made (a link is followed before a ".." after it is
// applied; a ".." after a missing folder undoes it).
struct FolderPlace {
  int mountId = -1;            // its mount's number in /proc/self/mountinfo; -1 when unknown
  dev_t device = 0;            // its st_dev
  std::filesystem::path real;  // its path as the kernel names it
};

// Empty, with the reason in error, only when not even the walk's start (the
// root or the working folder) can be opened.
std::optional<FolderPlace> LocateFolder(const std::filesystem::path& folder,
                                        std::string* error = nullptr);

// Whether files written into a folder could change the bytes of a volume.
struct VolumeCheck {
  // The folder's file system sits on the volume: on the device, on a partition
  // of it, on a mapper device built on it, on an overlay writing there, on a
  // btrfs made of it, or on a loop device whose backing file is the image (or
  // the backing file of the loop device scanned, or lies on the device). The
  // volume is followed down as the folder is, however deep the layers are
  // stacked (a loop device over a loop device over a file); only bytes both
  // share count, so two partitions of one disk, or of one image, do not meet.
  bool onVolume = false;
  // Not on it as far as could be seen, but what lies under the folder could
  // not all be told (a network or FUSE file system, an overlay whose upper
  // folder cannot be found, an unreadable mount table): refuse it all the same.
  bool unknown = false;
  std::string reason;  // what could not be told, e.g. "/mnt/x is on a fuse.sshfs file system, ..."
};

// Where the bytes of the volume at source (an image file or a block device)
// are kept. Empty, with the reason in error, when it cannot be looked at.
std::optional<VolumeIdentity> IdentifyVolume(const std::filesystem::path& source,
                                             std::string* error = nullptr);

// Judges a folder against the volume at source, an image file or a block
// device. A source that cannot be looked at is not judged: it cannot be
// scanned either.
VolumeCheck LiesOnVolume(const std::filesystem::path& folder, const std::filesystem::path& source,
                         const SystemPaths& paths = {});

// The same, for a volume already identified.
VolumeCheck FolderRestsOn(const std::filesystem::path& folder, const VolumeIdentity& source,
                          const SystemPaths& paths = {});

// The same for a folder already open: what its descriptor is on, whatever its
// path has come to name since (a link swapped, a file system mounted over it).
VolumeCheck DirectoryRestsOn(int directory, const VolumeIdentity& source,
                             const SystemPaths& paths = {});

// The same test on device numbers: does the file system on device rest on source?
bool DeviceRestsOn(dev_t device, const VolumeIdentity& source, const SystemPaths& paths = {});

}  // namespace brindlewick
