#include "carving/formats/Crw.h"

#include <algorithm>

#include "carving/SectorBytes.h"

namespace brindlewick {

bool IsCrwStart(SectorView s) { return BytesAt<0>(s, "II\x1A\0\0\0HEAPCCDR"); }

namespace {

// A CIFF heap ends with the offset of its record table, which lies just
// before: a count, then that many 10-byte records (tag, size, offset) whose
// data lie in the heap before the table. The first offset from the start on
// that describes such a table of the root heap is the end.
bool IsCiffTable(FileBytes& b, std::uint64_t heap, std::uint32_t table, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t record = heap + table + 2 + 10 * std::uint64_t{i};
    const auto tag = b.U16(record, false);
    const auto size = b.U32(record + 2, false), offset = b.U32(record + 6, false);
    if (!tag || !size || !offset) return false;
    const int location = *tag & 0xC000;
    if (location == 0x4000) continue;  // the value sits in the record itself
    if (location != 0 || std::uint64_t{*offset} + *size > table) return false;
  }
  return true;
}

}  // namespace

FileEnd CrwEnd(FileBytes& b) {
  const auto header = b.U32(2, false);
  if (!header || *header < 14 || *header > 512) return {};
  const std::uint64_t heap = *header;
  constexpr std::uint64_t kLongest = 64ull << 20;  // no such raw file is larger
  const std::uint64_t last = std::min(b.Limit(), heap + kLongest);
  std::uint32_t word = 0;  // the 4 bytes before end, little-endian
  std::uint64_t end = heap + 1;
  while (end <= last) {
    // A view's bytes at a time: the few offsets that pass the cheap tests
    // read the table, and the view is taken anew after them.
    const auto view = b.View(end - 1);
    if (view.empty()) return Broken(0, end - 1);
    const std::uint64_t stop = std::min<std::uint64_t>(last, end - 1 + view.size());
    const std::uint8_t* next = view.data();
    while (end <= stop) {
      word = word >> 8 | std::uint32_t{*next++} << 24;
      const std::uint64_t at = end++;
      if (at < heap + 16 || word > at - heap - 16) continue;
      const std::uint64_t records = at - heap - word - 6;
      if (records % 10 != 0 || records / 10 == 0 || records / 10 > 1000) continue;
      const auto count = b.U16(heap + word, false);
      if (count && *count == records / 10 && IsCiffTable(b, heap, word, *count)) {
        return Declared(b, at);
      }
      break;
    }
  }
  return Broken(0, last);
}

}  // namespace brindlewick
