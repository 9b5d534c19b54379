/*
 * Builds a JPEG whose first segment is an Exif APP1 block, with the TIFF body written by
 * TiffWriter in either byte order. MakeExifJpeg and ExifThumbnailOffset compute directory
 * positions the same way, from DirectoryBytes and FirstEntries, so the offset the thumbnail entry
 * records matches the offset ExifThumbnailOffset returns. Each optional damage field in ExifJpeg
 * replaces the value the layout would give.
 */
#include "support/ExifJpeg.h"

#include <vector>

namespace brindlewick::test {

namespace {

// One directory entry; Directory always writes it with a count of 1.
struct Entry {
  std::uint16_t tag, type;
  std::uint32_t value;
};

class TiffWriter {
 public:
  explicit TiffWriter(bool big) : big_(big) {}
  void U16(std::uint16_t v) {
    if (big_) {
      Byte(v >> 8), Byte(v);
    } else {
      Byte(v), Byte(v >> 8);
    }
  }
  void U32(std::uint32_t v) {
    if (big_) {
      U16(v >> 16), U16(v & 0xFFFF);
    } else {
      U16(v & 0xFFFF), U16(v >> 16);
    }
  }
  // A SHORT's value sits in the first two bytes of the value field.
  void Directory(const std::vector<Entry>& entries, std::uint32_t next) {
    U16(static_cast<std::uint16_t>(entries.size()));
    for (const Entry& e : entries) {
      // Each entry takes 12 bytes: tag, type, count, then a four-byte value field.
      U16(e.tag), U16(e.type), U32(1);
      if (e.type == 3) {
        U16(static_cast<std::uint16_t>(e.value)), U16(0);
      } else {
        U32(e.value);
      }
    }
    // The offset of the next directory; 0 ends the chain.
    U32(next);
  }
  std::string bytes;

 private:
  void Byte(unsigned v) { bytes.push_back(static_cast<char>(v & 0xFF)); }
  bool big_;
};

constexpr std::uint32_t kHeader = 8;
// A count of two bytes, 12 per entry and a four-byte next offset, so two entries take 30 bytes.
std::uint32_t DirectoryBytes(std::size_t entries) {
  return static_cast<std::uint32_t>(2 + 12 * entries + 4);
}

// Tags stay in ascending order. Callers pass 0 when they only need the count, since the offset
// does not change the size.
std::vector<Entry> FirstEntries(const ExifJpeg& exif, std::uint32_t exifDirectory) {
  std::vector<Entry> entries;
  if (exif.orientation)
    entries.push_back({0x0112, 3, static_cast<std::uint32_t>(exif.orientation)});
  if (exif.width) entries.push_back({0x8769, 4, exifDirectory});
  return entries;
}

}  // namespace

std::size_t ExifThumbnailOffset(const ExifJpeg& exif) {
  const std::uint32_t first = DirectoryBytes(FirstEntries(exif, 0).size());
  const std::uint32_t pixels = exif.width ? DirectoryBytes(2) : 0;
  // With an orientation and a width: 2+4+6+8 + 30 (IFD0) + 30 (Exif IFD) + 42 (IFD1) = 122.
  return 2 + 4 + 6 + kHeader + first + pixels + DirectoryBytes(3);
}

std::string MakeExifJpeg(const ExifJpeg& exif, std::string_view rest) {
  const std::uint32_t first = DirectoryBytes(FirstEntries(exif, 0).size());
  // Offsets count from the TIFF header's first byte, so IFD0 sits at 8 and the Exif IFD right
  // after it.
  const std::uint32_t exifDirectory = kHeader + first;
  const std::uint32_t second = exifDirectory + (exif.width ? DirectoryBytes(2) : 0);
  const std::uint32_t thumbnail = second + DirectoryBytes(3);

  TiffWriter tiff(exif.bigEndian);
  tiff.bytes = exif.bigEndian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
  tiff.U32(kHeader);
  tiff.Directory(FirstEntries(exif, exifDirectory),
                 exif.thumbnail.empty() ? 0 : exif.secondDirectory.value_or(second));
  if (exif.width) tiff.Directory({{0xA002, 4, exif.width}, {0xA003, 4, exif.height}}, 0);
  if (!exif.thumbnail.empty()) {
    tiff.Directory(
        {{0x0103, 3, 6},
         {0x0201, 4, exif.thumbnailOffset.value_or(thumbnail)},
         {0x0202, 4,
          exif.thumbnailLength.value_or(static_cast<std::uint32_t>(exif.thumbnail.size()))}},
        0);
    // The thumbnail follows IFD1 directly, at the offset `thumbnail` computed above.
    tiff.bytes += exif.thumbnail;
  }

  const std::size_t length =
      exif.segmentLength.value_or(static_cast<std::uint16_t>(2 + 6 + tiff.bytes.size()));
  std::string jpeg("\xFF\xD8\xFF\xE1", 4);
  jpeg.push_back(static_cast<char>(length >> 8));
  jpeg.push_back(static_cast<char>(length & 0xFF));
  jpeg.append("Exif\0\0", 6);
  jpeg += tiff.bytes;
  jpeg += rest;
  return jpeg;
}

}  // namespace brindlewick::test
