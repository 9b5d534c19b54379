/*
 * Reads size text in two ways and checks name prefixes. ParseSizeText takes a leading signed
 * number leniently, while ReadSizeKb accepts only a trimmed run of digits within the kilobyte
 * bounds. CheckPrefix rejects an empty prefix or one holding a forbidden character. The three
 * share only the character tests below.
 */
#include "carving/NameAndSize.h"

#include <limits>

namespace brindlewick {

namespace {

// Tab through carriage return covers the character codes 9 to 13: tab, newline, vertical tab, form
// feed and carriage return.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int64_t ParseSizeText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  // The sign is consumed whether or not digits follow, so "-" alone gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  constexpr std::uint64_t kLimit = std::numeric_limits<std::int64_t>::max();
  std::uint64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > kLimit) {
      return negative ? std::numeric_limits<std::int64_t>::min()
                      : static_cast<std::int64_t>(kLimit);
    }
  }
  const auto result = static_cast<std::int64_t>(value);
  return negative ? -result : result;
}

std::optional<std::int64_t> ReadSizeKb(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > kMaxTypedSizeKb) return std::nullopt;  // before it could overflow
  }
  // Catches all-zero input such as "0" or "000", which passes the digit loop.
  if (value < 1) return std::nullopt;
  return value;
}

PrefixCheck CheckPrefix(std::string_view prefix) {
  if (prefix.empty()) return PrefixCheck::Empty;
  return prefix.find_first_of("/\\|*:?<>'") == std::string_view::npos
             ? PrefixCheck::Ok
             : PrefixCheck::IllegalCharacter;
}

}  // namespace brindlewick
