#include "carving/FileEnds.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace brindlewick {

namespace {

// Chains this long (frames, packs, chunks, blocks) are not files.
constexpr int kMaxSteps = 1 << 24;
// Leaf chunks and boxes up to this size count as checked: a header follows
// close behind, so an overwrite inside them breaks the chain.
constexpr std::uint64_t kSmallChunk = 256 * 1024;

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// An end that a size field or directory declares; checked bytes of it are the file's own.
FileEnd Declared(FileBytes& b, std::uint64_t end, std::uint64_t checked = 0) {
  if (end == 0 || end > b.Limit()) return {std::nullopt, checked};
  return {end, std::min(checked, end)};
}

// An end reached by checking every structure on the way.
FileEnd Checked(FileBytes& b, std::uint64_t end) { return Declared(b, end, end); }

// The structure broke: no end. It held up to checked; the walk read to reach.
FileEnd Broken(std::uint64_t checked, std::uint64_t reach = 0) {
  return {std::nullopt, checked, std::max(checked, reach)};
}

// A read failed while the structure still held. At the limit, the file runs
// to it (cut by the end of the volume); after an unreadable sector or a stop,
// its end is not known.
FileEnd Cut(FileBytes& b) {
  if (b.Failed()) return Broken(0);
  return Checked(b, b.Limit());
}

bool IsChunkId(FileBytes& b, std::uint64_t at) {
  for (int i = 0; i < 4; ++i) {
    const auto c = b.U8(at + i);
    if (!c || *c < 0x20 || *c > 0x7E) return false;
  }
  return true;
}

FileEnd BmpEnd(FileBytes& b) {
  const auto size = b.U32(2, false);
  return size && *size >= 26 ? Declared(b, *size) : FileEnd{};
}

// Chunks of a RIFF file inside [at, end): LIST and RIFF chunks hold chunks of
// their own. checked follows the chain while its leaf chunks are small: a
// chunk counts as the file's own once the header after it is found where it
// ends (or it ends its container exactly); the last one of the file has no
// header after it, and only its header counts.
struct ChunkWalk {
  std::uint64_t checked = 12;
  bool large = false;  // a large leaf was passed: checked stops at its header
  int steps = 0;
};

bool WalkChunks(FileBytes& b, std::uint64_t at, std::uint64_t end, int depth, ChunkWalk& walk) {
  while (at + 8 <= end) {
    if (++walk.steps > kMaxSteps || !IsChunkId(b, at)) return false;
    const auto size = b.U32(at + 4, false);
    if (!size || at + 8 + *size > end) return false;
    if (!walk.large) walk.checked = at + 8;
    if ((b.Is(at, "LIST", 4) || b.Is(at, "RIFF", 4)) && *size >= 4 && depth < 8) {
      if (!walk.large) walk.checked = at + 12;
      if (!WalkChunks(b, at + 12, at + 8 + *size, depth + 1, walk)) return false;
    } else if (*size > kSmallChunk) {
      walk.large = true;
    }
    at += 8 + std::uint64_t{*size} + (*size & 1);
  }
  if (depth > 0 && !walk.large) walk.checked = end;
  return true;
}

// RIFF, AVI and WAV: the size after "RIFF" and its 8-byte header. Their
// chunks must nest; an AVI's frames are small chunks and count as checked, a
// WAV's samples are one large chunk and do not.
FileEnd RiffEnd(FileBytes& b) {
  const auto size = b.U32(4, false);
  if (!size || *size < 4) return {};
  const std::uint64_t end = std::uint64_t{*size} + 8;
  ChunkWalk walk;
  WalkChunks(b, 12, end, 0, walk);
  return Declared(b, end + (*size & 1), walk.checked);
}

// The header's length tells where the image data starts; the PRD block gives
// the sensor's size and bits per pixel.
FileEnd MrwEnd(FileBytes& b) {
  const auto header = b.U32(4, true);
  const auto height = b.U16(24, true), width = b.U16(26, true);
  const auto bits = b.U8(33);
  if (!header || !height || !width || !bits || (*bits != 12 && *bits != 16)) return {};
  return Declared(b, 8 + std::uint64_t{*header} + std::uint64_t{*height} * *width * *bits / 8);
}

// Chunks from the signature on, each with its CRC, to IEND.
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

// Blocks from the screen descriptor on, to the trailer. The sub-blocks of
// image data only chain by their lengths, which another GIF's blocks would
// also do: the blocks before the first image count as checked.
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

bool IsRestart(std::uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Markers that may open a segment: SOFn, DHT, DAC, SOS, DQT, DNL, DRI, DHP,
// EXP, APPn, COM.
bool IsSegment(std::uint8_t marker) {
  return (marker >= 0xC0 && marker <= 0xCF && marker != 0xC8) ||
         (marker >= 0xDA && marker <= 0xDF) || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

// Segments from the start marker on; after a start of scan the entropy-coded
// data holds only stuffed bytes and restarts in their order, up to the next
// marker, which must be one that may follow a scan. Another start of image,
// or an APPn after a scan, is a file written over this one. Embedded
// thumbnails sit inside their APP segments and are skipped with them: the
// segments count as checked. The entropy-coded data does not: a file written
// over it without a marker-like byte pair would pass unseen.
FileEnd JpegEnd(FileBytes& b) {
  std::uint64_t at = 2;
  bool scanned = false;
  std::uint64_t segments = 0;  // where the first scan's data starts
  std::uint64_t verified = 0;  // the last marker found where the structure said
  // Broken: the segments before the first scan are the file's own.
  const auto broken = [&] {
    return Broken(scanned ? std::min(verified, segments) : verified, verified);
  };
  for (int step = 0; step < kMaxSteps; ++step) {
    const auto ff = b.U8(at), marker = b.U8(at + 1);
    if (!ff || !marker) return Cut(b);
    if (*ff != 0xFF) return broken();
    if (*marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (*marker == 0xD9) return Declared(b, at + 2, scanned ? segments : at + 2);
    if (!IsSegment(*marker) || (scanned && *marker >= 0xE0 && *marker <= 0xEF)) return broken();
    verified = at;
    const auto length = b.U16(at + 2, true);
    if (!length) return Cut(b);
    if (*length < 2) return broken();
    at += 2 + *length;
    if (*marker != 0xDA) continue;
    if (!scanned) segments = at;
    scanned = true;
    int restart = 0;
    for (;;) {
      const auto found = b.Find(at, 0xFF);
      if (!found) return Cut(b);
      const auto next = b.U8(*found + 1);
      if (!next) return Cut(b);
      if (*next == 0x00) {
        at = *found + 2;
      } else if (IsRestart(*next)) {
        if (*next - 0xD0 != restart) return broken();
        restart = (restart + 1) & 7;
        verified = *found;
        at = *found + 2;
      } else if (*next == 0xFF) {
        at = *found + 1;
      } else {
        at = *found;  // a marker: back to the segments
        break;
      }
    }
  }
  return broken();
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

// The frames from at on with the same version, layer and sampling rate, each
// where the one before ends.
struct Mp3Chain {
  std::uint64_t end;   // past the last frame
  std::uint64_t last;  // where the last frame starts
  int frames;
};

Mp3Chain ChainMp3Frames(FileBytes& b, std::uint64_t at, int most) {
  Mp3Chain chain{at, at, 0};
  std::uint8_t kind = 0;
  while (chain.frames < most) {
    const auto b0 = b.U8(chain.end), b1 = b.U8(chain.end + 1), b2 = b.U8(chain.end + 2);
    if (!b0 || !b1 || !b2) break;
    const std::uint32_t length = Mp3FrameLength(*b0, *b1, *b2);
    const std::uint8_t thisKind = (*b1 & 0x1E) | ((*b2 >> 2) & 3) << 5;
    if (length == 0 || (chain.frames > 0 && thisKind != kind)) break;
    kind = thisKind;
    chain.last = chain.end;
    chain.end += length;
    ++chain.frames;
  }
  return chain;
}

// The size of the ID3v2 tag at at with its header (and footer), empty when
// the tag header is not one.
std::optional<std::uint64_t> Id3Size(FileBytes& b, std::uint64_t at) {
  if (!b.Is(at, "ID3", 3)) return std::nullopt;
  std::uint64_t size = 0;
  for (int i = 0; i < 4; ++i) {
    const auto byte = b.U8(at + 6 + i);
    if (!byte || (*byte & 0x80)) return std::nullopt;
    size = size << 7 | *byte;
  }
  const auto flags = b.U8(at + 5);
  return 10 + size + (flags && (*flags & 0x10) ? 10 : 0);
}

// An ID3v2 tag, then frames of the same version, layer and rate, then an
// ID3v1 tag if there is one. The tag counts as checked once frames follow it.
FileEnd Mp3End(FileBytes& b) {
  // Some files carry a second tag right after the first.
  std::uint64_t at = 0;
  for (int tags = 0; tags < 4 && b.Is(at, "ID3", 3); ++tags) {
    const auto tag = Id3Size(b, at);
    if (!tag) return tags == 0 ? FileEnd{} : Broken(0, at);
    at += *tag;
  }
  const Mp3Chain chain = ChainMp3Frames(b, at, kMaxSteps);
  if (chain.frames == 0 || b.Failed()) return Broken(0, chain.frames > 0 ? chain.last : 0);
  if (chain.end >= b.Limit()) return Cut(b);
  // Nothing tells that the last frame is whole, but a tag right after it; and
  // nothing tells that the tag is.
  if (b.Is(chain.end, "TAG", 3) && chain.end + 128 <= b.Limit())
    return Declared(b, chain.end + 128, chain.end + 3);
  return Declared(b, chain.end, chain.last);
}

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

FileEnd MpgEnd(FileBytes& b) {
  if (b.Is(0, "RIFF", 4)) return RiffEnd(b);  // a VCD's CDXA file
  if (b.U32(0, true) == 0x000001B3u) return VideoStreamEnd(b);
  return ProgramStreamEnd(b);
}

// Top-level boxes of known kinds, 64-bit sizes included. A small box counts
// as checked when the next one follows it; the media data box, and the last
// box, are taken on their size.
FileEnd MovEnd(FileBytes& b) {
  static const std::set<std::string> kBoxes = {
      "ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid", "meta", "junk",
      "pict", "prfl", "moof", "mfra", "sidx", "styp", "pdin", "ssix", "prft", "emsg"};
  std::uint64_t at = 0, checked = 0;
  bool media = false, large = false;
  for (int step = 0; step < kMaxSteps && at < b.Limit(); ++step) {
    const auto size32 = b.U32(at, true);
    std::string kind;
    for (int i = 0; i < 4; ++i) {
      const auto c = b.U8(at + 4 + i);
      if (!c) break;
      kind += static_cast<char>(*c);
    }
    if (!size32 || !kBoxes.count(kind)) break;
    std::uint64_t size = *size32, header = 8;
    if (size == 1) {
      const auto wide = b.U64Be(at + 8);
      if (!wide) break;
      size = *wide;
      header = 16;
    }
    if (size == 0 && kind == "mdat") return {std::nullopt, checked};  // "to the end of the file"
    if (size < header) break;
    media = media || kind == "moov" || kind == "mdat";
    if (!large) checked = at + header;  // the box's own header; its content once the next is found
    large = large || size > kSmallChunk;
    at = SaturatingAdd(at, size);
  }
  if (!media || at == 0 || b.Failed()) return {std::nullopt, checked};
  return Declared(b, at, checked);
}

// The furthest byte that anything a TIFF's directories point at reaches:
// directories, values, strips, tiles, embedded JPEGs, sub-directories, the
// EXIF, GPS and interoperability directories, and a Nikon maker note's own
// directories. Camera raw files end on a word boundary (the pad byte).
FileEnd TiffEnd(FileBytes& b, bool padded) {
  const bool big = b.Is(0, "MM", 2);
  if (!big && !b.Is(0, "II", 2)) return {};
  static constexpr std::array<std::uint32_t, 14> kTypeSize = {0, 1, 1, 2, 4, 8, 1,
                                                              1, 2, 4, 8, 4, 8, 4};
  constexpr int kMaxDirectories = 256;
  constexpr std::uint32_t kMaxEntries = 1000;
  std::uint64_t budget = 1 << 20;  // entries and array elements read, in all
  struct Directory {
    std::uint64_t at, base;  // offsets inside a maker note count from its own header
  };
  std::vector<Directory> directories;
  std::set<std::uint64_t> seen;
  if (const auto first = b.U32(4, big)) directories.push_back({*first, 0});
  std::uint64_t end = 8;
  const auto reach = [&](std::uint64_t to) { end = std::max(end, to); };
  struct Entry {
    std::uint32_t count, size;
    std::uint64_t data;
  };
  const auto read = [&](const Entry& e, std::uint32_t i) -> std::optional<std::uint32_t> {
    if (e.size == 2) {
      const auto v = b.U16(e.data + 2 * std::uint64_t{i}, big);
      return v ? std::optional<std::uint32_t>(*v) : std::nullopt;
    }
    return b.U32(e.data + 4 * std::uint64_t{i}, big);
  };
  bool firstDirectory = true;
  std::uint64_t directoriesEnd = 8;  // the furthest byte of a directory read
  while (!directories.empty() && static_cast<int>(seen.size()) < kMaxDirectories) {
    const Directory directory = directories.back();
    directories.pop_back();
    const std::uint64_t at = directory.at + directory.base;
    if (directory.at < 8 || !seen.insert(at).second) continue;
    const bool isFirst = firstDirectory;
    firstDirectory = false;
    const auto entries = b.U16(at, big);
    if (!entries || *entries == 0 || *entries > kMaxEntries) {
      if (isFirst) return {};
      continue;  // a damaged sub-directory: what it points at is not known
    }
    if (budget < *entries) return Broken(0, directoriesEnd);
    budget -= *entries;
    std::map<std::uint16_t, Entry> tags;
    bool whole = true;
    for (std::uint32_t i = 0; i < *entries && whole; ++i) {
      const std::uint64_t e = at + 2 + 12 * std::uint64_t{i};
      const auto tag = b.U16(e, big), type = b.U16(e + 2, big);
      const auto count = b.U32(e + 4, big), value = b.U32(e + 8, big);
      if (!tag || !type || !count || !value) {
        whole = false;
        break;
      }
      const std::uint32_t unit = *type < kTypeSize.size() ? kTypeSize[*type] : 0;
      const std::uint64_t bytes = std::uint64_t{unit} * *count;
      const std::uint64_t data = bytes <= 4 ? e + 8 : directory.base + *value;
      if (bytes > 4) reach(data + bytes);
      tags[*tag] = {*count, unit, data};
    }
    if (!whole) {
      if (isFirst) return {};
      continue;
    }
    const std::uint64_t next = at + 2 + 12 * std::uint64_t{*entries};
    reach(next + 4);
    directoriesEnd = std::max(directoriesEnd, next + 4);
    if (const auto following = b.U32(next, big); following && *following)
      directories.push_back({*following, directory.base});
    for (const auto& [offsets, lengths] : {std::pair{273, 279}, std::pair{324, 325}}) {
      if (!tags.count(offsets) || !tags.count(lengths)) continue;
      const Entry& o = tags[offsets];
      const Entry& l = tags[lengths];
      const std::uint32_t count = std::min(o.count, l.count);
      if (budget < count) return Broken(0, directoriesEnd);
      budget -= count;
      for (std::uint32_t i = 0; i < count; ++i) {
        const auto offset = read(o, i), length = read(l, i);
        if (!offset || !length) return {};
        reach(directory.base + std::uint64_t{*offset} + *length);
      }
    }
    if (tags.count(513) && tags.count(514)) {
      const auto offset = b.U32(tags[513].data, big), length = b.U32(tags[514].data, big);
      if (offset && length) reach(directory.base + std::uint64_t{*offset} + *length);
    }
    for (const std::uint16_t pointer : {330, 34665, 34853, 40965, 33424, 17}) {
      // 17 is the preview directory of a Nikon maker note, and nothing outside one.
      if (!tags.count(pointer) || (pointer == 17 && directory.base == 0)) continue;
      for (std::uint32_t i = 0; i < tags[pointer].count && i < 64; ++i) {
        if (const auto sub = b.U32(tags[pointer].data + 4 * std::uint64_t{i}, big))
          directories.push_back({*sub, directory.base});
      }
    }
    // A Nikon maker note: "Nikon" 00 02 xx 00 00, then a TIFF header of its own.
    if (tags.count(37500) && b.Is(tags[37500].data, "Nikon\0", 6)) {
      const std::uint64_t base = tags[37500].data + 10;
      if (const auto inner = b.U32(base + 4, b.Is(base, "MM", 2));
          inner && b.Is(base, big ? "MM" : "II", 2))
        directories.push_back({*inner, base});
    }
  }
  if (padded) end += end & 1;
  return Declared(b, end, 8);
}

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

FileEnd CrwEnd(FileBytes& b) {
  const auto header = b.U32(2, false);
  if (!header || *header < 14 || *header > 512) return {};
  const std::uint64_t heap = *header;
  constexpr std::uint64_t kLongest = 64ull << 20;  // no such raw file is larger
  const std::uint64_t last = std::min(b.Limit(), heap + kLongest);
  std::uint32_t word = 0;  // the 4 bytes before end, little-endian
  for (std::uint64_t end = heap + 1; end <= last; ++end) {
    const auto byte = b.U8(end - 1);
    if (!byte) return Broken(0, end - 1);
    word = word >> 8 | std::uint32_t{*byte} << 24;
    if (end < heap + 16 || word > end - heap - 16) continue;
    const std::uint64_t records = end - heap - word - 6;
    if (records % 10 != 0 || records / 10 == 0 || records / 10 > 1000) continue;
    const auto count = b.U16(heap + word, false);
    if (count && *count == records / 10 && IsCiffTable(b, heap, word, *count)) {
      return Declared(b, end);
    }
  }
  return Broken(0, last);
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

bool HasChainedMp3Frames(FileBytes& bytes, int frames) {
  return ChainMp3Frames(bytes, 0, frames).frames >= frames;
}

namespace {

FileEnd WalkFileEnd(std::string_view type, FileBytes& bytes) {
  if (type == "BMP") return BmpEnd(bytes);
  if (type == "RIFF" || type == "AVI" || type == "WAV") return RiffEnd(bytes);
  if (type == "MRW") return MrwEnd(bytes);
  if (type == "PNG") return PngEnd(bytes);
  if (type == "GIF") return GifEnd(bytes);
  if (type == "JPG") return JpegEnd(bytes);
  if (type == "MID") return MidEnd(bytes);
  if (type == "MP3") return Mp3End(bytes);
  if (type == "MPG") return MpgEnd(bytes);
  if (type == "MOV") return MovEnd(bytes);
  if (type == "TIF") return TiffEnd(bytes, false);
  if (type == "NEF" || type == "DCR") return TiffEnd(bytes, true);
  if (type == "RAF") return RafEnd(bytes);
  if (type == "CRW") return CrwEnd(bytes);
  return {};
}

}  // namespace

FileEnd FindFileEnd(std::string_view type, FileBytes& bytes, std::uint64_t budget) {
  const std::uint64_t ceiling = bytes.LoadCeiling();
  bytes.SetLoadCeiling(std::min(ceiling, SaturatingAdd(bytes.BytesLoaded(), budget)));
  const FileEnd end = WalkFileEnd(type, bytes);
  bytes.SetLoadCeiling(ceiling);
  return end;
}

}  // namespace brindlewick
