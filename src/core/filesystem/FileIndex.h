#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filesystem/OriginalFile.h"

namespace brindlewick {

// Every regular file the file systems of a volume list, live and deleted, by
// the volume sector where its data starts. Kept compact for a million files:
// names in one pool, folders stored once, runs in one array.
class FileIndex {
 public:
  // Limits that keep a hostile or huge file system from taking the memory.
  static constexpr std::size_t kMaxFiles = 4'000'000;
  static constexpr std::size_t kMaxNameBytes = std::size_t{512} << 20;
  static constexpr std::size_t kMaxRuns = 16'000'000;
  static constexpr std::size_t kMaxRunsPerFile = 65535;

  struct NewFile {
    std::string_view folder;  // "DCIM/100MEDIA/", "" for the root
    std::string_view name;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;
    bool deleted = false;
    std::span<const SectorRun> runs;  // in file order; the first one starts its data
  };

  // Adds a file with at least one run that holds sectors. False when it was
  // not taken: no data on the volume, or a limit reached (then IsFull()).
  bool Add(const NewFile& file);
  // Makes the look-ups ready; call once after the last Add.
  void Seal();

  std::size_t Count() const { return records_.size(); }
  bool Empty() const { return records_.empty(); }
  bool IsFull() const { return full_; }

  // The file whose data starts at sector: a live one before deleted ones,
  // among deleted ones the last modified (its bytes were written last).
  std::optional<std::size_t> AtFirstSector(std::uint64_t sector) const;
  OriginalFile Original(std::size_t entry) const;
  std::vector<SectorRun> Runs(std::size_t entry) const;
  // Calls visit with every run that holds sectors of a live file.
  void ForEachLiveRun(const std::function<void(const SectorRun&)>& visit) const;

 private:
  struct Record {
    std::uint64_t size;
    std::int64_t modified;
    std::uint32_t folder;
    std::uint32_t nameOffset;
    std::uint32_t runOffset;
    std::uint16_t nameLength;
    std::uint16_t runCount;
    std::uint8_t flags;
  };
  static constexpr std::uint8_t kDeleted = 1, kHasTime = 2;
  // A run in 16 bytes: the top bit of the count marks a sparse one.
  struct PackedRun {
    std::uint64_t first;
    std::uint64_t count;
  };
  static constexpr std::uint64_t kSparseBit = std::uint64_t{1} << 63;

  std::uint64_t FirstSector(std::uint32_t record) const;
  bool Before(std::uint32_t a, std::uint32_t b) const;  // lookup order
  std::uint32_t Pool(std::string_view text);

  std::vector<Record> records_;
  std::vector<PackedRun> runs_;
  std::string names_;                                             // names and folders
  std::vector<std::pair<std::uint32_t, std::uint32_t>> folders_;  // offset, length in names_
  std::string lastFolder_;
  std::vector<std::uint32_t> byFirstSector_;  // record numbers, sorted by Before
  bool full_ = false;
};

}  // namespace brindlewick
