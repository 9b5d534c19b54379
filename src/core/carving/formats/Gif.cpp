#include "carving/formats/Gif.h"

#include <algorithm>

#include "carving/SectorBytes.h"

namespace brindlewick {

bool IsGifStart(SectorView s) { return BytesAt<0>(s, "GIF"); }

bool IsGifStartDeep(SectorView s) { return TextAt(s, 0, "GIF87a") || TextAt(s, 0, "GIF89a"); }

namespace {

// Data sub-blocks: a length byte and that many bytes, until a zero length.
std::optional<std::uint64_t> SkipSubBlocks(FileBytes& b, std::uint64_t at) {
  for (int step = 0; step < kMaxSteps; ++step) {
    const auto size = b.U8(at);
    if (!size) return std::nullopt;
    at += 1 + *size;
    if (*size == 0) return at;
  }
  return std::nullopt;
}

}  // namespace

// The sub-blocks of image data only chain by their lengths, which another
// GIF's blocks would also do: the blocks before the first image count as
// checked.
FileEnd GifEnd(FileBytes& b) {
  const auto flags = b.U8(10);
  if (!flags) return {};
  std::uint64_t at = 13 + ((*flags & 0x80) ? 3u << ((*flags & 7) + 1) : 0);
  std::uint64_t verified = at;  // the last block found where the one before ended
  std::uint64_t pictures = 0;   // where the first image's data starts
  for (int step = 0; step < kMaxSteps; ++step) {
    const auto block = b.U8(at);
    if (!block) return Cut(b);
    if (*block == 0x3B) return Declared(b, at + 1, pictures ? pictures : at + 1);  // the trailer
    std::optional<std::uint64_t> next;
    if (*block == 0x21) {
      next = SkipSubBlocks(b, at + 2);  // an extension: its label, then sub-blocks
    } else if (*block == 0x2C) {
      const auto image = b.U8(at + 9);
      if (!image) return Cut(b);
      const std::uint64_t table = (*image & 0x80) ? 3u << ((*image & 7) + 1) : 0;
      if (!pictures) pictures = at + 10 + table + 1;
      next = SkipSubBlocks(b, at + 10 + table + 1);  // descriptor, table, LZW code size
    } else {
      return Broken(pictures ? std::min(pictures, verified) : verified, verified);
    }
    if (!next) return Cut(b);
    verified = at;
    at = *next;
  }
  return Broken(pictures ? std::min(pictures, verified) : verified, verified);
}

}  // namespace brindlewick
