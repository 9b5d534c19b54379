/*
 * Maps a path's extension to a picture format code by scanning a table in order, and maps a code
 * back to its decoder's name through the same table.
 */
#include "extraction/KitFormat.h"

#include <array>
#include <cctype>

namespace brindlewick {

namespace {

// Unused extension slots stay empty views, which never match.
struct KitFormatRow {
  std::string_view extensions[3];
  int code;
  std::string_view decoder;
};

// In the order of the first match; four-letter extensions compare the last four characters.
constexpr std::array kFormats{
    KitFormatRow{{"bmp"}, 1, "bmp"},         KitFormatRow{{"gif"}, 2, "gif"},
    KitFormatRow{{"jpg", "jpeg"}, 3, "jpeg"}, KitFormatRow{{"png"}, 4, "png"},
    KitFormatRow{{"ico"}, 5, "ico"},         KitFormatRow{{"tif", "tiff"}, 6, "tiff"},
    KitFormatRow{{"tga"}, 7, "tga"},         KitFormatRow{{"pcx"}, 8, "pcx"},
    KitFormatRow{{"wbmp"}, 9, "wbmp"},       KitFormatRow{{"wmf", "emf"}, 10, ""},
    KitFormatRow{{"j2k", "jp2"}, 11, "jp2"}, KitFormatRow{{"j2c", "jpc"}, 12, "jp2"},
    KitFormatRow{{"pgx"}, 13, ""},           KitFormatRow{{"pnm", "pgm", "ppm"}, 14, "ppm"},
    KitFormatRow{{"ras"}, 15, "ras"},
};

bool EndsWithIgnoringCase(std::string_view path, std::string_view end) {
  if (end.empty() || path.size() < end.size()) return false;
  const std::string_view tail = path.substr(path.size() - end.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    // Only the path is lowered, so table extensions must be written in lower case.
    if (std::tolower(static_cast<unsigned char>(tail[i])) != end[i]) return false;
  }
  return true;
}

}  // namespace

int KitFormatFromPath(std::string_view path) {
  for (const KitFormatRow& row : kFormats) {
    for (const std::string_view extension : row.extensions) {
      // The first matching row wins: "A.JPEG" fails "jpg", matches "jpeg" and gives 3.
      if (EndsWithIgnoringCase(path, extension)) return row.code;
    }
  }
  return 0;
}

std::string_view KitFormatName(int code) {
  for (const KitFormatRow& row : kFormats) {
    // Codes 10 and 13 have no decoder and give "", as unknown codes do.
    if (row.code == code) return row.decoder;
  }
  return "";
}

}  // namespace brindlewick
