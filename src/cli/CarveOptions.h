#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "carving/ScanRequest.h"

namespace brindlewick {

// The most kilobytes --size takes: their bytes still fit in a signed 64-bit number.
inline constexpr std::int64_t kMaxSizeKb = INT64_MAX / 1024;

struct CarveOptions {
  std::vector<std::string> types;  // in the catalogue's order, whatever order was given
  std::string prefix;
  std::string sizeText;
  bool json = false;
  bool deep = true;            // the deep check; --standard turns it off
  bool originalNames = false;  // recovered files take their file system's names and times
  bool skipDamaged = false;    // finds that may be damaged are listed but not recovered
  std::optional<std::string> recoverDir;
  std::optional<std::string> imageTo;  // copy SOURCE into this image file instead of searching
  std::optional<std::string> mapFile;  // the copy's map; the image's name and ".map" when empty
  // --sectors: only the finds that start in the range; the deep check reads
  // marginSectors around it too.
  std::optional<SectorRange> sectors;
  std::uint64_t marginSectors = kDefaultRangeMarginSectors;
  // --merge: the --json listings of runs over ranges, merged into one scan's.
  std::vector<std::string> mergeParts;
  std::string source;  // an image, a block device, or a drive letter such as "F:"
  bool help = false;
};

struct ParsedCarveOptions {
  CarveOptions options;
  std::string error;  // names the bad argument; empty when the arguments are good
};

ParsedCarveOptions ParseCarveOptions(const std::vector<std::string>& arguments);

// The length in bytes of the longest name a recovery with these options can
// give a file of a volume of totalSectors: prefix and type, the highest running
// number (a scan finds at most one file a sector), "." and the type, and the
// " (N)" a free name beside an existing file adds.
std::size_t LongestRecoveredName(const CarveOptions& options, std::uint64_t totalSectors);

extern const char* const kCarveUsage;

}  // namespace brindlewick
