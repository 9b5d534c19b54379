#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace brindlewick {

// An open volume. It can only be read: nothing in this interface writes.
class Volume {
 public:
  virtual ~Volume() = default;
  // Reads up to out.size() bytes at offset into out. Returns the number of bytes
  // delivered, 0 at the end of the volume, or -1 when the read failed.
  virtual std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Reads the 512 bytes at offset (a multiple of 512) past the page cache,
  // where a volume can: through the cache one bad sector fails its whole
  // page. Returns the bytes delivered (0 at the end of the volume), or -1
  // when that cannot be done either.
  virtual std::ptrdiff_t ReadSectorUncached(std::uint64_t /*offset*/,
                                            std::span<std::uint8_t> /*out*/) {
    return -1;
  }
  // Whether ReadSectorUncached works here at all, so that its failure tells
  // of the sector and not of the volume.
  virtual bool ReadsPastCache() { return false; }
  // From now on reads no more than asked: a volume that reads ahead of its
  // reader would read sectors that are known to fail.
  virtual void StopReadingAhead() {}
  // The sector at offset failed: forgets what the volume keeps half read
  // around it. A read that fails leaves its pages in the kernel's cache, up
  // to 2 MiB each, to be read again whole by the next read of any sector in
  // them.
  virtual void ForgetFailedRead(std::uint64_t /*offset*/) {}
  // The size of the volume an image container holds, which the size of its
  // file does not tell; empty for raw images and devices.
  virtual std::optional<std::uint64_t> MediaBytes() const { return std::nullopt; }
  // True once the device behind the volume has gone (a card pulled out of its
  // reader): no read will succeed again. Asked after a read failed, and of a
  // volume held open between finds before it is read again.
  virtual bool Vanished() const { return false; }
};

struct OpenResult {
  std::unique_ptr<Volume> volume;  // empty when the open failed
  std::string error;               // why it failed, fit to show to the user
  int errorNumber = 0;             // the errno behind it, 0 if none
};

// Where a volume's bytes are kept: a block device, or an image file.
struct VolumeIdentity {
  bool blockDevice = false;
  dev_t device = 0;  // the device itself, or the file system holding the image
  ino_t inode = 0;   // the image's inode
  std::string path;  // the drive's path, for messages
};

// Where drive letters lead: the machine's drive table, or a fake in tests.
class VolumeSource {
 public:
  virtual ~VolumeSource() = default;
  virtual OpenResult Open(char letter) = 0;
  // The volume's size in bytes; empty when it cannot be told (no such drive, no medium).
  virtual std::optional<std::uint64_t> TotalBytes(char letter) = 0;
  // Where the drive's bytes are kept, so that nothing is written there. Empty,
  // with the reason in error, when that cannot be told: then nothing may be.
  virtual std::optional<VolumeIdentity> Identify(char letter, std::string* error) {
    if (error) *error = std::string("cannot tell which disk holds drive ") + letter + ":";
    return std::nullopt;
  }
};

}  // namespace brindlewick
