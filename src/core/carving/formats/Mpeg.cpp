#include "carving/formats/Mpeg.h"

#include "carving/SectorBytes.h"
#include "carving/formats/Riff.h"

namespace brindlewick {

bool IsMpgStart(SectorView s) {
  return BytesAt<0>(s, "\0\0\x01\xB3") || BytesAt<0>(s, "\0\0\x01\xBA") ||
         (BytesAt<0>(s, "RIFF") && BytesAt<8>(s, "CDXA"));
}

// Later packs may lack the system header that every stream opens with, so a
// piece of a stream is not taken for a file.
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

bool IsWeakMpgStart(SectorView s) { return Be32(s, 0) == 0x000001B3u; }

namespace {

bool IsVideoStartCode(std::uint8_t code) {
  return code <= 0xAF || code == 0xB2 || code == 0xB3 || code == 0xB5 || code == 0xB8;
}

// A video elementary stream: its start codes, to the sequence end code or the
// first code that is not a video one. Slices run long between start codes:
// the content counts as not checked.
FileEnd VideoStreamEnd(FileBytes& b) {
  for (std::uint64_t search = 4;;) {
    const auto one = b.Find(search, 0x01);
    if (!one) return Cut(b);
    if (b.U8(*one - 1) != 0 || b.U8(*one - 2) != 0) {
      search = *one + 1;
      continue;
    }
    const auto id = b.U8(*one + 1);
    if (!id) return Cut(b);
    if (*id == 0xB7) return Declared(b, *one + 2);
    if (!IsVideoStartCode(*id)) return Declared(b, *one - 2);
    search = *one + 2;
  }
}

// A program stream: packs and packets, to the end code or the first code that
// is neither; the last one counts as the file's own only before an end code.
FileEnd ProgramStreamEnd(FileBytes& b) {
  std::uint64_t at = 0, last = 0;  // last: where the last pack or packet starts
  for (int step = 0; step < kMaxSteps; ++step) {
    const auto code = b.U32(at, true);
    if (!code) return Cut(b);
    if (*code == 0x000001B9u) return Checked(b, at + 4);
    const std::uint64_t here = at;
    if (*code == 0x000001BAu) {
      const auto mode = b.U8(at + 4);
      const auto stuffing = b.U8(at + 13);
      if (!mode) return Cut(b);
      if ((*mode & 0xC0) == 0x40 && stuffing) {
        at += 14 + (*stuffing & 7);  // MPEG-2
      } else if ((*mode & 0xF0) == 0x20) {
        at += 12;  // MPEG-1
      } else {
        return at > 0 ? Declared(b, at, last) : Broken(0);
      }
    } else if ((*code >> 8) == 1 && (*code & 0xFF) >= 0xBB) {
      const auto length = b.U16(at + 4, true);
      if (!length) return Cut(b);
      at += 6 + *length;
    } else {
      return at > 0 ? Declared(b, at, last) : Broken(0);
    }
    last = here;
  }
  return Broken(last);
}

}  // namespace

FileEnd MpgEnd(FileBytes& b) {
  if (b.Is(0, "RIFF", 4)) return RiffEnd(b);  // a VCD's CDXA file
  if (b.U32(0, true) == 0x000001B3u) return VideoStreamEnd(b);
  return ProgramStreamEnd(b);
}

}  // namespace brindlewick
