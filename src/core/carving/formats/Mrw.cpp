#include "carving/formats/Mrw.h"

#include "carving/SectorBytes.h"

namespace brindlewick {

bool IsMrwStart(SectorView s) { return BytesAt<0>(s, "\0MRM") && BytesAt<8>(s, "\0PRD"); }

// The header's length tells where the image data starts; the PRD block gives
// the sensor's size and bits per pixel.
FileEnd MrwEnd(FileBytes& b) {
  const auto header = b.U32(4, true);
  const auto height = b.U16(24, true), width = b.U16(26, true);
  const auto bits = b.U8(33);
  if (!header || !height || !width || !bits || (*bits != 12 && *bits != 16)) return {};
  return Declared(b, 8 + std::uint64_t{*header} + std::uint64_t{*height} * *width * *bits / 8);
}

}  // namespace brindlewick
