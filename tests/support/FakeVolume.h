#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/UnreadableSectors.h"
#include "platform/Volume.h"
#include "support/FakeClock.h"

namespace brindlewick::test {

// An in-memory disk with the faults of real ones: unreadable sector ranges,
// short reads, a device that vanishes after some reads.
struct FakeDisk {
  explicit FakeDisk(std::uint64_t size) : bytes(size, 0) {}

  std::vector<std::uint8_t> bytes;
  std::optional<std::uint64_t> reportedSize;  // TotalBytes when set, else bytes.size()
  bool sizeUnknown = false;                   // TotalBytes fails
  std::vector<std::pair<std::uint64_t, std::uint64_t>> badSectors;  // [first, end)
  // Through the page cache a bad sector fails every read of its page, as on
  // Linux: pages of 8 sectors; a read that fails after its first page
  // delivers the pages before the one that failed; a read past the cache
  // fails only on the sector. Without it a read fails whole when any of its
  // sectors is bad.
  bool pageCache = false;
  // How many reads reached each bad sector (the whole page, through the cache).
  std::map<std::uint64_t, int> badSectorReads;
  std::size_t maxBytesPerRead = SIZE_MAX;
  std::optional<int> vanishAfterReads;  // every read after that many fails
  bool vanishingIsTold = false;  // the volume then says its device has gone, as a pulled card
  std::function<void(std::uint64_t offset)> onRead;  // called before each read
  // A disk of this speed: each read moves the clock on by its size over it.
  FakeClock* clock = nullptr;
  double bytesPerSecond = 0;
  int reads = 0;
  // How many reads took in each sector, counted when countSectorReads is set.
  bool countSectorReads = false;
  std::map<std::uint64_t, int> sectorReads;

  // Writes bytes at the start of sector.
  void Plant(std::uint64_t sector, const std::string& text);
  // Counts a read of count bytes at offset in sectorReads.
  void CountSectorReads(std::uint64_t offset, std::size_t count);
  // The time a read of count bytes takes.
  void TakeTime(std::size_t count);
};

// Drive letters leading to fake disks. A letter without a disk fails to open
// with the error set here. Each disk's volumes share one map of the sectors
// known to fail, as the drives of a DriveTable do.
class FakeVolumeSource final : public VolumeSource {
 public:
  std::shared_ptr<FakeDisk> AddDisk(char letter, std::uint64_t bytes);
  OpenResult Open(char letter) override;
  std::optional<std::uint64_t> TotalBytes(char letter) override;
  // Held in memory: no folder lies on it.
  std::optional<VolumeIdentity> Identify(char letter, std::string* error) override;

  std::string openError = "cannot open: no such drive";
  int opens = 0;
  int sizeQueries = 0;         // calls of TotalBytes
  std::set<int> failingOpens;  // these opens (counted from 1) fail as if the drive were gone

 private:
  std::map<char, std::shared_ptr<FakeDisk>> disks_;
  std::map<char, std::shared_ptr<UnreadableSectors>> unreadable_;
};

}  // namespace brindlewick::test
