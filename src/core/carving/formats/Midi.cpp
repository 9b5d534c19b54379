#include "carving/formats/Midi.h"

#include "carving/SectorBytes.h"

namespace brindlewick {

bool IsMidStart(SectorView s) { return BytesAt<0>(s, "MThd\0\0\0\x06"); }

bool IsMidStartDeep(SectorView s) {
  return IsMidStart(s) && Be16(s, 8) <= 2 && Be16(s, 10) >= 1 && TextAt(s, 14, "MTrk");
}

// The header chunk, then as many track chunks as it announces; nothing tells
// that the last one is whole.
FileEnd MidEnd(FileBytes& b) {
  const auto tracks = b.U16(10, true);
  if (!tracks || *tracks == 0) return {};
  std::uint64_t at = 14;
  std::uint64_t last = at;
  for (int track = 0; track < *tracks;) {
    const auto length = b.U32(at + 4, true);
    if (!length || !IsChunkId(b, at)) return Broken(last);
    if (b.Is(at, "MTrk", 4)) ++track;
    last = at + 8;
    at += 8 + std::uint64_t{*length};
  }
  return Declared(b, at, last);
}

}  // namespace brindlewick
