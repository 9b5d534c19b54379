#include "extraction/ExifThumbnail.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace brindlewick {

namespace {

// Bytes read through bounds checks: a field that would reach past the end
// reads as nothing.
class CheckedBytes {
 public:
  CheckedBytes(std::span<const std::uint8_t> bytes, bool bigEndian)
      : bytes_(bytes), bigEndian_(bigEndian) {}

  std::size_t Size() const { return bytes_.size(); }
  bool Has(std::uint64_t at, std::uint64_t length) const {
    return at <= bytes_.size() && length <= bytes_.size() - at;
  }
  bool Is(std::uint64_t at, std::string_view text) const {
    return Has(at, text.size()) && std::memcmp(bytes_.data() + at, text.data(), text.size()) == 0;
  }
  std::optional<std::uint16_t> U16(std::uint64_t at) const {
    if (!Has(at, 2)) return std::nullopt;
    const std::uint8_t a = bytes_[at], b = bytes_[at + 1];
    return static_cast<std::uint16_t>(bigEndian_ ? a << 8 | b : b << 8 | a);
  }
  std::optional<std::uint32_t> U32(std::uint64_t at) const {
    const auto first = U16(at), second = U16(at + 2);
    if (!first || !second) return std::nullopt;
    return bigEndian_ ? std::uint32_t{*first} << 16 | *second
                      : std::uint32_t{*second} << 16 | *first;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  bool bigEndian_;
};

constexpr std::uint16_t kCompression = 0x0103;
constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kThumbnailOffset = 0x0201;
constexpr std::uint16_t kThumbnailLength = 0x0202;
constexpr std::uint16_t kExifDirectory = 0x8769;
constexpr std::uint16_t kPixelWidth = 0xA002;
constexpr std::uint16_t kPixelHeight = 0xA003;
constexpr std::uint32_t kOldStyleJpeg = 6;  // Compression of a JPEG thumbnail

// Bytes a camera may write after a thumbnail's EOI within the length it gives.
constexpr std::uint32_t kEndPadding = 64;

// Segments looked at before the frame header; cameras write a handful.
constexpr int kMaxSegments = 64;

// A directory entry: tag (2), type (2), count (4), value or its offset (4).
// The value of an entry of one SHORT (type 3) or LONG (type 4).
std::optional<std::uint32_t> SingleValue(const CheckedBytes& tiff, std::uint64_t entry) {
  if (tiff.U32(entry + 4) != 1u) return std::nullopt;
  const auto type = tiff.U16(entry + 2);
  if (type == 3) return tiff.U16(entry + 8);
  if (type == 4) return tiff.U32(entry + 8);
  return std::nullopt;
}

// Hands each entry of the directory at offset to visit(tag, value). Returns
// the offset of the next directory, 0 when there is none or the directory
// does not fit in the bytes.
template <typename Visit>
std::uint32_t VisitDirectory(const CheckedBytes& tiff, std::uint32_t offset, Visit&& visit) {
  if (offset < 8) return 0;  // inside the header
  const auto entries = tiff.U16(offset);
  if (!entries || !tiff.Has(offset + 2, 12 * std::uint64_t{*entries})) return 0;
  for (std::uint32_t i = 0; i < *entries; ++i) {
    const std::uint64_t entry = offset + 2 + 12 * std::uint64_t{i};
    if (const auto value = SingleValue(tiff, entry)) visit(*tiff.U16(entry), *value);
  }
  return tiff.U32(offset + 2 + 12 * std::uint64_t{*entries}).value_or(0);
}

bool InPixelRange(std::uint32_t side) { return side > 0 && side <= 65535; }

// The TIFF structure after "Exif\0\0"; base is its offset in the head.
void ReadExifBlock(std::span<const std::uint8_t> block, std::size_t base, ExifThumbnail& found) {
  const bool big = block.size() >= 4 && std::memcmp(block.data(), "MM\0*", 4) == 0;
  if (!big && !(block.size() >= 4 && std::memcmp(block.data(), "II*\0", 4) == 0)) return;
  const CheckedBytes tiff(block, big);

  std::uint32_t exifDirectory = 0;
  const std::uint32_t second =
      VisitDirectory(tiff, tiff.U32(4).value_or(0), [&](std::uint16_t tag, std::uint32_t value) {
        if (tag == kOrientation && value >= 1 && value <= 8)
          found.orientation = static_cast<int>(value);
        if (tag == kExifDirectory) exifDirectory = value;
      });

  std::uint32_t width = 0, height = 0;
  VisitDirectory(tiff, exifDirectory, [&](std::uint16_t tag, std::uint32_t value) {
    if (tag == kPixelWidth) width = value;
    if (tag == kPixelHeight) height = value;
  });
  if (InPixelRange(width) && InPixelRange(height)) {
    found.width = static_cast<int>(width);
    found.height = static_cast<int>(height);
  }

  std::optional<std::uint32_t> offset, length, compression;
  VisitDirectory(tiff, second, [&](std::uint16_t tag, std::uint32_t value) {
    if (tag == kThumbnailOffset) offset = value;
    if (tag == kThumbnailLength) length = value;
    if (tag == kCompression) compression = value;
  });
  if (!offset || !length || *length < 4 || (compression && *compression != kOldStyleJpeg)) return;
  if (!tiff.Has(*offset, *length) || !tiff.Is(*offset, "\xFF\xD8")) return;
  // A cut thumbnail would decode to a grey-bottomed picture: its EOI must be
  // there (cameras may pad a little after it).
  const std::uint32_t tail = std::min<std::uint32_t>(*length - 2, kEndPadding);
  bool ends = false;
  for (std::uint32_t at = *offset + *length - 2, i = 0; i <= tail && !ends; ++i)
    ends = tiff.Is(at - i, "\xFF\xD9");
  if (!ends) return;
  found.offset = base + *offset;
  found.length = *length;
}

// SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameHeader(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

ExifThumbnail FindExifThumbnail(std::span<const std::uint8_t> head) {
  ExifThumbnail found;
  const CheckedBytes jpeg(head, true);
  if (!jpeg.Is(0, "\xFF\xD8")) return found;
  bool exifRead = false;
  std::size_t at = 2;
  for (int segment = 0; segment < kMaxSegments; ++segment) {
    while (jpeg.Is(at, "\xFF\xFF")) ++at;  // fill bytes before a marker
    const auto marker = jpeg.U16(at);
    if (!marker || (*marker >> 8) != 0xFF) break;
    const auto code = static_cast<std::uint8_t>(*marker & 0xFF);
    if (code == 0xD9 || code == 0xDA) break;               // EOI, SOS
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {  // markers without a length
      at += 2;
      continue;
    }
    const auto length = jpeg.U16(at + 2);
    if (!length || *length < 2) break;
    const std::size_t data = at + 4;
    const std::size_t end = std::min<std::size_t>(at + 2 + *length, head.size());
    const std::span<const std::uint8_t> body = head.subspan(data, end - data);
    if (code == 0xE1 && !exifRead && body.size() >= 6 &&
        jpeg.Is(data, std::string_view("Exif\0\0", 6))) {
      exifRead = true;
      ReadExifBlock(body.subspan(6), data + 6, found);
    } else if (IsFrameHeader(code)) {
      // precision (1), height (2), width (2)
      const CheckedBytes frame(body, true);
      const auto height = frame.U16(1), width = frame.U16(3);
      if (height && width && *height > 0 && *width > 0) {
        found.width = *width;
        found.height = *height;
      }
      break;
    }
    at += 2 + std::size_t{*length};
  }
  return found;
}

}  // namespace brindlewick
