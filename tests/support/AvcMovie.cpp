/*
 * Builds an MP4 file in memory from a seeded generator, so one shape and seed give the same bytes
 * each time. SampleAvcMovie fills one media string with interleaved chunks, each video chunk
 * followed by a sound chunk of two samples. Meanwhile two Table records note each chunk's offset
 * within the media, each sample's size and each chunk's sample count. SampleTable turns a Table
 * into the stbl box, Track wraps that into a trak, and Box and FullBox put a 32-bit big-endian
 * size and a kind before each content. The movie box is built last, because its chunk offsets need
 * the media data's position in the file, which depends on whether the movie box comes before or
 * after it.
 */
#include "support/AvcMovie.h"

#include <cstdint>
#include <random>
#include <vector>

namespace brindlewick::test {

using namespace std::string_literals;

namespace {

// Big-endian encoders; Be16 keeps only the low 16 bits, so Be16(0x1234) gives the bytes 0x12 then
// 0x34.
std::string Be16(std::size_t v) { return {char(v >> 8), char(v & 255)}; }
std::string Be32(std::size_t v) { return Be16(v >> 16 & 0xFFFF) + Be16(v & 0xFFFF); }

// A box's size counts its own 8-byte header, so Box("free", "") is 8 bytes long.
std::string Box(const std::string& kind, const std::string& content) {
  return Be32(8 + content.size()) + kind + content;
}
// Four zero bytes for version and flags come before the content.
std::string FullBox(const std::string& kind, const std::string& content) {
  return Box(kind, "\0\0\0\0"s + content);
}

// Payload bytes no coder escapes: none is zero.
std::string Payload(std::size_t size, std::mt19937& random) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(1 + random() % 255);
  return bytes;
}

// The 4-byte length counts the header byte and the payload, so a 100-byte payload gives length 101
// and 105 bytes in all.
std::string Unit(std::uint8_t header, std::size_t payload, std::mt19937& random) {
  return Be32(1 + payload) + static_cast<char>(header) + Payload(payload, random);
}

struct Table {
  std::vector<std::uint32_t> chunks;  // offsets from the media data's content
  // One entry per sample, in file order across all chunks.
  std::vector<std::uint32_t> sizes;
  std::vector<std::uint32_t> perChunk;  // samples in each chunk
};

// Consecutive chunks with the same sample count share one stsc run, keyed by its 1-based first
// chunk: perChunk {2,2,2,2,1,1} gives runs (1,2) and (5,1). stts gives every sample a duration of
// 1000, stsz lists each size with no common size, and stco adds mediaAt to each chunk's offset so
// it points into the file.
std::string SampleTable(const std::string& entry, const Table& table, std::size_t mediaAt) {
  std::string stsc;
  std::uint32_t runs = 0;
  for (std::size_t i = 0; i < table.perChunk.size(); ++i) {
    if (i > 0 && table.perChunk[i] == table.perChunk[i - 1]) continue;
    stsc += Be32(i + 1) + Be32(table.perChunk[i]) + Be32(1);
    ++runs;
  }
  std::string sizes, offsets;
  for (const std::uint32_t size : table.sizes) sizes += Be32(size);
  // Each offset is a fixed 4 bytes, so the table's size does not depend on mediaAt.
  for (const std::uint32_t offset : table.chunks) offsets += Be32(mediaAt + offset);
  return Box("stbl", FullBox("stsd", Be32(1) + entry) +
                         FullBox("stts", Be32(1) + Be32(table.sizes.size()) + Be32(1000)) +
                         FullBox("stsc", Be32(runs) + stsc) +
                         FullBox("stsz", Be32(0) + Be32(table.sizes.size()) + sizes) +
                         FullBox("stco", Be32(table.chunks.size()) + offsets));
}

// tkhd and mdhd are zero-filled, and hdlr holds only the handler kind between zero fields.
std::string Track(const std::string& handler, const std::string& table) {
  return Box("trak",
             Box("tkhd", std::string(84, '\0')) +
                 Box("mdia", Box("mdhd", std::string(24, '\0')) +
                                 FullBox("hdlr", "\0\0\0\0"s + handler + std::string(13, '\0')) +
                                 Box("minf", Box("vmhd", std::string(12, '\0')) + table)));
}

}  // namespace

