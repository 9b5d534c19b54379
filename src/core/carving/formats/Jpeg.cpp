#include "carving/formats/Jpeg.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "carving/SectorBytes.h"

namespace brindlewick {

// SOFn, DHT, DAC, SOS, DQT, DNL, DRI, DHP, EXP, APPn, COM, and F0-FD. The
// standard keeps F0-FD (JPG0 to JPG13) for extensions, as segments with a
// length that a decoder skips when it does not know them; those that took
// them (JPEG-LS's SOF55 and LSE, the extensions of ITU T.84) write them so.
// C8 (JPG) was never taken and stays out, as do the markers without a length
// (SOI, EOI, RSTn, TEM). The start test and the walk both read segments
// through this, so a file the one takes the other can follow to its end.
bool IsJpegSegmentMarker(std::uint8_t marker) {
  return (marker >= 0xC0 && marker <= 0xCF && marker != 0xC8) || (marker >= 0xDA && marker <= 0xFE);
}

bool IsJpgStart(SectorView s) {
  return BytesAt<0>(s, "\xFF\xD8\xFF\xE0") && BytesAt<6>(s, "JFIF\0");
}

bool IsJpgStartDeep(SectorView s) {
  if (s[0] != 0xFF || s[1] != 0xD8 || s[2] != 0xFF) return false;
  const std::uint8_t first = s[3];
  const bool opens =
      (first >= 0xE0 && first <= 0xEF) || first == 0xDB || first == 0xC4 || first == 0xFE ||
      (first >= 0xC0 && first <= 0xCF && first != 0xC4 && first != 0xC8 && first != 0xCC);
  if (!opens) return false;
  std::uint64_t at = 2;
  while (at + 4 <= kSectorSize) {
    if (s[at] != 0xFF || !IsJpegSegmentMarker(s[at + 1])) return false;
    if (s[at + 1] == 0xDA) return true;
    const std::uint16_t length = Be16(s, at + 2);
    if (length < 2) return false;
    at += 2 + length;
  }
  return true;
}

namespace {

bool IsRestart(std::uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

// After a start of scan the entropy-coded data holds only stuffed bytes and
// restarts in their order, up to the next marker, which must be one that may
// follow a scan. Another start of image, or an APPn after a scan, is a file
// written over this one, so an image that reaches its end marker holds only
// its own bytes: embedded thumbnails in its APP segments included. Where it
// breaks, the entropy-coded data does not count: a file written over it
// without a marker-like byte pair would pass unseen.
// Offsets are from the find's first byte; the image starts at start. The
// first multi-picture index among its segments goes to mpf (the offset of its
// TIFF header).
FileEnd WalkImage(FileBytes& b, std::uint64_t start, std::optional<std::uint64_t>* mpf) {
  std::uint64_t at = start + 2;
  bool scanned = false;
  std::uint64_t segments = 0;  // where the first scan's data starts
  std::uint64_t verified = 0;  // the last marker found where the structure said
  // Broken: the segments before the first scan are the file's own.
  const auto broken = [&] {
    return Broken(scanned ? std::min(verified, segments) : verified, verified);
  };
  for (int step = 0; step < kMaxSteps; ++step) {
    const auto ff = b.U8(at), marker = b.U8(at + 1);
    if (!ff || !marker) return Cut(b);
    if (*ff != 0xFF) return broken();
    if (*marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (*marker == 0xD9) return Checked(b, at + 2);
    if (!IsJpegSegmentMarker(*marker) || (scanned && *marker >= 0xE0 && *marker <= 0xEF))
      return broken();
    verified = at;
    const auto length = b.U16(at + 2, true);
    if (!length) return Cut(b);
    if (*length < 2) return broken();
    if (mpf && !*mpf && *marker == 0xE2 && *length >= 2 + 4 + 8 && b.Is(at + 4, "MPF\0", 4))
      *mpf = at + 8;
    at += 2 + *length;
    if (*marker != 0xDA) continue;
    if (!scanned) segments = at;
    scanned = true;
    // The entropy-coded data, a view at a time: a stuffed 0xFF 0x00 or a
    // restart marker is passed over without leaving the view.
    int restart = 0;
    bool inScan = true;
    while (inScan) {
      const auto view = b.View(at);
      if (view.empty()) return Cut(b);
      const std::uint8_t* const first = view.data();
      const std::uint8_t* const last = first + view.size();
      const std::uint8_t* p = first;
      for (;;) {
        const auto* q = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, last - p));
        if (!q) {
          at += static_cast<std::uint64_t>(last - first);
          break;
        }
        const std::uint64_t found = at + static_cast<std::uint64_t>(q - first);
        std::uint8_t next = 0;
        if (q + 1 < last) {
          next = q[1];
        } else {
          const auto byte = b.U8(found + 1);  // the view ends between the two
          if (!byte) return Cut(b);
          next = *byte;
        }
        std::ptrdiff_t advance = 1;  // a fill byte: the next one is looked at anew
        if (next == 0x00 || IsRestart(next)) {
          if (next != 0x00) {
            if (next - 0xD0 != restart) return broken();
            restart = (restart + 1) & 7;
            verified = found;
          }
          advance = 2;
        } else if (next != 0xFF) {
          at = found;  // a marker: back to the segments
          inScan = false;
          break;
        }
        if (last - q <= advance) {
          at = found + static_cast<std::uint64_t>(advance);
          break;
        }
        p = q + advance;
      }
    }
  }
  return broken();
}

// A camera's multi-picture index (CIPA DC-007): after a TIFF header, one
// directory whose entries give the number of images and where their table
// lies; each table entry of 16 bytes holds attributes, size and offset (from
// the TIFF header; the first image, at 0, is the file itself). The images
// after the first are part of the file when each is where the table says, in
// order, behind the one before, and its own walk reaches its end marker
// within its size. Anything else leaves the file at its first image's end.
FileEnd WithListedImages(FileBytes& b, std::uint64_t tiff, const FileEnd& first) {
  constexpr int kMaxEntries = 64;
  constexpr std::uint32_t kMaxImages = 16;
  bool big = false;
  if (b.Is(tiff, "MM\0*", 4)) {
    big = true;
  } else if (!b.Is(tiff, "II*\0", 4)) {
    return first;
  }
  const auto directory = b.U32(tiff + 4, big);
  if (!directory) return first;
  const std::uint64_t dir = tiff + *directory;
  const auto entries = b.U16(dir, big);
  if (!entries || *entries > kMaxEntries) return first;
  std::optional<std::uint32_t> images, table;
  for (int i = 0; i < *entries; ++i) {
    const std::uint64_t entry = dir + 2 + 12 * static_cast<std::uint64_t>(i);
    const auto tag = b.U16(entry, big);
    const auto value = b.U32(entry + 8, big);
    if (!tag || !value) return first;
    if (*tag == 0xB001) images = value;
    if (*tag == 0xB002) table = value;
  }
  if (!images || !table || *images < 2 || *images > kMaxImages) return first;
  std::uint64_t end = *first.end, checked = first.checked;
  for (std::uint32_t k = 1; k < *images; ++k) {
    const std::uint64_t entry = tiff + *table + 16 * std::uint64_t{k};
    const auto size = b.U32(entry + 4, big), offset = b.U32(entry + 8, big);
    if (!size || !offset) return first;
    const std::uint64_t at = tiff + *offset, after = at + *size;
    if (at < end || after > b.Limit() || !b.Is(at, "\xFF\xD8\xFF", 3)) return first;
    const FileEnd image = WalkImage(b, at, nullptr);
    if (!image.Validated() || *image.end > after || b.HitLimit()) return first;
    if (checked == at) checked = *image.end;
    end = after;
  }
  return Declared(b, end, checked);
}

}  // namespace

FileEnd JpegEnd(FileBytes& b) {
  std::optional<std::uint64_t> mpf;
  const FileEnd first = WalkImage(b, 0, &mpf);
  if (!mpf || !first.Validated() || b.HitLimit()) return first;
  return WithListedImages(b, *mpf, first);
}

}  // namespace brindlewick
