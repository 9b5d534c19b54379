/*
 * Recognizes BMP starts, loosely by the "BM" tag or deeply by checking header fields, and takes a
 * BMP's end from the file size that its header declares.
 */
#include "carving/formats/Bmp.h"

#include "carving/SectorBytes.h"

namespace brindlewick {

bool IsBmpStart(SectorView s) { return BytesAt<0>(s, "BM"); }

bool IsBmpStartDeep(SectorView s) {
  if (!TextAt(s, 0, "BM") || Le32(s, 6) != 0) return false;
  const std::uint32_t fileSize = Le32(s, 2), dataOffset = Le32(s, 10), header = Le32(s, 14);
  // A 12-byte core header stores planes and bits as 16-bit fields at 22 and 24; the larger headers
  // store them at 26 and 28.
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

FileEnd BmpEnd(FileBytes& b) {
  const auto size = b.U32(2, false);
  return size && *size >= 26 ? Declared(b, *size) : FileEnd{};
}

}  // namespace brindlewick
