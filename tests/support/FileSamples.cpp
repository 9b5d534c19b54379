/*
 * Builds small, well-formed sample files in many formats for tests, assembled from the byte
 * helpers Be16, Be32, Le16, Le32 and Fill. Every output is fixed by its arguments: even
 * SamplePng's filler comes from a generator seeded with the length. SampleJpeg sizes a decodable
 * grey JPEG to a requested length. SampleMultiPictureJpeg relies on that to make its first image
 * exactly `first` bytes. SampleFile maps a type name to one fixed sample and returns "" for names
 * it does not know.
 */
#include "support/FileSamples.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace brindlewick::test {

using namespace std::string_literals;

namespace {

// Big-endian bytes of the low 16 or 32 bits. The Le helpers below give the same bits least
// significant byte first.
std::string Be16(std::size_t v) { return {char(v >> 8), char(v & 255)}; }
std::string Be32(std::size_t v) { return Be16(v >> 16 & 0xFFFF) + Be16(v & 0xFFFF); }
std::string Le16(std::size_t v) { return {char(v & 255), char((v >> 8) & 255)}; }
std::string Le32(std::size_t v) {
  return {char(v & 255), char((v >> 8) & 255), char((v >> 16) & 255), char((v >> 24) & 255)};
}
std::string Fill(std::size_t n, char c = 'x') { return std::string(n, c); }

}  // namespace

// The reflected CRC-32 with polynomial 0xEDB88320, the check value PNG chunks carry (see
// SamplePng).
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only then, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

namespace {

// columns x rows == blocks with at most 8191 of each (a side of at most
// 65535 pixels); empty when there are none.
std::optional<std::pair<std::size_t, std::size_t>> JpegGrid(std::size_t blocks) {
  // Tries column counts downward while rows could still fit in 8191. 10 blocks give (10, 1). A
  // prime above 8191, such as 8209, has no divisor in range and gives nullopt.
  for (std::size_t columns = std::min<std::size_t>(blocks, 8191); columns * 8191 >= blocks;
       --columns) {
    if (blocks % columns == 0) return std::pair{columns, blocks / columns};
  }
  return std::nullopt;
}

// Comment segments of n bytes in all (n is 0 or at least 4).
std::string JpegComments(std::size_t n) {
  std::string out;
  while (n >= 4) {
    // A segment holds at most 65537 bytes, since its length field (take - 2) must fit in 16 bits.
    std::size_t take = std::min<std::size_t>(n, 65537);
    // Keeps the remainder from falling between 1 and 3 bytes, which no segment could hold. For
    // 65540 bytes, 65533 is taken now and 7 next.
    if (n - take > 0 && n - take < 4) take -= 4;
    out += "\xFF\xFE"s + Be16(take - 2) + std::string(take - 4, 'c');
    n -= take;
  }
  return out;
}

}  // namespace

