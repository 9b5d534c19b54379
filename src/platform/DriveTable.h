#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/BlockDevices.h"
#include "platform/Volume.h"

namespace brindlewick {

enum class DriveType { Fixed, Removable, Other };

struct Drive {
  char letter = 'A';  // 'A' to 'Z'
  std::string path;   // a disk image or a block device
  DriveType type = DriveType::Other;
};

// The drive letters A to Z mapped to block devices and disk images.
//
// BRINDLEWICK_DRIVES maps letters to paths ("F=/home/me/card.img;G=/dev/sdb1").
// An image file counts as a removable drive (it usually is a card image), a
// block device as sysfs says. The machine's other disks and partitions take the
// free letters from C on in a stable order; a floppy drive takes A.
class DriveTable final : public VolumeSource {
 public:
  static DriveTable FromSystem(const SystemPaths& paths = {});
  // driveMap is the text of BRINDLEWICK_DRIVES, or null. Malformed entries are ignored.
  static DriveTable Build(const char* driveMap, const std::vector<BlockDevice>& devices,
                          const SystemPaths& paths = {});
  // A table with one drive: path at letter.
  static DriveTable ForPath(char letter, const std::string& path, const SystemPaths& paths = {});

  // Gives an image file the first free letter from C on, as a removable drive.
  // Returns the letter, or '\0' when every letter is taken.
  char AttachImage(const std::string& path);

  const std::vector<Drive>& Drives() const { return drives_; }  // in ascending letter order
  const Drive* Find(char letter) const;
  std::uint32_t PresentDrives() const;  // bit 0 is A
  DriveType TypeOf(char letter) const;  // Other when the letter is free

  OpenResult Open(char letter) override;
  // The size of an image file, or the kernel's size of a block device; empty
  // when the path is missing or a device holds no medium.
  std::optional<std::uint64_t> TotalBytes(char letter) override;

 private:
  explicit DriveTable(SystemPaths paths) : paths_(std::move(paths)) {}
  void Add(char letter, const std::string& path, DriveType type);
  DriveType TypeOfPath(const std::string& path) const;

  SystemPaths paths_;
  std::vector<Drive> drives_;
};

}  // namespace brindlewick
