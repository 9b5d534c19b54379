/*
 * Keeps a ddrescue-style map as an ordered table from each area's start to its end and status,
 * covering the volume without gaps. Mark splits the areas around a range, replaces them with one
 * area and merges equal neighbours. Text writes the mapfile, and Parse rebuilds a map by replaying
 * each area through Mark onto an all-untried map.
 */
#include "imaging/RescueMap.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace brindlewick {

namespace {

bool IsStatus(char c) { return c == '?' || c == '*' || c == '/' || c == '-' || c == '+'; }

// Splits a line into the words between blanks.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') ++at;
    if (at > start) words.emplace_back(line.substr(start, at - start));
  }
  return words;
}

std::optional<std::uint64_t> Number(const std::string& word) {
  // Signs are refused because strtoull would accept "-1" and wrap it to a huge value.
  if (word.empty() || word[0] == '-' || word[0] == '+') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // Base 0 reads "0x200" as hexadecimal, a leading 0 as octal and anything else as decimal; errno
  // catches overflow and end catches trailing text.
  const unsigned long long value = std::strtoull(word.c_str(), &end, 0);
  if (errno != 0 || end != word.c_str() + word.size()) return std::nullopt;
  return value;
}

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
  return text;
}

}  // namespace

RescueMap::RescueMap(std::uint64_t size) : size_(size) {
  if (size > 0) areas_[0] = {size, AreaStatus::NonTried};
}

void RescueMap::SplitAt(std::uint64_t position) {
  // Position 0 always starts an area and size_ is the end of the last one, so neither needs a
  // split.
  if (position == 0 || position >= size_) return;
  // The area holding position is the last one to start at or before it; the area at 0 keeps
  // std::prev valid.
  auto at = std::prev(areas_.upper_bound(position));
  if (at->first == position) return;
  areas_[position] = at->second;
  at->second.end = position;
}

void RescueMap::Mark(std::uint64_t position, std::uint64_t size, AreaStatus status) {
  if (position >= size_ || size == 0) return;
  // The end is clamped without forming position + size, which could overflow: on a 1000-byte map,
  // Mark(900, 500) ends at 1000.
  const std::uint64_t end = size > size_ - position ? size_ : position + size;
  SplitAt(position);
  SplitAt(end);
  auto first = areas_.find(position);
  // After both splits, the areas from position up to end lie wholly inside the range and are
  // dropped.
  first = areas_.erase(first, areas_.lower_bound(end));
  auto placed = areas_.emplace_hint(first, position, Extent{end, status});
  // Merge with the neighbours of the same status.
  if (auto next = std::next(placed); next != areas_.end() && next->second.status == status) {
    placed->second.end = next->second.end;
    areas_.erase(next);
  }
  // Merging both ways keeps neighbouring areas distinct in status, so Areas and Text give one
  // entry per run.
  if (placed != areas_.begin()) {
    if (auto before = std::prev(placed); before->second.status == status) {
      before->second.end = placed->second.end;
      areas_.erase(placed);
    }
  }
}

std::optional<MapArea> RescueMap::NextArea(AreaStatus status, std::uint64_t position) const {
  auto at = areas_.upper_bound(position);
  // Stepping back takes in the area that holds position, not just those starting after it.
  if (at != areas_.begin()) --at;
  for (; at != areas_.end(); ++at) {
    if (at->second.status != status || at->second.end <= position) continue;
    const std::uint64_t start = at->first > position ? at->first : position;
    // A '?' area from 100 to 500, asked for at 200, gives position 200 and size 300.
    return MapArea{start, at->second.end - start, status};
  }
  return std::nullopt;
}

std::uint64_t RescueMap::BytesWith(AreaStatus status) const {
  std::uint64_t bytes = 0;
  for (const auto& [start, extent] : areas_) {
    if (extent.status == status) bytes += extent.end - start;
  }
  return bytes;
}

std::uint64_t RescueMap::BytesToRead() const {
  return BytesWith(AreaStatus::NonTried) + BytesWith(AreaStatus::NonTrimmed) +
         BytesWith(AreaStatus::NonScraped);
}

std::vector<MapArea> RescueMap::Areas() const {
  std::vector<MapArea> areas;
  for (const auto& [start, extent] : areas_) {
    areas.push_back({start, extent.end - start, extent.status});
  }
  return areas;
}

std::string RescueMap::Text(const std::vector<std::string>& comments) const {
  std::string text;
  for (const std::string& comment : comments) text += "# " + comment + "\n";
  text += "# current_pos  current_status  current_pass\n";
  text += Hex(currentPosition) + "     " + static_cast<char>(currentStatus) + "               " +
          std::to_string(currentPass) + "\n";
  text += "#      pos        size  status\n";
  for (const auto& [start, extent] : areas_) {
    text += Hex(start) + "  " + Hex(extent.end - start) + "  " + static_cast<char>(extent.status) +
            "\n";
  }
  return text;
}

std::optional<RescueMap> RescueMap::Parse(std::string_view text, std::uint64_t size,
                                          std::string* error) {
  const auto fail = [&](const std::string& why, int line) -> std::optional<RescueMap> {
    if (error) *error = "line " + std::to_string(line) + ": " + why;
    return std::nullopt;
  };
  RescueMap map(size);
  bool positionRead = false;
  std::uint64_t expected = 0;  // where the next area must start
  int lineNumber = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    if (!line.empty() && line[0] == '#') continue;
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    if (!positionRead) {
      const auto position = Number(words[0]);
      // The first line that is not a comment must be the current position: a number, a
      // one-character status and an optional pass.
      if (!position || words.size() < 2 || words.size() > 3 || words[1].size() != 1 ||
          !(IsStatus(words[1][0]) ||
            std::string_view("FG").find(words[1][0]) != std::string_view::npos)) {
        return fail("not the current position and status of a map", lineNumber);
      }
      map.currentPosition = *position;
      // Filling and generating, ddrescue's other modes, start a copy over.
      if (IsStatus(words[1][0])) map.currentStatus = static_cast<AreaStatus>(words[1][0]);
      if (words.size() == 3) {
        const auto pass = Number(words[2]);
        // A pass outside 1 to 9, or one that cannot be read, is ignored and the pass stays 1.
        if (pass && *pass >= 1 && *pass <= 9) map.currentPass = static_cast<int>(*pass);
      }
      positionRead = true;
      continue;
    }
    const auto position = words.size() == 3 ? Number(words[0]) : std::nullopt;
    const auto length = words.size() == 3 ? Number(words[1]) : std::nullopt;
    if (!position || !length || words[2].size() != 1 || !IsStatus(words[2][0])) {
      return fail("not an area \"position size status\"", lineNumber);
    }
    // Areas must follow each other from 0 without gaps; expected is where the last one ended.
    if (*position != expected) return fail("areas out of order or overlapping", lineNumber);
    // Comparing against size minus length keeps position + length from overflowing.
    if (*length > size || *position > size - *length) {
      return fail("reaches past the end of the drive, " + std::to_string(size) + " bytes",
                  lineNumber);
    }
    // Areas the text stops short of keep the untried status the map began with: a 1000-byte drive
    // whose areas end at 612 has 612 to 1000 untried.
    map.Mark(*position, *length, static_cast<AreaStatus>(words[2][0]));
    expected = *position + *length;
  }
  if (!positionRead) return fail("no current position: not a map", lineNumber);
  return map;
}

}  // namespace brindlewick