// A grey picture that decodes. Its DC table has the codes 00 (no change) and
// 01 (a change of one, its sign in the next bit), its AC table the one code 0
// (end of block): each scan byte 0110 0100 holds two blocks, +1 and -1, and
// no FF. The last byte may hold one block and four padding ones (0110 1111);
// what no grid of blocks fits goes into the first segment, what is more than
// 16 MiB of scan into comments.
std::string SampleJpeg(std::size_t size, bool exif) {
  const std::string tables = "\xFF\xDB"s + Be16(67) + '\0' + std::string(64, '\x01') + "\xFF\xC4"s +
                             Be16(21) + "\x00\x00\x02"s + std::string(14, '\0') + "\x00\x01"s +
                             "\xFF\xC4"s + Be16(20) + "\x10\x01"s + std::string(15, '\0') + "\x00"s;
  const std::string scanHeader = "\xFF\xDA"s + Be16(8) + "\x01\x01\x00\x00\x3F\x00"s;
  // SOI 2, the 18-byte APP segment, the 114 bytes of tables, the 13-byte frame, the 10-byte scan
  // header and EOI 2: 159 bytes. A size of 3000 leaves 2841 scan bytes.
  const std::size_t fixed = 2 + 18 + tables.size() + 13 + scanHeader.size() + 2;
  std::size_t data = size > fixed ? size - fixed : 1;
  // The scan is capped at 16 MiB, and the rest goes to comment segments.
  std::size_t comments = data > (std::size_t{16} << 20) ? data - (std::size_t{16} << 20) : 0;
  data -= comments;
  // Fewer than 4 bytes cannot form a comment segment, so they pad the first segment instead.
  std::size_t extra = comments < 4 ? comments : 0;
  comments -= extra;
  std::optional<std::pair<std::size_t, std::size_t>> grid;
  bool oneInLast = false;
  // Each scan byte holds two blocks. If no grid fits 2*data blocks, one block fewer is tried with
  // the last byte half padding. Failing both, one scan byte moves to the padding and the search
  // repeats. 2841 bytes give 5682 blocks, a 5682 x 1 grid.
  while (!grid && data > 1) {
    grid = JpegGrid(2 * data);
    oneInLast = !grid && (grid = JpegGrid(2 * data - 1));
    if (!grid) --data, ++extra;
  }
  // A single scan byte is two blocks, laid out side by side.
  if (!grid) grid = std::pair{std::size_t{2}, std::size_t{1}};
  std::string scan(data, '\x64');
  if (oneInLast) scan.back() = '\x6F';
  const auto [columns, rows] = *grid;
  // Blocks are 8 pixels square, so the 5682 x 1 grid makes a picture 45456 wide and 8 high.
  const std::string frame =
      "\xFF\xC0"s + Be16(11) + "\x08"s + Be16(8 * rows) + Be16(8 * columns) + "\x01\x01\x11\x00"s;
  std::string head = "\xFF\xD8"s;
  // Both forms are 18 bytes before padding. The length counts everything after the marker, so it
  // grows with extra.
  head += exif ? "\xFF\xE1"s + Be16(16 + extra) + "Exif\0\0"s + std::string(8 + extra, 'x')
               : "\xFF\xE0"s + Be16(16 + extra) + "JFIF\0"s + std::string(9 + extra, 'x');
  return head + tables + frame + JpegComments(comments) + scanHeader + scan + "\xFF\xD9"s;
}

std::string SamplePng(std::size_t length) {
  const auto chunk = [](const std::string& type, const std::string& data) {
    return Be32(data.size()) + type + data + Be32(Crc32(type + data));
  };
  const std::string ihdr = chunk("IHDR", std::string(13, 'h'));
  // The signature 8, IHDR 25, IDAT's own 12 and IEND's 12 add 57 bytes to the data. Any length
  // from 58 up is met exactly, and shorter ones get one data byte.
  const std::size_t size = length > 8 + ihdr.size() + 24 ? length - 8 - ihdr.size() - 24 : 1;
  // Compressed data looks random.
  std::string data(size, '\0');
  // Seeding with the length keeps each sample the same from run to run.
  std::uint32_t seed = static_cast<std::uint32_t>(length);
  for (char& c : data) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  return "\x89PNG\r\n\x1A\n"s + ihdr + chunk("IDAT", data) + chunk("IEND", "");
}

std::string SampleBmp(std::size_t size) {
  std::string out =
      "BM"s + Le32(size) + Le32(0) + Le32(54) + Le32(40) + Le32(10) + Le32(10) + "\x01\0\x18\0"s;
  // The header above is 30 bytes, so size must be at least 30.
  return out + std::string(size - out.size(), 'p');
}

std::string SampleMp3(int frames, bool tagged) {
  // The tag's header ends with its size, 100, and the 100 tag bytes follow it.
  std::string out = tagged ? "ID3\x03\0\0\0\0\0\x64"s + std::string(100, 't') : "";
  // Each frame is 417 bytes: a four-byte header and 413 bytes of body.
  for (int i = 0; i < frames; ++i) out += "\xFF\xFB\x90\x00"s + std::string(413, 'm');
  return out;
}

std::string SampleTiff(bool little, const std::string& make) {
  const auto u16 = [little](std::size_t v) { return little ? Le16(v) : Be16(v); };
  const auto u32 = [little](std::size_t v) { return little ? Le32(v) : Be32(v); };
  const std::size_t entries = make.empty() ? 2 : 3;
  // The byte where the two-value arrays start, right after the header and the directory: 50 with
  // three entries. StripOffsets sits there, StripByteCounts 8 bytes on, and the Make text 16 bytes
  // on.
  const std::size_t arrays = 8 + 2 + 12 * entries + 4;
  const std::string text = make.empty() ? "" : make + '\0';
  std::string out = (little ? "II*\0"s : "MM\0*"s) + u32(8) + u16(entries);
  if (!make.empty()) out += u16(271) + u16(2) + u32(text.size()) + u32(arrays + 16);  // Make
  out += u16(273) + u16(4) + u32(2) + u32(arrays);      // StripOffsets
  out += u16(279) + u16(4) + u32(2) + u32(arrays + 8);  // StripByteCounts
  out += u32(0);
  // The first strip of 100 bytes follows the Make text. The second, 400 bytes at 600, ends exactly
  // at the file's 1000 bytes.
  out += u32(arrays + 16 + text.size()) + u32(600);
  out += u32(100) + u32(400);
  out += text;
  return out + Fill(1000 - out.size(), 'd');
}

