/*
 * Converts names read from disk into UTF-8 for display: UTF-16 names are encoded through
 * AppendCode, and ShownText walks UTF-8 with ReadUtf8Char, swapping invalid bytes and control or
 * bidirectional characters for U+FFFD.
 */
#include "filesystem/DiskText.h"

namespace brindlewick {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Encodes one code point in one to four bytes by its range; callers pass none past U+10FFFF.
void AppendCode(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

void AppendUtf16(std::u16string_view units, std::string& out) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      AppendCode(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00), out);
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      out += kReplacement;
    } else {
      AppendCode(unit, out);
    }
  }
}

Utf8Char ReadUtf8Char(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t minimum = 0;
  // Continuation bytes and bytes from 0xF8 upward start no character.
  if ((lead & 0xE0) == 0xC0)
    length = 2, minimum = 0x80;
  else if ((lead & 0xF0) == 0xE0)
    length = 3, minimum = 0x800;
  else if ((lead & 0xF8) == 0xF0)
    length = 4, minimum = 0x10000;
  else
    return {};
  if (length > text.size() - at) return {};
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  char32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return {};
    code = code << 6 | (next & 0x3F);
  }
  // Rejects overlong forms: C0 80 decodes to 0, below the two-byte minimum 0x80.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

bool IsControlOrBidi(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
         code == 0x200F || (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

std::string ShownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = ReadUtf8Char(text, at);
    if (c.length == 0 || IsControlOrBidi(c.code)) {
      shown += kReplacement;
      // Skipping a single invalid byte lets the next byte be tried as a character's start.
      at += c.length == 0 ? 1 : c.length;
    } else {
      // Valid characters are copied byte for byte.
      shown += text.substr(at, c.length);
      at += c.length;
    }
  }
  return shown;
}

}  // namespace brindlewick
