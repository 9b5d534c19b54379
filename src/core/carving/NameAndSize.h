#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brindlewick {

// The common prefix and size text every type row starts from.
inline constexpr std::string_view kDefaultPrefix = "FoundFile";
inline constexpr std::string_view kDefaultSizeText = "2000";

// Reads a signed decimal number: leading white space skipped, an optional sign,
// then digits up to the first non-digit. No digits give 0 ("2000" is 2000,
// " 12abc" is 12, "abc" is 0, "-5" is -5). Numbers too large for 64 bits give
// the largest (or smallest) value.
std::int64_t ParseSizeText(std::string_view text);

// The largest size a type may be given: 4 GiB, about the largest file FAT32,
// the file system of most cards, holds.
inline constexpr std::int64_t kMaxTypedSizeKb = 4194304;

// A size as the user types it: a whole number of kilobytes from 1 to
// kMaxTypedSizeKb, blanks around it allowed. Anything else ("4.5", "3000 KB",
// "12abc", "0", a number past the largest) is no size: ParseSizeText would
// read a part of it as another number.
std::optional<std::int64_t> ReadSizeKb(std::string_view text);

enum class PrefixCheck { Ok, Empty, IllegalCharacter };

// A prefix must not be empty nor hold any of / \ | * : ? < > '.
PrefixCheck CheckPrefix(std::string_view prefix);

}  // namespace brindlewick
