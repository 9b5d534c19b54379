#include "carving/SignatureTests.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "carving/SectorBytes.h"

namespace brindlewick {

namespace {

// True when the sector holds the bytes of the literal (without its final NUL) at
// Offset. The bound is checked when compiling.
template <std::size_t Offset, std::size_t N>
bool BytesAt(SectorView sector, const char (&expected)[N]) {
  static_assert(Offset + N - 1 <= kSectorSize);
  return std::memcmp(sector.data() + Offset, expected, N - 1) == 0;
}

}  // namespace

// FF D8 FF E0 (SOI, APP0), two length bytes, "JFIF" 00. Exif files (FF E1) are not taken.
bool IsJpgStart(SectorView s) {
  return BytesAt<0>(s, "\xFF\xD8\xFF\xE0") && BytesAt<6>(s, "JFIF\0");
}

bool IsBmpStart(SectorView s) { return BytesAt<0>(s, "BM"); }

// "II*" (byte 3 not examined) or "MM" 00 2A.
bool IsTifStart(SectorView s) { return BytesAt<0>(s, "II*") || BytesAt<0>(s, "MM\0*"); }

bool IsPngStart(SectorView s) { return BytesAt<0>(s, "\x89PNG\r\n\x1A\n"); }

bool IsGifStart(SectorView s) { return BytesAt<0>(s, "GIF"); }

bool IsRiffStart(SectorView s) { return BytesAt<0>(s, "RIFF"); }

// "II", header length 26 as 32-bit little-endian, "HEAPCCDR".
bool IsCrwStart(SectorView s) { return BytesAt<0>(s, "II\x1A\0\0\0HEAPCCDR"); }

// "RIFF", size (4 bytes), "AVI" and any byte, "LIST".
bool IsAviStart(SectorView s) {
  return BytesAt<0>(s, "RIFF") && BytesAt<8>(s, "AVI") && BytesAt<12>(s, "LIST");
}

// Video sequence header 00 00 01 B3, pack header 00 00 01 BA, or a RIFF CDXA (VCD) file.
bool IsMpgStart(SectorView s) {
  return BytesAt<0>(s, "\0\0\x01\xB3") || BytesAt<0>(s, "\0\0\x01\xBA") ||
         (BytesAt<0>(s, "RIFF") && BytesAt<8>(s, "CDXA"));
}

// "MThd" and the header length 6 as 32-bit big-endian.
bool IsMidStart(SectorView s) { return BytesAt<0>(s, "MThd\0\0\0\x06"); }

// An MPEG audio frame header: sync FF and the top three bits of byte 1, a layer
// code other than 0, a bitrate index of 1 to 14, a sampling-rate index other than 3.
bool IsMp3Start(SectorView s) {
  const std::uint8_t b1 = s[1];
  const std::uint8_t bitrate = s[2] >> 4;
  const std::uint8_t sampling = (s[2] >> 2) & 3;
  return s[0] == 0xFF && (b1 & 0xE0) == 0xE0 && ((b1 >> 1) & 3) != 0 && bitrate != 0 &&
         bitrate != 15 && sampling != 3;
}

// "RIFF", size, "WAVE".
bool IsWavStart(SectorView s) { return BytesAt<0>(s, "RIFF") && BytesAt<8>(s, "WAVE"); }

// A QuickTime atom: its size at 0, its type at 4. "ftyp" with the major brand
// "qt  " (size 20 to 256, a multiple of 4); "moov", "mdat", "free", "skip" of any
// sane size; "wide" of size 8; "pnot" of size 20.
bool IsMovStart(SectorView s) {
  const std::uint32_t size = Be32(s, 0);
  if (BytesAt<4>(s, "ftyp"))
    return BytesAt<8>(s, "qt  ") && size >= 20 && size <= 256 && size % 4 == 0;
  if (BytesAt<4>(s, "wide")) return size == 8;
  if (BytesAt<4>(s, "pnot")) return size == 20;
  if (BytesAt<4>(s, "moov") || BytesAt<4>(s, "mdat") || BytesAt<4>(s, "free") ||
      BytesAt<4>(s, "skip")) {
    return size >= 8;
  }
  return false;
}

bool IsRafStart(SectorView s) { return BytesAt<0>(s, "FUJIFILMCCD-RAW "); }

// 00 "MRM", then the PRD block.
bool IsMrwStart(SectorView s) { return BytesAt<0>(s, "\0MRM") && BytesAt<8>(s, "\0PRD"); }

bool IsNefStart(SectorView s) { return TiffMakeStartsWith(s, "NIKON"); }

bool IsDcrStart(SectorView s) {
  return TiffMakeStartsWith(s, "Kodak") || TiffMakeStartsWith(s, "KODAK");
}

}  // namespace brindlewick
