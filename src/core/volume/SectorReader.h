#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Volume.h"
#include "volume/Sector.h"

namespace brindlewick {

// The position of the drive letter text in a..z, case ignored; any other text
// (empty, two characters, a digit) is 0, drive A.
int DriveIndex(std::string_view driveLetter);

// 'A' + DriveIndex(driveLetter): the drive a letter text names.
char DriveLetterOf(std::string_view driveLetter);

// Reads whole 512-byte sectors of one volume by sector number. The volume is
// opened read-only; the reader has no way to write to it.
class SectorReader {
 public:
  explicit SectorReader(VolumeSource& source) : source_(source) {}

  // Opens the drive that driveLetter names (see DriveIndex). On failure the
  // reason is kept for LastOpenError() and every read fails until a later open.
  bool OpenVolume(std::string_view driveLetter);
  void CloseVolume() { volume_.reset(); }
  bool IsOpen() const { return volume_ != nullptr; }

  // Reads count sectors from first into the start of buffer, which must hold
  // count * 512 bytes; bytes past those are never touched. Returns how many
  // whole sectors were delivered: count when all were read, fewer when a read
  // failed or the volume ended, 0 when the volume is not open. A partial last
  // sector of the volume is delivered padded with zeros.
  std::uint32_t ReadSectors(std::uint64_t first, std::uint32_t count,
                            std::span<std::uint8_t> buffer);

  // Reads one sector into the first 512 bytes of out, once more past the page
  // cache when it fails (through it, one bad sector fails the eight of its
  // page). A sector that still cannot be read is zeroed; returns false.
  bool ReadSector(std::uint64_t sector, std::span<std::uint8_t> out);

  // Whether the open volume's device has gone, so that no read will succeed again.
  bool VolumeVanished() const { return volume_ && volume_->Vanished(); }
  // The size of the volume an open image container holds; empty for others.
  std::optional<std::uint64_t> MediaBytes() const {
    return volume_ ? volume_->MediaBytes() : std::nullopt;
  }
  // Reads a sector that read fine before once more, past the page cache where
  // the volume can: false when it fails now, as every sector of a source
  // that stopped answering does.
  bool StillReads(std::uint64_t sector);

  const std::string& LastOpenError() const { return openError_; }
  int LastOpenErrorNumber() const { return openErrorNumber_; }

 private:
  VolumeSource& source_;
  std::unique_ptr<Volume> volume_;
  std::string openError_;
  int openErrorNumber_ = 0;
};

}  // namespace brindlewick
