#pragma once

#include <cstdint>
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

enum class PrefixCheck { Ok, Empty, IllegalCharacter };

// A prefix must not be empty nor hold any of / \ | * : ? < > '.
PrefixCheck CheckPrefix(std::string_view prefix);

}  // namespace brindlewick
