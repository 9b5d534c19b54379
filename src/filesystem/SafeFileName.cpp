/*
 * Turns a name read from a volume into one the output folder can hold. Invalid UTF-8 bytes,
 * control characters, DEL and both slashes become underscores, and a name that is too long is cut
 * on a character boundary while a short extension is kept. Room for a " (N)" suffix is always left
 * under nameMax. An empty result means no usable name could be made.
 */
#include "filesystem/SafeFileName.h"

#include <algorithm>

namespace brindlewick {

namespace {

// The most " (N)" adds to a name: N runs to kMaxFreeNameNumber (999999).
constexpr std::size_t kFreeNameRoom = 9;
// An extension survives a cut only when it is at most this many bytes, counting its dot.
constexpr std::size_t kLongestExtension = 16;

// The length of the UTF-8 character at text[at], or 0 when it is not valid.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned minimum = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0)
    length = 2, minimum = 0x80;
  else if ((lead & 0xF0) == 0xE0)
    length = 3, minimum = 0x800;
  else if ((lead & 0xF8) == 0xF0)
    length = 4, minimum = 0x10000;
  else
    return 0;
  // A sequence cut short by the end of the text is invalid.
  if (at + length > text.size()) return 0;
  // Shifting 0x7F right by length masks off the lead byte's length marker; for length 2 this is
  // 0x1F, which keeps 5 bits.
  unsigned code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  // Overlong forms fail the minimum check, for example C0 80, which decodes to 0 and is below
  // 0x80. Values above 0x10FFFF and UTF-16 surrogate values are rejected too.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Cuts text to at most bytes bytes, on a character boundary.
std::string CutTo(const std::string& text, std::size_t bytes) {
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8Length(text, at);
    // The cut stops before any character that would pass the limit, so a multi-byte character is
    // never split.
    if (at + length > bytes) break;
    at += length;
    end = at;
  }
  return text.substr(0, end);
}

}  // namespace

std::string SafeFileName(std::string_view name, std::size_t nameMax) {
  std::string safe;
  safe.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = Utf8Length(name, at);
    const auto c = static_cast<unsigned char>(name[at]);
    // An invalid byte is replaced and skipped on its own (the max makes the step 1), so each bad
    // byte costs exactly one underscore.
    if (length == 0 || c < 0x20 || c == 0x7F || c == '/' || c == '\\') {
      safe += '_';
      at += std::max<std::size_t>(length, 1);
    } else {
      safe.append(name.substr(at, length));
      at += length;
    }
  }
  if (safe.empty() || safe == "." || safe == "..") return "";

  // limit keeps kFreeNameRoom bytes free for the suffix; for example, a nameMax of 255 gives a
  // limit of 246.
  if (nameMax <= kFreeNameRoom) return "";
  const std::size_t limit = nameMax - kFreeNameRoom;
  if (safe.size() <= limit) return safe;
  const std::size_t dot = safe.rfind('.');
  std::string extension;
  // dot > 0 stops a name with a leading dot, such as ".profile", from being treated as all
  // extension.
  if (dot != std::string::npos && dot > 0 && safe.size() - dot <= kLongestExtension)
    extension = safe.substr(dot);
  // The stem is cut so that the stem and extension together fit the limit. For example, a 300-byte
  // name ending ".jpeg" with a limit of 246 keeps 241 stem bytes plus the 5-byte extension.
  std::string cut = CutTo(safe.substr(0, safe.size() - extension.size()), limit - extension.size());
  // When not even one stem character fits, there is no name.
  if (cut.empty()) return "";
  return cut + extension;
}

}  // namespace brindlewick
