// The map of a drive copy read back from a hostile file: the fuzzer's bytes
// are the map's text, read for a drive of a size taken from them. What it
// reads must cover the drive exactly and write back as it reads.

#include <cstring>
#include <string_view>

#include "imaging/RescueMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t driveSize = 0;
  if (size < sizeof driveSize) return 0;
  std::memcpy(&driveSize, data, sizeof driveSize);
  const std::string_view text(reinterpret_cast<const char*>(data) + sizeof driveSize,
                              size - sizeof driveSize);
  const auto map = brindlewick::RescueMap::Parse(text, driveSize, nullptr);
  if (!map) return 0;
  std::uint64_t covered = 0;
  for (const brindlewick::MapArea& area : map->Areas()) {
    if (area.position != covered || area.size == 0) __builtin_trap();
    covered += area.size;
  }
  if (covered != driveSize) __builtin_trap();
  const auto again = brindlewick::RescueMap::Parse(map->Text({}), driveSize, nullptr);
  if (!again || again->Text({}) != map->Text({})) __builtin_trap();
  return 0;
}