std::string SampleGif() {
  // Image data in two sub-blocks of 255 and 16 bytes, ended by a zero-length block.
  std::string sub = "\xFF"s + Fill(255, 'g') + "\x10"s + Fill(16, 'h') + "\x00"s;
  return "GIF89a"s + Le16(10) + Le16(10) + "\x81\x00\x00"s +
         Fill(12, 'c') +                        // screen, 4-colour table
         "\x21\xF9\x04\x00\x00\x00\x00\x00"s +  // graphic control
         "\x2C"s + Le16(0) + Le16(0) + Le16(10) + Le16(10) + "\x00"s + "\x02"s + sub + "\x3B"s;
}

std::string SampleMidi() {
  // Two track chunks of 20 and 10 bytes, matching the track count of 2 in the header.
  return "MThd"s + Be32(6) + Be16(1) + Be16(2) + Be16(96) + "MTrk"s + Be32(20) + Fill(20) +
         "MTrk"s + Be32(10) + Fill(10);
}

std::string SampleRaf() {
  std::string out = "FUJIFILMCCD-RAW 0201FF383501"s + Fill(84 - 28, ' ');
  out += Be32(200) + Be32(300) + Be32(500) + Be32(100) + Be32(600) + Be32(1400);
  // Padded to 2000 bytes, which the last pair, 600 and 1400, reaches exactly.
  return out + Fill(2000 - out.size(), 'r');
}

std::string SampleMrw() {
  std::string out = "\0MRM"s + Be32(40) + "\0PRD"s + Be32(24) + "21860002"s + Be16(20) + Be16(30) +
                    Be16(20) + Be16(30) + "\x0C\x10\x59\x00"s;
  // The MRM block runs to byte 48 (its 8-byte header plus 40), then 20 x 30 values of two bytes
  // each follow.
  return out + Fill(8 + 40 - out.size(), 'h') + Fill(20 * 30 * 2, 'z');
}

std::string SampleCrw() {
  const auto record = [](int tag, std::size_t size, std::size_t offset) {
    return Le16(tag) + Le32(size) + Le32(offset);
  };
  const std::string jpeg = Fill(300, 'j');
  const std::string subData = Fill(40, 's');
  // A heap ends with its table: an entry count, records of tag, size and offset from the heap's
  // start, then the table's own offset. Here the table sits at 40, after the data.
  const std::string sub = subData + Le16(1) + record(0x0805, 40, 0) + Le32(40);
  const std::string data = jpeg + sub;
  const std::string table = Le16(2) + record(0x2007, 300, 0) + record(0x300A, sub.size(), 300);
  // The heap starts after the 26-byte header. The top table follows the 300-byte block and the
  // sub-heap, at data.size().
  return "II\x1A\0\0\0HEAPCCDR\x01\0\x02\0"s + Fill(8, '\0') + data + table + Le32(data.size());
}

std::string SampleAvi() {
  std::string movi = "movi"s;
  // Twenty "00dc" chunks of 1000 bytes each. The movi list's size counts "movi" and all of them.
  for (int i = 0; i < 20; ++i) movi += "00dc"s + Le32(1000) + Fill(1000, 'f');
  const std::string hdrl = "hdrl"s + "avih"s + Le32(56) + Fill(56);
  const std::string body =
      "AVI "s + "LIST"s + Le32(hdrl.size()) + hdrl + "LIST"s + Le32(movi.size()) + movi;
  // The RIFF size counts everything after itself, "AVI " included.
  return "RIFF"s + Le32(body.size()) + body;
}

std::string SampleWav() {
  const std::string body =
      "WAVE"s + "fmt "s + Le32(16) + Fill(16) + "data"s + Le32(300 << 10) + Fill(300 << 10, 'w');
  return "RIFF"s + Le32(body.size()) + body;
}

