#include "carving/formats/Png.h"

#include "carving/SectorBytes.h"

namespace brindlewick {

bool IsPngStart(SectorView s) { return BytesAt<0>(s, "\x89PNG\r\n\x1A\n"); }

FileEnd PngEnd(FileBytes& b) {
  std::uint64_t at = 8;
  for (int step = 0; step < kMaxSteps; ++step) {
    const auto length = b.U32(at, true);
    if (!length) return Cut(b);
    if (*length > 0x7FFFFFFF) return Broken(at);
    for (int i = 4; i < 8; ++i) {
      const auto c = b.U8(at + i);
      if (!c) return Cut(b);
      if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z'))) return Broken(at);
    }
    const auto crc = b.Crc32(at + 4, 4 + std::uint64_t{*length});
    const auto stored = b.U32(at + 8 + *length, true);
    if (!crc || !stored) return Cut(b);
    if (*crc != *stored) return Broken(at);
    const bool last = b.Is(at + 4, "IEND", 4);
    at += 12 + std::uint64_t{*length};
    if (last) return Checked(b, at);
  }
  return Broken(at);
}

}  // namespace brindlewick
