#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// What is known of an area of a volume being copied, as GNU ddrescue's
// mapfile writes it, so that either program can carry on a copy the other
// began.
enum class AreaStatus : char {
  NonTried = '?',
  NonTrimmed = '*',  // a large read failed somewhere in it
  NonScraped = '/',
  BadSector = '-',
  Finished = '+',
};

struct MapArea {
  std::uint64_t position = 0;  // in bytes
  std::uint64_t size = 0;
  AreaStatus status = AreaStatus::NonTried;
};

// Which areas of a volume of a given size were read, which failed and which
// are still to be tried: contiguous areas from 0 to the size, neighbours of
// one status merged.
class RescueMap {
 public:
  explicit RescueMap(std::uint64_t size);

  // Parses a mapfile's text (comments, the current-position line, then
  // "position size status" lines; hexadecimal or decimal), for a volume of
  // size bytes. Areas it does not cover are untried. Empty, with the reason in
  // error, when the text is not a mapfile or reaches past size.
  static std::optional<RescueMap> Parse(std::string_view text, std::uint64_t size,
                                        std::string* error);

  // The mapfile's text, led by the comment lines given.
  std::string Text(const std::vector<std::string>& comments) const;

  void Mark(std::uint64_t position, std::uint64_t size, AreaStatus status);
  // The first area of that status that ends after position, cut to start there.
  std::optional<MapArea> NextArea(AreaStatus status, std::uint64_t position) const;
  std::uint64_t BytesWith(AreaStatus status) const;
  // Bytes still to be tried: untried, untrimmed or unscraped.
  std::uint64_t BytesToRead() const;
  std::vector<MapArea> Areas() const;
  std::uint64_t Size() const { return size_; }

  // Where the copy is and what it is doing there, for the current-position line.
  std::uint64_t currentPosition = 0;
  AreaStatus currentStatus = AreaStatus::NonTried;
  int currentPass = 1;

 private:
  struct Extent {
    std::uint64_t end = 0;
    AreaStatus status = AreaStatus::NonTried;
  };
  // Makes position the start of an area, splitting the one around it.
  void SplitAt(std::uint64_t position);

  std::uint64_t size_;
  std::map<std::uint64_t, Extent> areas_;  // start -> end and status; empty when size is 0
};

}  // namespace brindlewick
