/*
 * Makes a disk name usable as a file name: it replaces unsafe characters, then cuts the name by
 * whole UTF-8 characters while keeping a short extension.
 */
#include "filesystem/SafeFileName.h"

#include <algorithm>

#include "filesystem/DiskText.h"

namespace brindlewick {

namespace {

// The most " (N)" adds to a name: N runs to kMaxFreeNameNumber (999999).
constexpr std::size_t kFreeNameRoom = 9;
// A longer extension is cut along with the rest of the name.
constexpr std::size_t kLongestExtension = 16;

// Cuts text to at most bytes bytes, on a character boundary.
std::string CutTo(const std::string& text, std::size_t bytes) {
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    // An invalid byte reads as length 0 and is stepped over singly. The cut falls only after a
    // whole character.
    const std::size_t length = std::max<std::size_t>(ReadUtf8Char(text, at).length, 1);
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
    const Utf8Char c = ReadUtf8Char(name, at);
    // Invalid UTF-8 becomes one "_" per byte.
    if (c.length == 0 || IsControlOrBidi(c.code) || c.code == '/' || c.code == '\\') {
      safe += '_';
      at += std::max<std::size_t>(c.length, 1);
    } else {
      safe.append(name.substr(at, c.length));
      at += c.length;
    }
  }
  if (safe.empty() || safe == "." || safe == "..") return "";

  // A nameMax of 9 or less leaves no room once " (N)" is allowed for.
  if (nameMax <= kFreeNameRoom) return "";
  const std::size_t limit = nameMax - kFreeNameRoom;
  if (safe.size() <= limit) return safe;
  const std::size_t dot = safe.rfind('.');
  std::string extension;
  // Requiring dot > 0 means a name like ".profile" has no extension.
  if (dot != std::string::npos && dot > 0 && safe.size() - dot <= kLongestExtension)
    extension = safe.substr(dot);
  // With nameMax 255 the limit is 246, so ".jpeg" (5 bytes) leaves the stem 241 bytes.
  std::string cut = CutTo(safe.substr(0, safe.size() - extension.size()), limit - extension.size());
  // A stem cut to nothing would leave only the extension.
  if (cut.empty()) return "";
  return cut + extension;
}

}  // namespace brindlewick