std::string SampleQuickTime() {
  // An mdat size of 1 means a 64-bit size follows, here 316: its 16-byte header and 300 bytes.
  // moov is 100 bytes: 8 plus 92.
  return Be32(20) + "ftypqt  "s + Fill(8) + Be32(1) + "mdat"s + "\0\0\0\0"s + Be32(16 + 300) +
         Fill(300) + Be32(100) + "moov"s + Fill(92);
}

std::string SampleMultiPictureJpeg(std::size_t first, std::size_t second,
                                   const std::string& segments) {
  // The index: a version, the number of images and the table of two entries
  // (attributes, size, offset, two dependent images).
  const std::string table = Be32(0x20030000) + Be32(first) + Be32(0) + Be32(0) + Be32(0x00020002) +
                            Be32(second) + Be32(first - kMpfTiffAt) + Be32(0);
  // Three entries. The table's offset, 50, is 8 + 2 + 36 + 4, so it sits right after the
  // directory, where it is appended.
  const std::string tiff = "MM\0*"s + Be32(8) + Be16(3) + Be16(0xB000) + Be16(7) + Be32(4) +
                           "0100"s + Be16(0xB001) + Be16(4) + Be32(1) + Be32(2) + Be16(0xB002) +
                           Be16(7) + Be32(table.size()) + Be32(50) + Be32(0) + table;
  // The length counts its own two bytes, "MPF\0", the TIFF body and any extra segments the caller
  // passes.
  const std::string head =
      "\xFF\xD8\xFF\xE2"s + Be16(2 + 4 + tiff.size()) + "MPF\0"s + tiff + segments;
  // The image is sized so that head plus the image without its SOI comes to exactly `first` bytes,
  // putting the second image at offset first. first must be at least head.size() - 2.
  const std::string image = SampleJpeg(first - head.size() + 2);
  return head + image.substr(2) + SampleJpeg(second, true);
}

std::string SampleCameraMovie(const std::string& mediaBytes) {
  const std::string track = Be32(8 + 92) + "trak"s + Be32(92) + "tkhd"s + Fill(84);
  const std::string movie = Be32(8 + 100) + "mvhd"s + Fill(100) + track;
  // Atom sizes include their 8-byte headers: tkhd 92, trak 100, mvhd 108, moov 8 + 208.
  return Be32(20) + "ftypqt  "s + Fill(8) + Be32(8) + "wide"s + Be32(8 + mediaBytes.size()) +
         "mdat"s + mediaBytes + Be32(8 + movie.size()) + "moov"s + movie;
}

namespace {

// A RIFF file of no type of its own: a WebP picture.
std::string SampleWebp() {
  // One "VP8 " chunk of 200 bytes. The RIFF size counts "WEBP" and that chunk.
  const std::string body = "WEBP"s + "VP8 "s + Le32(200) + Fill(200, 'v');
  return "RIFF"s + Le32(body.size()) + body;
}

// An MPEG-2 program stream: a pack with the system header a stream opens
// with, a video and an audio packet, a second pack, the end code.
std::string SampleProgramStream() {
  const std::string pack = "\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8"s;
  // The system header and each packet carry a 16-bit length counting the bytes after it: 6, 100
  // and 50.
  return pack + "\x00\x00\x01\xBB"s + Be16(6) + Fill(6) + "\x00\x00\x01\xE0"s + Be16(100) +
         Fill(100) + pack + "\x00\x00\x01\xC0"s + Be16(50) + Fill(50) + "\x00\x00\x01\xB9"s;
}

}  // namespace

std::string SampleFile(std::string_view type) {
  // NEF and DCR are TIFFs that differ only by their Make string. "RIFF" gives the WebP sample.
  if (type == "JPG") return SampleJpeg(3000, true);
  if (type == "BMP") return SampleBmp(1000);
  if (type == "TIF") return SampleTiff(true);
  if (type == "PNG") return SamplePng(2000);
  if (type == "GIF") return SampleGif();
  if (type == "RIFF") return SampleWebp();
  if (type == "RAF") return SampleRaf();
  if (type == "NEF") return SampleTiff(false, "NIKON CORPORATION");
  if (type == "MRW") return SampleMrw();
  if (type == "DCR") return SampleTiff(true, "KODAK");
  if (type == "CRW") return SampleCrw();
  if (type == "AVI") return SampleAvi();
  if (type == "MPG") return SampleProgramStream();
  if (type == "MOV") return SampleQuickTime();
  if (type == "MID") return SampleMidi();
  if (type == "WAV") return SampleWav();
  if (type == "MP3") return SampleMp3(6, true);
  return "";
}

}  // namespace brindlewick::test
