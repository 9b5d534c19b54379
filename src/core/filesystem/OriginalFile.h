#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// A run of consecutive volume sectors holding part of a file's data.
struct SectorRun {
  std::uint64_t first = 0;  // volume sector
  std::uint64_t count = 0;
  bool sparse = false;  // holds no sectors: its bytes read as zeros

  friend bool operator==(const SectorRun&, const SectorRun&) = default;
};

// What a volume's file system still says of a file whose data a find starts:
// its path there, size, time and whether it was deleted.
struct OriginalFile {
  std::string path;  // inside its file system, "DCIM/100MEDIA/IMG_0001.JPG"
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;  // seconds since 1970-01-01 UTC
  bool deleted = false;

  // The last part of the path: the file's own name.
  std::string_view Name() const;

  friend bool operator==(const OriginalFile&, const OriginalFile&) = default;
};

}  // namespace brindlewick
