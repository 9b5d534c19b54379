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

// A program stream's first pack: a pack header with its marker bits in place,
// followed by the system header that every stream opens with (later packs may
// lack it, so a piece of a stream is not taken for a file); or a sequence
// header with its marker bits in place.
bool IsMpgStartDeep(SectorView s) {
  if (TextAt(s, 0, "RIFF") && TextAt(s, 8, "CDXA")) return true;
  if (Be32(s, 0) == 0x000001BAu) {
    if ((s[4] & 0xC4) == 0x44) {  // MPEG-2
      return (s[6] & 0x04) && (s[8] & 0x04) && (s[9] & 0x01) && (s[12] & 0x03) == 0x03 &&
             Be32(s, 14 + (s[13] & 7)) == 0x000001BBu;
    }
    return (s[4] & 0xF1) == 0x21 && (s[6] & 0x01) && (s[8] & 0x01) && (s[9] & 0x80) &&
           (s[11] & 0x01) && Be32(s, 12) == 0x000001BBu;  // MPEG-1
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

bool IsId3Start(SectorView s) {
  return TextAt(s, 0, "ID3") && s[3] >= 2 && s[3] <= 4 && s[4] == 0 && !(s[6] & 0x80) &&
         !(s[7] & 0x80) && !(s[8] & 0x80) && !(s[9] & 0x80);
}

// An ID3v2 tag, or a frame header followed by a second one where the first
// frame ends (when that lies inside the sector).
bool IsMp3StartDeep(SectorView s) {
  if (TextAt(s, 0, "ID3")) return IsId3Start(s);
  if (!IsMp3Start(s)) return false;
  const std::uint32_t length = Mp3FrameLength(s[0], s[1], s[2]);
  if (length == 0) return false;
  if (length + 3 > kSectorSize) return true;
  const std::uint8_t* next = s.data() + length;
  return Mp3FrameLength(next[0], next[1], next[2]) != 0 && (next[1] & 0x1E) == (s[1] & 0x1E) &&
         ((next[2] >> 2) & 3) == ((s[2] >> 2) & 3);
}

namespace {

bool IsTopLevelBox(SectorView s, std::uint64_t at) {
  for (const std::string_view box : {"moov", "mdat", "free", "skip", "wide", "uuid", "meta", "pdin",
                                     "moof", "sidx", "styp", "junk", "pnot"}) {
    if (TextAt(s, at, box)) return true;
  }
  return false;
}

// Major brands of movie files: ISO, MP4, 3GPP, AVC, Apple, Sony, Canon ...
// (not HEIF pictures, nor CR3 raw files).
bool IsMovieBrand(SectorView s) {
  for (const std::string_view brand :
       {"iso", "mp4", "mp7", "3gp", "3g2", "3ge", "3gg", "avc", "M4V", "M4A", "MSNV", "XAVC",
        "f4v ", "mmp4", "dash", "qt  ", "CAEP", "NDAS", "KDDI"}) {
    if (TextAt(s, 8, brand)) return true;
  }
  return false;
}

// An ftyp box with a movie brand, of a usual size, followed by a top-level
// box when that starts inside the sector.
bool IsMovieFtyp(SectorView s) {
  const std::uint32_t size = Be32(s, 0);
  if (!TextAt(s, 4, "ftyp") || size < 16 || size > 256 || size % 4 != 0 || !IsMovieBrand(s))
    return false;
  return size + 8 > kSectorSize || IsTopLevelBox(s, size + 4);
}

}  // namespace

bool IsIsoMediaStart(SectorView s) { return IsMovieFtyp(s) && !TextAt(s, 8, "qt  "); }

// A movie's ftyp box; a movie header box opening a moov box; a wide box
// before the media data; or a QuickTime file that opens with its media data.
bool IsMovStartDeep(SectorView s) {
  if (IsMovieFtyp(s)) return true;
  const std::uint32_t size = Be32(s, 0);
  if (TextAt(s, 4, "moov")) return size >= 16 && (TextAt(s, 12, "mvhd") || TextAt(s, 12, "cmov"));
  if (TextAt(s, 4, "wide")) return size == 8 && TextAt(s, 12, "mdat");
  return TextAt(s, 4, "mdat") && size >= 16;
}

namespace {

// The TIFF's first directory, read as far as 64 KiB into the file, has a Make
// entry whose text starts with one of the makers.
bool TiffMakeIsOneOf(FileBytes& b, std::initializer_list<std::string_view> makers) {
  constexpr std::uint64_t kHead = 64 * 1024;
  const bool big = b.Is(0, "MM\0*", 4);
  if (!big && !b.Is(0, "II*\0", 4)) return false;
  const auto directory = b.U32(4, big);
  if (!directory || *directory < 8 || *directory >= kHead) return false;
  const auto entries = b.U16(*directory, big);
  if (!entries || *entries == 0 || *entries > 1000) return false;
  for (std::uint32_t i = 0; i < *entries; ++i) {
    const std::uint64_t entry = *directory + 2 + 12 * std::uint64_t{i};
    if (entry + 12 > kHead) return false;
    if (b.U16(entry, big) != 0x010F) continue;
    const auto count = b.U32(entry + 4, big);
    if (!count) return false;
    const std::uint64_t text = *count <= 4 ? entry + 8 : b.U32(entry + 8, big).value_or(kHead);
    for (const std::string_view maker : makers) {
      if (*count >= maker.size() && text < kHead && b.Is(text, maker.data(), maker.size()))
        return true;
    }
    return false;
  }
  return false;
}

}  // namespace

bool IsNefFile(FileBytes& bytes) { return TiffMakeIsOneOf(bytes, {"NIKON"}); }

bool IsDcrFile(FileBytes& bytes) {
  return TiffMakeIsOneOf(bytes, {"Kodak", "KODAK", "EASTMAN KODAK"});
}

bool IsMp3File(FileBytes& bytes) { return bytes.Is(0, "ID3", 3) || HasChainedMp3Frames(bytes, 4); }

bool IsWeakStart(std::string_view type, SectorView s) {
  if (type == "MP3") return !TextAt(s, 0, "ID3");
  if (type == "MPG") return Be32(s, 0) == 0x000001B3u;
  if (type == "MOV") return !TextAt(s, 4, "ftyp") && !TextAt(s, 4, "moov");
  return false;
}

bool MayHoldWeakStart(std::string_view container, std::string_view type) {
  const bool movie =
      container == "MPG" || container == "AVI" || container == "RIFF" || container == "MOV";
  if (type == "MP3") return container == "MP3" || movie;
  if (type == "MPG") return movie;
  if (type == "MOV") return container == "MOV";
  return false;
}

}  // namespace brindlewick
