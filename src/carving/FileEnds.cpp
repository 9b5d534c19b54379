#include "carving/FileEnds.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace brindlewick {

namespace {

using End = std::optional<std::uint64_t>;

// Structures this deep are not files.
constexpr int kMaxSteps = 1 << 20;

End Within(FileBytes& bytes, std::uint64_t end) {
  if (end == 0 || end > bytes.Limit()) return std::nullopt;
  return end;
}

End BmpEnd(FileBytes& b) {
  const auto size = b.U32(2, false);
  return size && *size >= 26 ? Within(b, *size) : std::nullopt;
}

// RIFF, AVI and WAV: the chunk size after "RIFF", and its 8-byte header.
End RiffEnd(FileBytes& b) {
  const auto size = b.U32(4, false);
  return size ? Within(b, std::uint64_t{*size} + 8 + (*size & 1)) : std::nullopt;
}

// The header's length tells where the image data starts; the PRD block gives
// the sensor's size and bits per pixel.
End MrwEnd(FileBytes& b) {
  const auto header = b.U32(4, true);
  const auto height = b.U16(24, true), width = b.U16(26, true);
  const auto bits = b.U8(33);
  if (!header || !height || !width || !bits || (*bits != 12 && *bits != 16)) return std::nullopt;
  return Within(b, 8 + std::uint64_t{*header} + std::uint64_t{*height} * *width * *bits / 8);
}

End PngEnd(FileBytes& b) {
  std::uint64_t at = 8;
  for (int step = 0; step < kMaxSteps; ++step) {
    const auto length = b.U32(at, true);
    if (!length || *length > 0x7FFFFFFF) return std::nullopt;
    const bool last = b.Is(at + 4, "IEND", 4);
    at += 12 + std::uint64_t{*length};
    if (last) return Within(b, at);
  }
  return std::nullopt;
}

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

End GifEnd(FileBytes& b) {
  const auto flags = b.U8(10);
  if (!flags) return std::nullopt;
  std::uint64_t at = 13 + ((*flags & 0x80) ? 3u << ((*flags & 7) + 1) : 0);
  for (int step = 0; step < kMaxSteps; ++step) {
    const auto block = b.U8(at);
    if (!block) return std::nullopt;
    if (*block == 0x3B) return Within(b, at + 1);  // the trailer
    std::optional<std::uint64_t> next;
    if (*block == 0x21) {
      next = SkipSubBlocks(b, at + 2);  // an extension: its label, then sub-blocks
    } else if (*block == 0x2C) {
      const auto image = b.U8(at + 9);
      if (!image) return std::nullopt;
      const std::uint64_t table = (*image & 0x80) ? 3u << ((*image & 7) + 1) : 0;
      next = SkipSubBlocks(b, at + 10 + table + 1);  // descriptor, table, LZW code size
    }
    if (!next) return std::nullopt;
    at = *next;
  }
  return std::nullopt;
}

// Segments from the start marker on; after a start of scan the entropy-coded
// data runs to the next marker that is not a stuffed byte or a restart.
// Embedded thumbnails sit inside their APP segments and are skipped with them.
End JpegEnd(FileBytes& b) {
  std::uint64_t at = 2;
  for (int step = 0; step < kMaxSteps; ++step) {
    auto marker = b.U8(at + 1);
    if (b.U8(at) != 0xFF || !marker) return std::nullopt;
    if (*marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (*marker == 0xD9) return Within(b, at + 2);
    if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (*marker < 0xC0) return std::nullopt;
    const auto length = b.U16(at + 2, true);
    if (!length || *length < 2) return std::nullopt;
    at += 2 + *length;
    if (*marker != 0xDA) continue;
    // Entropy-coded data.
    for (;;) {
      const auto byte = b.U8(at);
      if (!byte) return std::nullopt;
      if (*byte != 0xFF) {
        ++at;
        continue;
      }
      const auto next = b.U8(at + 1);
      if (!next) return std::nullopt;
      if (*next == 0x00 || (*next >= 0xD0 && *next <= 0xD7)) {
        at += 2;
        continue;
      }
      if (*next == 0xFF) {
        ++at;
        continue;
      }
      break;  // a marker: back to the segments
    }
  }
  return std::nullopt;
}

// The header chunk, then as many track chunks as it announces.
End MidEnd(FileBytes& b) {
  const auto tracks = b.U16(10, true);
  if (!tracks || *tracks == 0) return std::nullopt;
  std::uint64_t at = 14;
  for (int track = 0; track < *tracks;) {
    const auto length = b.U32(at + 4, true);
    if (!length) return std::nullopt;
    if (b.Is(at, "MTrk", 4)) ++track;
    at += 8 + std::uint64_t{*length};
  }
  return Within(b, at);
}

// An ID3v2 tag, then frames of the same version, layer and rate, then an
// ID3v1 tag if there is one.
End Mp3End(FileBytes& b) {
  std::uint64_t at = 0;
  if (b.Is(0, "ID3", 3)) {
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = b.U8(6 + i);
      if (!byte || (*byte & 0x80)) return std::nullopt;
      size = size << 7 | *byte;
    }
    const auto flags = b.U8(5);
    at = 10 + size + (flags && (*flags & 0x10) ? 10 : 0);
  }
  int frames = 0;
  std::uint8_t kind = 0;  // version, layer and rate bits of the first frame
  for (int step = 0; step < kMaxSteps; ++step) {
    const auto b0 = b.U8(at), b1 = b.U8(at + 1), b2 = b.U8(at + 2);
    if (!b0 || !b1 || !b2) break;
    const std::uint32_t length = Mp3FrameLength(*b0, *b1, *b2);
    const std::uint8_t thisKind = (*b1 & 0x1E) | ((*b2 >> 2) & 3) << 5;
    if (length == 0 || (frames > 0 && thisKind != kind)) break;
    kind = thisKind;
    at += length;
    ++frames;
  }
  if (frames == 0) return std::nullopt;
  if (b.Is(at, "TAG", 3)) at += 128;
  return std::min(at, b.Limit());
}

bool IsVideoStartCode(std::uint8_t code) {
  return code <= 0xAF || code == 0xB2 || code == 0xB3 || code == 0xB5 || code == 0xB8;
}

// A program stream: packs and packets, to the end code or the first code that
// is neither. A video elementary stream: its start codes, to the sequence end
// code or the first code that is not a video one.
End MpgEnd(FileBytes& b) {
  const auto first = b.U32(0, true);
  if (first == 0x000001B3u) {
    for (std::uint64_t at = 4; at + 4 <= b.Limit();) {
      const auto code = b.U32(at, true);
      if (!code) return std::nullopt;
      if ((*code >> 8) != 1) {
        ++at;
        continue;
      }
      const std::uint8_t id = *code & 0xFF;
      if (id == 0xB7) return at + 4;
      if (!IsVideoStartCode(id)) return at;
      at += 4;
    }
    return std::nullopt;
  }
  std::uint64_t at = 0;
  for (int step = 0; step < kMaxSteps; ++step) {
    const auto code = b.U32(at, true);
    if (!code) return std::nullopt;
    if (*code == 0x000001B9u) return Within(b, at + 4);
    if (*code == 0x000001BAu) {
      const auto mode = b.U8(at + 4);
      const auto stuffing = b.U8(at + 13);
      if (!mode) return std::nullopt;
      if ((*mode & 0xC0) == 0x40 && stuffing) {
        at += 14 + (*stuffing & 7);  // MPEG-2
      } else if ((*mode & 0xF0) == 0x20) {
        at += 12;  // MPEG-1
      } else {
        return at > 0 ? Within(b, at) : std::nullopt;
      }
    } else if ((*code >> 8) == 1 && (*code & 0xFF) >= 0xBB) {
      const auto length = b.U16(at + 4, true);
      if (!length) return std::nullopt;
      at += 6 + *length;
    } else {
      return at > 0 ? Within(b, at) : std::nullopt;
    }
  }
  return std::nullopt;
}

// Top-level atoms of known kinds, 64-bit sizes included.
End MovEnd(FileBytes& b) {
  static const std::set<std::string> kAtoms = {"ftyp", "moov", "mdat", "free", "skip", "wide",
                                               "pnot", "uuid", "meta", "junk", "pict", "prfl"};
  std::uint64_t at = 0;
  bool media = false;
  for (int step = 0; step < kMaxSteps && at < b.Limit(); ++step) {
    const auto size32 = b.U32(at, true);
    std::string kind;
    for (int i = 0; i < 4; ++i) {
      const auto c = b.U8(at + 4 + i);
      if (!c) break;
      kind += static_cast<char>(*c);
    }
    if (!size32 || !kAtoms.count(kind)) break;
    std::uint64_t size = *size32;
    if (size == 1) {
      const auto large = b.U64Be(at + 8);
      if (!large) break;
      size = *large;
    }
    if (size < 8) break;  // 0: "to the end of the file", which is not known here
    media = media || kind == "moov" || kind == "mdat";
    at += size;
  }
  if (!media || at == 0) return std::nullopt;
  return Within(b, at);
}

// The largest end of anything a TIFF's directories point at: strips, tiles,
// embedded JPEGs, values, sub-directories and the EXIF directory.
End TiffEnd(FileBytes& b) {
  const bool big = b.Is(0, "MM", 2);
  if (!big && !b.Is(0, "II", 2)) return std::nullopt;
  static constexpr std::array<std::uint32_t, 14> kTypeSize = {0, 1, 1, 2, 4, 8, 1,
                                                              1, 2, 4, 8, 4, 8, 4};
  std::vector<std::uint64_t> directories;
  std::set<std::uint64_t> seen;
  if (const auto first = b.U32(4, big)) directories.push_back(*first);
  std::uint64_t end = 8;
  const auto reach = [&](std::uint64_t to) { end = std::max(end, to); };
  // The pairs of offset and length arrays whose sums are ends.
  const auto pairs = [&](std::uint64_t offsets, std::uint64_t lengths, std::uint32_t count,
                         std::uint32_t offsetSize, std::uint32_t lengthSize) {
    for (std::uint32_t i = 0; i < count && i < 65536; ++i) {
      const auto offset = offsetSize == 2
                              ? std::optional<std::uint32_t>(b.U16(offsets + 2 * i, big))
                              : b.U32(offsets + 4 * i, big);
      const auto length = lengthSize == 2
                              ? std::optional<std::uint32_t>(b.U16(lengths + 2 * i, big))
                              : b.U32(lengths + 4 * i, big);
      if (!offset || !length) return false;
      reach(std::uint64_t{*offset} + *length);
    }
    return true;
  };
  struct Entry {
    std::uint32_t count, size;
    std::uint64_t data;
  };
  while (!directories.empty() && seen.size() < 256) {
    const std::uint64_t at = directories.back();
    directories.pop_back();
    if (at < 8 || !seen.insert(at).second) continue;
    const auto entries = b.U16(at, big);
    if (!entries || *entries == 0 || *entries > 1000) return std::nullopt;
    std::map<std::uint16_t, Entry> tags;
    for (std::uint32_t i = 0; i < *entries; ++i) {
      const std::uint64_t e = at + 2 + 12 * std::uint64_t{i};
      const auto tag = b.U16(e, big), type = b.U16(e + 2, big);
      const auto count = b.U32(e + 4, big), value = b.U32(e + 8, big);
      if (!tag || !type || !count || !value) return std::nullopt;
      const std::uint32_t unit = *type < kTypeSize.size() ? kTypeSize[*type] : 0;
      const std::uint64_t bytes = std::uint64_t{unit} * *count;
      const std::uint64_t data = bytes <= 4 ? e + 8 : *value;
      if (bytes > 4) reach(data + bytes);
      tags[*tag] = {*count, unit, data};
    }
    const std::uint64_t next = at + 2 + 12 * std::uint64_t{*entries};
    reach(next + 4);
    if (const auto following = b.U32(next, big); following && *following)
      directories.push_back(*following);
    for (const auto& [offsets, lengths] : {std::pair{273, 279}, std::pair{324, 325}}) {
      if (tags.count(offsets) && tags.count(lengths)) {
        const Entry& o = tags[offsets];
        const Entry& l = tags[lengths];
        if (!pairs(o.data, l.data, std::min(o.count, l.count), o.size, l.size)) return std::nullopt;
      }
    }
    if (tags.count(513) && tags.count(514)) {
      const auto offset = b.U32(tags[513].data, big), length = b.U32(tags[514].data, big);
      if (offset && length) reach(std::uint64_t{*offset} + *length);
    }
    for (const std::uint16_t pointer : {330, 34665}) {
      if (!tags.count(pointer)) continue;
      for (std::uint32_t i = 0; i < tags[pointer].count && i < 64; ++i) {
        if (const auto sub = b.U32(tags[pointer].data + 4 * i, big)) directories.push_back(*sub);
      }
    }
  }
  return Within(b, end);
}

// The header's offsets and lengths of the JPEG preview, the CFA header and the CFA data.
End RafEnd(FileBytes& b) {
  std::uint64_t end = 0;
  for (const std::uint64_t field : {84, 92, 100}) {
    const auto offset = b.U32(field, true), length = b.U32(field + 4, true);
    if (!offset || !length) return std::nullopt;
    end = std::max(end, std::uint64_t{*offset} + *length);
  }
  return Within(b, end);
}

}  // namespace

