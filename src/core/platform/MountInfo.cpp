/*
 * Parses /proc/self/mountinfo lines into MountEntry values. SplitFields breaks a line at single
 * spaces, the fixed fields are checked and unescaped, the tags run up to the "-" separator, and
 * exactly three fields must follow it. Any field that fails to read, or unescapes to a NUL, drops
 * the whole line; ParseMountInfo keeps the lines that parse.
 */
#include "platform/MountInfo.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>

namespace brindlewick {

namespace {

// Fields are separated by exactly one space: an empty source shows as two
// spaces in a row, and must not shift the options into its place.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    // For the last field space is npos; substr clamps the length, so the field runs to the end of
    // the line.
    const std::size_t space = line.find(' ', start);
    fields.push_back(line.substr(start, space - start));
    if (space == std::string_view::npos) return fields;
    start = space + 1;
  }
}

// A decimal number of digits only: no sign, no blanks, nothing after it.
template <typename Number>
bool ReadNumber(std::string_view text, Number& value) {
  // The leading digit test rejects "-1", which from_chars would take for a signed type; an
  // out-of-range value fails through the error code.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ReadDevice(std::string_view text, dev_t& device) {
  const std::size_t colon = text.find(':');
  unsigned majorNumber = 0, minorNumber = 0;
  // "8:1" gives makedev(8, 1); a missing colon, or either side not a plain number, fails.
  if (colon == std::string_view::npos || !ReadNumber(text.substr(0, colon), majorNumber) ||
      !ReadNumber(text.substr(colon + 1), minorNumber)) {
    return false;
  }
  device = makedev(majorNumber, minorNumber);
  return true;
}

bool IsOctal(char c, char highest) { return c >= '0' && c <= highest; }

bool UnescapeWithoutNul(std::string_view field, std::string& plain) {
  plain = UnescapeMountField(field);
  return plain.find('\0') == std::string::npos;
}

}  // namespace

std::optional<std::string> MountEntry::Option(std::string_view key) const {
  for (const std::string& option : options) {
    // The option must be longer than the key with '=' right after it: key "upperdir" finds "/x" in
    // "upperdir=/x" but not in "upperdirx=1", nor in a bare "upperdir". The first match wins.
    if (option.size() > key.size() && option.compare(0, key.size(), key) == 0 &&
        option[key.size()] == '=') {
      return option.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

std::string UnescapeMountField(std::string_view field) {
  std::string plain;
  plain.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // At least four characters must remain, and a first digit of 0 to 3 keeps the value at most
    // 255: "\040" gives 4*8 = 32, a space.
    if (field[i] == '\\' && field.size() - i > 3 && IsOctal(field[i + 1], '3') &&
        IsOctal(field[i + 2], '7') && IsOctal(field[i + 3], '7')) {
      plain += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                 (field[i + 3] - '0'));
      // Skips the three digits; the loop's own step passes the backslash.
      i += 3;
    } else {
      plain += field[i];
    }
  }
  return plain;
}

std::optional<MountEntry> ParseMountInfoLine(std::string_view line) {
  const std::vector<std::string_view> fields = SplitFields(line);
  // Six fields, the tags, the separator, then exactly type, source and options.
  constexpr std::size_t kFixed = 6;
  std::size_t separator = kFixed;
  while (separator < fields.size() && fields[separator] != "-") ++separator;
  // After the separator exactly type, source and options must remain, so fields.size() - separator
  // must be 4.
  if (separator >= fields.size() || fields.size() - separator != 4) return std::nullopt;

  MountEntry entry;
  std::string mountPoint, option;
  // Root, mount point and type must be non-empty; the source may be empty, which the double space
  // of an empty source leaves as an empty field.
  if (!ReadNumber(fields[0], entry.id) || !ReadNumber(fields[1], entry.parent) ||
      !ReadDevice(fields[2], entry.device) || fields[3].empty() || fields[4].empty() ||
      !UnescapeWithoutNul(fields[3], entry.root) || !UnescapeWithoutNul(fields[4], mountPoint) ||
      fields[separator + 1].empty() || !UnescapeWithoutNul(fields[separator + 1], entry.type) ||
      !UnescapeWithoutNul(fields[separator + 2], entry.source)) {
    return std::nullopt;
  }
  entry.mountPoint = std::move(mountPoint);
  for (std::size_t i = kFixed; i < separator; ++i) {
    // Empty tags, from runs of spaces, are dropped.
    if (!fields[i].empty()) entry.tags.emplace_back(fields[i]);
  }
  // Split before unescaping: a comma inside an option is written escaped.
  const std::string_view options = fields[separator + 3];
  // Splits at each comma; start = comma + 1 passing the size ends the loop, so "rw,,x" gives "rw"
  // and "x".
  for (std::size_t start = 0; start < options.size();) {
    const std::size_t comma = std::min(options.find(',', start), options.size());
    if (!UnescapeWithoutNul(options.substr(start, comma - start), option)) return std::nullopt;
    if (!option.empty()) entry.options.push_back(std::move(option));
    start = comma + 1;
  }
  return entry;
}

std::vector<MountEntry> ParseMountInfo(std::istream& table) {
  std::vector<MountEntry> entries;
  for (std::string line; std::getline(table, line);) {
    if (auto entry = ParseMountInfoLine(line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace brindlewick
