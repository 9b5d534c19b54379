#include "carving/formats/Raf.h"

#include <algorithm>

#include "carving/SectorBytes.h"

namespace brindlewick {

bool IsRafStart(SectorView s) { return BytesAt<0>(s, "FUJIFILMCCD-RAW "); }

// The header's offsets and lengths of the JPEG preview, the CFA header and the CFA data.
FileEnd RafEnd(FileBytes& b) {
  std::uint64_t end = 0;
  for (const std::uint64_t field : {84, 92, 100}) {
    const auto offset = b.U32(field, true), length = b.U32(field + 4, true);
    if (!offset || !length) return {};
    end = std::max(end, std::uint64_t{*offset} + *length);
  }
  return Declared(b, end);
}

}  // namespace brindlewick
