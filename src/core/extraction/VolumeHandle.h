#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Volume.h"
#include "volume/SectorReader.h"

namespace brindlewick {

// The volume a run of extractions reads: opened for its first find and kept
// open for the others, its size asked as it is opened. An image container is
// thus opened once a run and keeps what it has read of its chunks; the map of
// the medium's unreadable sectors is the drive's, shared as ever. A device
// that went away is opened anew for the next find, which then fails to open
// as a card pulled out does, or reads the card put back.
class VolumeHandle {
 public:
  VolumeHandle(VolumeSource& volumes, std::string driveLetter);

  // Opens the volume unless it is open and its device still there; false,
  // with OpenError, when it cannot be opened.
  bool Open();
  void Close();
  SectorReader& Reader() { return reader_; }
  // The volume's size; empty when it cannot be told.
  std::optional<std::uint64_t> Bytes() const { return bytes_; }
  const std::string& OpenError() const { return reader_.LastOpenError(); }

 private:
  VolumeSource& volumes_;
  std::string driveLetter_;
  SectorReader reader_;
  std::optional<std::uint64_t> bytes_;
};

}  // namespace brindlewick
