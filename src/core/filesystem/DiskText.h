#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlewick {

// Names on a disk are whatever bytes their writer chose: not always UTF-8, and
// free to hold characters that move the cursor, clear a terminal or turn the
// text around them right to left ("photo\u202Egpj.exe" shows as
// "photoexe.jpg").

struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 0;  // 0: the byte starts no valid character
};

// The character at text[at]; at < text.size(). Overlong forms, surrogates and
// code points past U+10FFFF are not valid.
Utf8Char ReadUtf8Char(std::string_view text, std::size_t at);

// The UTF-8 form of UTF-16 code units as FAT's long names and exFAT's names
// hold them, appended to out: an unpaired surrogate becomes U+FFFD.
void AppendUtf16(std::u16string_view units, std::string& out);

// C0 and C1 controls, DEL, the bidirectional marks, embeddings, overrides and
// isolates, and the line and paragraph separators: the characters that change
// how the text around them is shown.
bool IsControlOrBidi(char32_t code);

// The text for a message: each invalid byte and each control or bidirectional
// character becomes U+FFFD.
std::string ShownText(std::string_view text);

}  // namespace brindlewick
