#include "carving/DeepSignatureTests.h"

#include "carving/FileEnds.h"
#include "carving/SectorBytes.h"

namespace brindlewick {

namespace {

bool IsSegmentMarker(std::uint8_t marker) {
  return (marker >= 0xC0 && marker <= 0xFE && marker != 0xC8 && marker != 0xD8 && marker != 0xD9 &&
          !(marker >= 0xD0 && marker <= 0xD7));
}

}  // namespace

// FF D8, then segments (APPn, DQT, DHT, SOF, COM, ...) that stay well formed
// to the end of the sector or reach the start of scan.
bool IsJpgStartDeep(SectorView s) {
  if (s[0] != 0xFF || s[1] != 0xD8 || s[2] != 0xFF) return false;
  const std::uint8_t first = s[3];
  const bool opens =
      (first >= 0xE0 && first <= 0xEF) || first == 0xDB || first == 0xC4 || first == 0xFE ||
      (first >= 0xC0 && first <= 0xCF && first != 0xC4 && first != 0xC8 && first != 0xCC);
  if (!opens) return false;
  std::uint64_t at = 2;
  while (at + 4 <= kSectorSize) {
    if (s[at] != 0xFF || !IsSegmentMarker(s[at + 1])) return false;
    if (s[at + 1] == 0xDA) return true;
    const std::uint16_t length = Be16(s, at + 2);
    if (length < 2) return false;
    at += 2 + length;
  }
  return true;
}

// "BM" with a plausible header: reserved words 0, a known DIB header size, one
// plane, a usual bit count, the pixels inside the file.
bool IsBmpStartDeep(SectorView s) {
  if (!TextAt(s, 0, "BM") || Le32(s, 6) != 0) return false;
  const std::uint32_t fileSize = Le32(s, 2), dataOffset = Le32(s, 10), header = Le32(s, 14);
  const bool core = header == 12;
  if (!core && header != 40 && header != 52 && header != 56 && header != 64 && header != 108 &&
      header != 124) {
    return false;
  }
  const std::uint16_t planes = Le16(s, core ? 22 : 26), bits = Le16(s, core ? 24 : 28);
  const bool usualBits =
      bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  return planes == 1 && usualBits && fileSize > 26 && dataOffset >= 14 + header &&
         dataOffset < fileSize;
}

bool IsTifStartDeep(SectorView s) {
  if (TextAt(s, 0, "II*")) return Le32(s, 4) >= 8;
  if (TextAt(s, 0, std::string_view("MM\0*", 4))) return Be32(s, 4) >= 8;
  return false;
}

bool IsGifStartDeep(SectorView s) { return TextAt(s, 0, "GIF87a") || TextAt(s, 0, "GIF89a"); }

// Pack headers and sequence headers with their marker bits in place.
bool IsMpgStartDeep(SectorView s) {
  if (TextAt(s, 0, "RIFF") && TextAt(s, 8, "CDXA")) return true;
  if (Be32(s, 0) == 0x000001BAu) {
    if ((s[4] & 0xC4) == 0x44) {  // MPEG-2
      return (s[6] & 0x04) && (s[8] & 0x04) && (s[9] & 0x01) && (s[12] & 0x03) == 0x03;
    }
    return (s[4] & 0xF1) == 0x21 && (s[6] & 0x01) && (s[8] & 0x01) && (s[9] & 0x80) &&
           (s[11] & 0x01);  // MPEG-1
  }
  if (Be32(s, 0) == 0x000001B3u) {
    const int width = s[4] << 4 | s[5] >> 4, height = (s[5] & 15) << 8 | s[6];
    const int aspect = s[7] >> 4, rate = s[7] & 15;
    return width > 0 && height > 0 && aspect >= 1 && aspect <= 4 && rate >= 1 && rate <= 8 &&
           (s[10] & 0x20);
  }
  return false;
}

bool IsMidStartDeep(SectorView s) {
  return IsMidStart(s) && Be16(s, 8) <= 2 && Be16(s, 10) >= 1 && TextAt(s, 14, "MTrk");
}

// An ID3v2 tag, or a frame header followed by a second one where the first
// frame ends (when that lies inside the sector).
bool IsMp3StartDeep(SectorView s) {
  if (TextAt(s, 0, "ID3")) {
    return s[3] >= 2 && s[3] <= 4 && s[4] == 0 && !(s[6] & 0x80) && !(s[7] & 0x80) &&
           !(s[8] & 0x80) && !(s[9] & 0x80);
  }
  if (!IsMp3Start(s)) return false;
  const std::uint32_t length = Mp3FrameLength(s[0], s[1], s[2]);
  if (length == 0) return false;
  if (length + 3 > kSectorSize) return true;
  const std::uint8_t* next = s.data() + length;
  return Mp3FrameLength(next[0], next[1], next[2]) != 0 && (next[1] & 0x1E) == (s[1] & 0x1E) &&
         ((next[2] >> 2) & 3) == ((s[2] >> 2) & 3);
}

}  // namespace brindlewick