std::uint32_t Mp3FrameLength(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
  if (b0 != 0xFF || (b1 & 0xE0) != 0xE0) return 0;
  const int version = (b1 >> 3) & 3;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
  const int layer = (b1 >> 1) & 3;    // 1 III, 2 II, 3 I
  const int bitrateIndex = b2 >> 4, rateIndex = (b2 >> 2) & 3, padding = (b2 >> 1) & 1;
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
    return 0;
  static constexpr int kBitrates[2][3][15] = {
      // MPEG 1: layers I, II, III
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      // MPEG 2 and 2.5
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr int kRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const int layerIndex = 3 - layer;  // 0 I, 1 II, 2 III
  const int bitrate = kBitrates[mpeg1 ? 0 : 1][layerIndex][bitrateIndex] * 1000;
  const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  if (layerIndex == 0) return static_cast<std::uint32_t>((12 * bitrate / rate + padding) * 4);
  const int factor = (layerIndex == 2 && !mpeg1) ? 72 : 144;
  return static_cast<std::uint32_t>(factor * bitrate / rate + padding);
}

std::optional<std::uint64_t> FindFileEnd(std::string_view type, FileBytes& bytes) {
  if (type == "BMP") return BmpEnd(bytes);
  if (type == "RIFF" || type == "AVI" || type == "WAV") return RiffEnd(bytes);
  if (type == "MRW") return MrwEnd(bytes);
  if (type == "PNG") return PngEnd(bytes);
  if (type == "GIF") return GifEnd(bytes);
  if (type == "JPG") return JpegEnd(bytes);
  if (type == "MID") return MidEnd(bytes);
  if (type == "MP3") return Mp3End(bytes);
  if (type == "MPG") {
    if (bytes.Is(0, "RIFF", 4)) return RiffEnd(bytes);  // a VCD's CDXA file
    return MpgEnd(bytes);
  }
  if (type == "MOV") return MovEnd(bytes);
  if (type == "TIF" || type == "NEF" || type == "DCR") return TiffEnd(bytes);
  if (type == "RAF") return RafEnd(bytes);
  return std::nullopt;  // CRW: its directory sits at the end it would tell
}

}  // namespace brindlewick
