// Every signature test, in both modes, and every row's weak-start and
// deep-only tests, on one sector of any bytes.
#include <array>
#include <cstring>

#include "carving/FileTypes.h"
#include "carving/Signatures.h"

// Copies up to one sector of the input into a zero-filled sector, so short inputs are padded with
// zeros and long ones are cut. Builds a plain and a deep matcher over every file type's extension
// once, runs both on the sector, then each type's weak-start and deep-only tests where it has
// them. Results are ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, brindlewick::kSectorSize> sector{};
  std::memcpy(sector.data(), data, std::min(size, sector.size()));
  static const brindlewick::SignatureMatcher base = [] {
    std::vector<std::string> types;
    for (const auto& type : brindlewick::FileTypes()) types.emplace_back(type.extension);
    return brindlewick::SignatureMatcher(types, false);
  }();
  static const brindlewick::SignatureMatcher deep = [] {
    std::vector<std::string> types;
    for (const auto& type : brindlewick::FileTypes()) types.emplace_back(type.extension);
    return brindlewick::SignatureMatcher(types, true);
  }();
  const brindlewick::SectorView view(sector);
  base.Match(view);
  deep.Match(view);
  for (const auto& type : brindlewick::FileTypes()) {
    if (type.weakStart.test) type.weakStart.test(view);
    if (type.deepOnly.test) type.deepOnly.test(view);
  }
  return 0;
}
