#include "carving/formats/Jpeg.h"

#include <algorithm>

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

}  // namespace

// After a start of scan the entropy-coded data holds only stuffed bytes and
// restarts in their order, up to the next marker, which must be one that may
// follow a scan. Another start of image, or an APPn after a scan, is a file
// written over this one. Embedded thumbnails sit inside their APP segments
// and are skipped with them: the segments count as checked. The
// entropy-coded data does not: a file written over it without a marker-like
// byte pair would pass unseen.
FileEnd JpegEnd(FileBytes& b) {
  std::uint64_t at = 2;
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
    if (*marker == 0xD9) return Declared(b, at + 2, scanned ? segments : at + 2);
    if (!IsJpegSegmentMarker(*marker) || (scanned && *marker >= 0xE0 && *marker <= 0xEF))
      return broken();
    verified = at;
    const auto length = b.U16(at + 2, true);
    if (!length) return Cut(b);
    if (*length < 2) return broken();
    at += 2 + *length;
    if (*marker != 0xDA) continue;
    if (!scanned) segments = at;
    scanned = true;
    int restart = 0;
    for (;;) {
      const auto found = b.Find(at, 0xFF);
      if (!found) return Cut(b);
      const auto next = b.U8(*found + 1);
      if (!next) return Cut(b);
      if (*next == 0x00) {
        at = *found + 2;
      } else if (IsRestart(*next)) {
        if (*next - 0xD0 != restart) return broken();
        restart = (restart + 1) & 7;
        verified = *found;
        at = *found + 2;
      } else if (*next == 0xFF) {
        at = *found + 1;
      } else {
        at = *found;  // a marker: back to the segments
        break;
      }
    }
  }
  return broken();
}

}  // namespace brindlewick
