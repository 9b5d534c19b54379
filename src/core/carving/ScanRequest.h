#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

inline constexpr std::size_t kMaxScanEntries = 20;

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
};

std::vector<std::string> SelectedTypes(const ScanRequest& request);

// The prefix of the first entry of that type, or "" when the request has none.
std::string PrefixForType(const ScanRequest& request, std::string_view type);

// The maximum size of the first entry of that type, or 0 when the request has none.
std::int64_t MaxSizeForType(const ScanRequest& request, std::string_view type);

}  // namespace brindlewick
