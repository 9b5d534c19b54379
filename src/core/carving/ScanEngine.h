#pragma once

#include <atomic>

#include "carving/FoundFileRegister.h"
#include "carving/ScanObserver.h"
#include "carving/ScanPace.h"
#include "carving/ScanRequest.h"
#include "platform/Volume.h"

namespace brindlewick {

// Shared between the scan thread and whoever started it.
struct ScanFlags {
  std::atomic<bool> scanning{false};
  std::atomic<bool> stop{false};  // polled before every chunk and every sector
};

// Everything a scan reads and writes. The request does not change while the
// scan runs, and nobody else touches the register until the scan has ended.
struct ScanJob {
  const ScanRequest& request;
  VolumeSource& volumes;
  FoundFileRegister& found;
  ScanObserver& observer;
  ScanFlags& flags;
  PaceTimeSource clock = {};  // the steady clock when empty
};

// Large reads keep a scan as fast as the disk; the sectors inside are still
// tested and reported in chunks of 8.
inline constexpr std::uint32_t kScanBlockSectors = 2048;  // 1 MiB
inline constexpr std::uint32_t kScanChunkSectors = 8;

// Tests every sector of the request's drive against its selected types and
// appends a named record for every hit. Reports started, progress, status and
// found types; the caller reports the end.
ScanSummary ScanVolume(const ScanJob& job);

// The scan thread's procedure: sets the scanning flag, runs ScanVolume, reports
// the end, clears both flags. Returns 1.
int ScanThreadMain(const ScanJob& job);

}  // namespace brindlewick
