#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlewick::test {

// The Exif block a camera writes at the start of its JPEGs: APP1 "Exif\0\0",
// a TIFF header, IFD0 (Orientation, the Exif IFD's offset), the Exif IFD (the
// pixel size) and IFD1 pointing at the embedded thumbnail, which follows.
struct ExifJpeg {
  std::string thumbnail{};  // the embedded JPEG; empty: no IFD1
  bool bigEndian = true;
  int orientation = 0;                  // 0: no Orientation entry
  std::uint32_t width = 0, height = 0;  // 0: no Exif IFD
  // Damage: written in place of the right value.
  std::optional<std::uint32_t> thumbnailOffset{}, thumbnailLength{}, secondDirectory{};
  std::optional<std::uint16_t> segmentLength{};
};

// SOI, the Exif segment, then rest (a JPEG's bytes after its own SOI).
std::string MakeExifJpeg(const ExifJpeg& exif, std::string_view rest = {});

// Where the thumbnail lies in what MakeExifJpeg makes: after SOI (2), the
// segment's marker and length (4), "Exif\0\0" (6), the TIFF header (8) and
// the three directories.
std::size_t ExifThumbnailOffset(const ExifJpeg& exif);

}  // namespace brindlewick::test
