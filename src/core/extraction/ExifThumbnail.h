#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace brindlewick {

// What the first bytes of a camera JPEG tell of its Exif thumbnail: where the
// small JPEG lies among those bytes, how the picture is turned, and the full
// picture's size.
struct ExifThumbnail {
  std::size_t offset = 0;  // of the thumbnail's first byte (its FF D8) in the bytes read
  std::size_t length = 0;  // 0: no thumbnail inside the bytes read
  int orientation = 1;     // Exif Orientation, 1 (as stored) to 8; 1 when missing or invalid
  // The full picture's size in pixels as stored (before turning): its frame
  // header's when that lies in the bytes read, else the Exif block's; 0 unknown.
  int width = 0;
  int height = 0;
};

// Reads the segments at the start of a JPEG (SOI, then APPn segments, up to
// its frame header or first scan) and the Exif block among them: APP1
// "Exif\0\0", a TIFF header, IFD0 (Orientation, the Exif IFD with the pixel
// size) and IFD1 with JPEGInterchangeFormat (0x0201) and
// JPEGInterchangeFormatLength (0x0202). The bytes are a find's, so anybody's:
// every field is read through a bounds check, only those three directories are
// visited (no chain to loop on), and a thumbnail counts only when it lies
// wholly inside its segment and starts and ends as a whole JPEG does.
ExifThumbnail FindExifThumbnail(std::span<const std::uint8_t> head);

}  // namespace brindlewick
