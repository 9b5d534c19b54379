#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

inline constexpr std::size_t kMaxScanEntries = 20;

// The sectors first to last, both included.
struct SectorRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// How far around a range the deep check reads by default: 256 MiB.
inline constexpr std::uint64_t kDefaultRangeMarginSectors = std::uint64_t{256} << 11;

struct ScanEntry {
  std::string type;            // type extension, "JPG"
  std::string prefix;          // names of its finds start with this, "FoundFileJPG"
  std::int64_t maxSizeKb = 0;  // how much is copied out for each find
};

// What to scan and for what: the drive and the ticked types, in the order of
// the type list (at most kMaxScanEntries).
struct ScanRequest {
  std::string driveLetter;
  std::vector<ScanEntry> entries;
  // The deep check: wider and stricter tests, files cut at their real end, and
  // the sectors of a find with a known end not tested again.
  bool deepCheck = false;
  // List the files of the volume's file system before the scan, so that a
  // find where one starts carries its name, time and size.
  bool readFileSystem = false;
  // A search shared out among several runs, each over a part of the volume:
  // only the finds that start in the range are recorded, and numbered from 1.
  std::optional<SectorRange> sectors{};
  // With the deep check and a range, the sectors read before and after it
  // too, their finds walked but not recorded: a find that starts before the
  // range claims the sectors it covers inside it, and those after it hold
  // sectors the piecing pass must not take, as in a scan of the whole volume.
  std::uint64_t rangeMarginSectors = kDefaultRangeMarginSectors;
};

std::vector<std::string> SelectedTypes(const ScanRequest& request);

// The prefix of the first entry of that type, or "" when the request has none.
std::string PrefixForType(const ScanRequest& request, std::string_view type);

// The maximum size of the first entry of that type, or 0 when the request has none.
std::int64_t MaxSizeForType(const ScanRequest& request, std::string_view type);

}  // namespace brindlewick