std::string SampleAvcMovie(const AvcMovieShape& shape) {
  std::mt19937 random(shape.seed);
  std::string media;
  Table video, sound;
  // Each pass writes one video chunk, then one sound chunk. With 48 frames the video gets four
  // chunks of two frames (frames 0 to 7) and 44 chunks of one, and the sound gets 48 chunks of two
  // samples.
  for (int frame = 0; frame < shape.frames;) {
    // Two frames to a chunk in the first few chunks, one after.
    const int inChunk = frame < 8 && frame + 1 < shape.frames ? 2 : 1;
    video.chunks.push_back(static_cast<std::uint32_t>(media.size()));
    video.perChunk.push_back(static_cast<std::uint32_t>(inChunk));
    for (int k = 0; k < inChunk; ++k, ++frame) {
      std::string sample;
      // The SEI unit's payload is 20 to 59 bytes.
      if (!shape.slicesOnly) sample += Unit(0x06, 20 + random() % 40, random);
      // The slice payload lies from unitBytes/2 to unitBytes/2 + unitBytes - 1, which is 350 to
      // 1049 for 700.
      const std::size_t slice = shape.unitBytes / 2 + random() % shape.unitBytes;
      sample += Unit(frame == 0 ? 0x65 : 0x41, slice, random);
      video.sizes.push_back(static_cast<std::uint32_t>(sample.size()));
      media += sample;
    }
    sound.chunks.push_back(static_cast<std::uint32_t>(media.size()));
    sound.perChunk.push_back(2);
    for (int k = 0; k < 2; ++k) {
      const std::size_t size = 150 + random() % 200;
      sound.sizes.push_back(static_cast<std::uint32_t>(size));
      // One 0x21 byte plus size-1 nonzero bytes, so the sample's length matches the recorded size
      // of 150 to 349.
      media += static_cast<char>(0x21) + Payload(size - 1, random);
    }
  }
  // ftyp is 28 bytes and the empty free box 8, so with the movie box last the media starts at 36 +
  // 8 = 44.
  const std::string ftyp = Box("ftyp", "isom"s + Be32(512) + "isomavc1mp41"s) + Box("free", "");
  const std::string avcC = Box("avcC", "\x01\x64\x00\x1F\xFF\xE1"s + Be16(4) + "\x67\x64\x00\x1F"s +
                                           "\x01"s + Be16(2) + "\x68\xEE"s);
  // Data reference index 1, then width 64 and height 48 between zero fields, then the avcC box.
  const std::string avc1 = Box("avc1", std::string(6, '\0') + Be16(1) + std::string(16, '\0') +
                                           Be16(64) + Be16(48) + std::string(50, '\0') + avcC);
  const std::string mp4a = Box("mp4a", std::string(6, '\0') + Be16(1) + std::string(20, '\0'));
  // Taking the media's file position as an argument lets both layouts build the same movie box.
  const auto movieBox = [&](std::size_t mediaAt) {
    return Box("moov", FullBox("mvhd", std::string(96, '\0')) +
                           Track("vide", SampleTable(avc1, video, mediaAt)) +
                           Track("soun", SampleTable(mp4a, sound, mediaAt)));
  };
  const std::string mdatHeader = Be32(8 + media.size()) + "mdat"s;
  if (!shape.movieBoxFirst) {
    return ftyp + mdatHeader + media + movieBox(ftyp.size() + mdatHeader.size());
  }
  // Since the movie box's size does not depend on mediaAt, building it once at 0 gives the size
  // needed to place the media behind it.
  const std::size_t boxSize = movieBox(0).size();
  return ftyp + movieBox(ftyp.size() + boxSize + mdatHeader.size()) + mdatHeader + media;
}

}  // namespace brindlewick::test
