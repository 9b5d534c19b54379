#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "carving/ScanPace.h"
#include "platform/Volume.h"

namespace brindlewick {

// How far a copy of a drive into an image has come.
struct ImagingProgress {
  std::uint64_t totalBytes = 0;
  std::uint64_t doneBytes = 0;  // read, or known bad: nothing more to do there
  std::uint64_t badSectors = 0;
  int pass = 1;  // 1: large reads, 2: the areas skipped, 3: sector by sector
  PaceClock::duration elapsed{};
  std::optional<double> bytesPerSecond;
  std::optional<PaceClock::duration> left;
};

class ImagingObserver {
 public:
  virtual ~ImagingObserver() = default;
  // Called on the copy's thread after each read; the observer thins them out.
  virtual void ReportImaging(const ImagingProgress& progress) = 0;
};

enum class ImagingEnd {
  Completed,  // every sector read or known bad
  Stopped,    // the stop flag was raised: the map tells where to carry on
  Refused,    // nothing written: refusal says why
  Failed,     // error says why (not opened, no space, a write failed)
  Lost,       // the drive stopped answering
};

struct ImagingRequest {
  VolumeSource& volumes;
  char letter = 'A';
  std::filesystem::path image;
  std::filesystem::path map;  // DefaultMapPath(image) when empty
  const std::atomic<bool>& stop;
  ImagingObserver* observer = nullptr;
  PaceTimeSource clock;  // the steady clock when empty
  // How often the map is saved while the copy runs.
  PaceClock::duration mapInterval = std::chrono::seconds(5);
};

struct ImagingReport {
  ImagingEnd end = ImagingEnd::Failed;
  std::string refusal;
  std::string error;
  bool carriedOn = false;    // a copy begun before was carried on from its map
  bool wasComplete = false;  // and its map had nothing left to read
  std::uint64_t totalBytes = 0;
  std::uint64_t finishedBytes = 0;
  std::uint64_t badSectors = 0;
  std::uint64_t bytesRead = 0;  // by this run
  std::filesystem::path map;
};

// Copies a drive into an image file the way a failing card is best read:
// first what reads well, in large reads, jumping ahead of a failing area (the
// jump growing while reads keep failing); then the areas jumped over; then
// the areas around failures sector by sector. Each sector is asked of the
// drive once where it can be, through the drive's volume, which never asks a
// sector that failed again. Unread areas of the image stay zeros. The map
// (GNU ddrescue's mapfile) is saved every few seconds and at the end, so a
// copy stopped at any moment is carried on from it, by this or by ddrescue.
ImagingReport CopyDriveToImage(const ImagingRequest& request);

}  // namespace brindlewick
