#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/BlockDevices.h"
#include "platform/UnreadableSectors.h"
#include "platform/Volume.h"

namespace brindlewick {

enum class DriveType { Fixed, Removable, Other };

// How a drive came into the table.
enum class DriveOrigin {
  Mapped,    // named in BRINDLEWICK_DRIVES
  Device,    // a block device of the machine: it goes when the device goes
  Attached,  // an image file the user attached: it can be detached
};

struct Drive {
  char letter = 'A';  // 'A' to 'Z'
  std::string path;   // a disk image or a block device
  DriveType type = DriveType::Other;
  DriveOrigin origin = DriveOrigin::Device;
  // How many volumes of the drive are open now (a scan, a copy).
  std::shared_ptr<std::atomic<int>> readers = std::make_shared<std::atomic<int>>(0);
  // The sectors of its medium that failed, for all of its volumes.
  std::shared_ptr<UnreadableSectorsByMedium> unreadable =
      std::make_shared<UnreadableSectorsByMedium>();
};

struct AttachResult {
  char letter = '\0';            // the image's letter, or its letter from before
  bool alreadyAttached = false;  // the image (or device) was in the table already
  std::string error;             // why it was not attached; empty when it was
};

// 0 when this process may read the file or device at path, else the errno
// that says why not (EACCES, EPERM, ENOENT...): the kernel's permission check
// with the process's effective ids, then an open read-only, closed at once
// without a read, so no sector of the medium is read.
int ReadAccessError(const std::string& path);

// The drive letters A to Z mapped to block devices and disk images.
//
// BRINDLEWICK_DRIVES maps letters to paths ("F=/home/me/card.img;G=/dev/sdb1").
// An image file counts as a removable drive (it usually is a card image), a
// block device as sysfs says. The machine's other disks and partitions take the
// free letters from C on in a stable order; a floppy drive takes A. Devices
// that come later take the first free letter; a drive keeps its letter while
// it stays.
//
// Threads: the owner's thread alone changes the table and may read it freely;
// Open, TotalBytes and InUse may be called from any thread.
class DriveTable final : public VolumeSource {
 public:
  // BRINDLEWICK_DRIVES and the machine's block devices, followed as they come and go.
  static DriveTable FromSystem(const SystemPaths& paths = {});
  // The same with driveMap for BRINDLEWICK_DRIVES.
  static DriveTable Following(const char* driveMap, const SystemPaths& paths = {});
  // driveMap is the text of BRINDLEWICK_DRIVES, or null. Malformed entries are
  // ignored. The devices are not followed: Refresh() keeps them.
  static DriveTable Build(const char* driveMap, const std::vector<BlockDevice>& devices,
                          const SystemPaths& paths = {});
  // A table with one drive: path at letter.
  static DriveTable ForPath(char letter, const std::string& path, const SystemPaths& paths = {});

  // Gives an image file the first free letter from C on, as a removable
  // drive, once it is known to open. An image (or device) already in the
  // table, under any of its names, keeps its one letter.
  AttachResult AttachImage(const std::string& path);
  // Takes an attached image out of the table. Empty when done, else why not
  // (not an attached image, or it is being read).
  std::string DetachImage(char letter);

  // Brings the drives of block devices in line with devices, the machine's
  // block devices now: those gone leave, new ones take the first free letter,
  // the others keep theirs. Returns whether anything changed.
  bool Refresh(const std::vector<BlockDevice>& devices);
  // The same with the machine's devices as sysfs lists them, in a table that
  // follows them; false in another.
  bool Refresh() { return following_ && Refresh(ListBlockDevices(paths_)); }

  // While held, a drive stays at its letter even when its device goes, so
  // that a device plugged in meanwhile cannot take the letter that finds of
  // the one gone are read under (its reads fail instead). Released, the next
  // Refresh lets it go.
  void HoldLetter(char letter, bool hold);
  char HeldLetter() const { return held_; }  // '\0' when none is held

  const std::vector<Drive>& Drives() const { return drives_; }  // in ascending letter order
  const Drive* Find(char letter) const;
  std::uint32_t PresentDrives() const;  // bit 0 is A
  DriveType TypeOf(char letter) const;  // Other when the letter is free
  // Whether a volume of the drive is open now.
  bool InUse(char letter) const;
  const SystemPaths& Paths() const { return paths_; }

  // 0 when the drive may be read, else the errno that says why not; asked
  // of the read probe, ReadAccessError unless set.
  int ReadError(char letter) const;
  using ReadProbe = std::function<int(const std::string& path)>;
  void SetReadProbe(ReadProbe probe) { readProbe_ = std::move(probe); }

  // A drive's volumes share the sectors of its medium known to fail: each
  // is read from the device once (see SparingVolume).
  OpenResult Open(char letter) override;
  // The size of an image (the volume an image container holds), or the
  // kernel's size of a block device; empty when the path is missing, an
  // image cannot be opened or a device holds no medium.
  std::optional<std::uint64_t> TotalBytes(char letter) override;
  // The device, or the image file, at the drive's path now; empty once the
  // drive has left the table.
  std::optional<VolumeIdentity> Identify(char letter, std::string* error) override;

 private:
  explicit DriveTable(SystemPaths paths) : paths_(std::move(paths)) {}
  void Add(char letter, const std::string& path, DriveType type, DriveOrigin origin);
  DriveType TypeOfPath(const std::string& path) const;
  char FirstFreeLetter() const;  // from C on; '\0' when none is
  // A copy of the drive at letter, taken under the lock.
  std::optional<Drive> Copy(char letter) const;
  // What tells the medium at path from another in its place: the file and
  // its size and time, or the block device and the kernel's count of the
  // media it has seen.
  std::string MediumOf(const std::string& path) const;

  SystemPaths paths_;
  bool following_ = false;
  char held_ = '\0';
  ReadProbe readProbe_ = ReadAccessError;
  std::vector<Drive> drives_;
  // Held by the owner's changes and by every read from another thread.
  std::unique_ptr<std::mutex> lock_ = std::make_unique<std::mutex>();
};

}  // namespace brindlewick
