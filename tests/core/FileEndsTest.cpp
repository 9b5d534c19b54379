#include <gtest/gtest.h>

#include <optional>

#include "carving/FileEnds.h"
#include "support/FakeVolume.h"
#include "volume/SectorReader.h"

namespace brindlewick {
namespace {

using namespace std::string_literals;

std::string Be16(int v) { return {char(v >> 8), char(v & 255)}; }
std::string Be32(std::uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 255), char((v >> 8) & 255), char(v & 255)};
}
std::string Le16(int v) { return {char(v & 255), char(v >> 8)}; }
std::string Le32(std::uint32_t v) {
  return {char(v & 255), char((v >> 8) & 255), char((v >> 16) & 255), char(v >> 24)};
}
std::string Fill(std::size_t n, char c = 'x') { return std::string(n, c); }

std::string Png() {
  const auto chunk = [](const std::string& type, const std::string& data) {
    return Be32(static_cast<std::uint32_t>(data.size())) + type + data + "CRC!";
  };
  return "\x89PNG\r\n\x1A\n"s + chunk("IHDR", Fill(13)) + chunk("IDAT", Fill(3000)) +
         chunk("IEND", "");
}

std::string Gif() {
  std::string sub = "\xFF"s + Fill(255, 'g') + "\x10"s + Fill(16, 'h') + "\x00"s;
  return "GIF89a"s + Le16(10) + Le16(10) + "\x81\x00\x00"s +
         Fill(12, 'c') +                        // screen, 4-colour table
         "\x21\xF9\x04\x00\x00\x00\x00\x00"s +  // graphic control
         "\x2C"s + Le16(0) + Le16(0) + Le16(10) + Le16(10) + "\x00"s + "\x02"s + sub + "\x3B"s;
}

std::string Jpeg() {
  const std::string thumbnail = "\xFF\xD8\xFF\xDB"s + Be16(4) + "qq" + "\xFF\xD9"s;
  return "\xFF\xD8"s + "\xFF\xE0"s + Be16(16) + "JFIF"s + Fill(10) + "\xFF\xE1"s +
         Be16(static_cast<int>(2 + 6 + thumbnail.size())) + "Exif\0\0"s + thumbnail + "\xFF\xDB"s +
         Be16(67) + Fill(65) + "\xFF\xDA"s + Be16(8) + Fill(6) + Fill(700, 'e') + "\xFF\x00"s +
         Fill(50, 'e') + "\xFF\xD3"s + Fill(90, 'e') + "\xFF\xD9"s;
}

std::string Mid() {
  return "MThd"s + Be32(6) + Be16(1) + Be16(2) + Be16(96) + "MTrk"s + Be32(20) + Fill(20) +
         "MTrk"s + Be32(10) + Fill(10);
}

std::string Mp3() {
  const std::string frame = "\xFF\xFB\x90\x00"s + Fill(417 - 4, 'm');  // 128 kbit/s, 44.1 kHz
  std::string out = "ID3\x03\x00\x00\x00\x00\x00\x64"s + Fill(100, 't');
  for (int i = 0; i < 5; ++i) out += frame;
  return out + "TAG"s + Fill(125, 'v');
}

std::string ProgramStream() {
  const std::string pack = "\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8"s;
  return pack + "\x00\x00\x01\xE0"s + Be16(100) + Fill(100) + pack + "\x00\x00\x01\xC0"s +
         Be16(50) + Fill(50) + "\x00\x00\x01\xB9"s;
}

std::string VideoStream() {
  return "\x00\x00\x01\xB3"s + Fill(8, 's') + "\x00\x00\x01\xB8"s + Fill(4, 'g') +
         "\x00\x00\x01\x00"s + Fill(300, 'p') + "\x00\x00\x01\x01"s + Fill(200, 'p') +
         "\x00\x00\x01\xB7"s;
}

std::string Mov() {
  return Be32(20) + "ftypqt  "s + Fill(8) + Be32(1) + "mdat"s + "\0\0\0\0"s + Be32(16 + 300) +
         Fill(300) + Be32(100) + "moov"s + Fill(92);
}

// Two strips whose ends are the file's end, in either byte order.
std::string Tiff(bool little) {
  const auto u16 = [little](int v) { return little ? Le16(v) : Be16(v); };
  const auto u32 = [little](std::uint32_t v) { return little ? Le32(v) : Be32(v); };
  std::string out = (little ? "II*\0"s : "MM\0*"s) + u32(8) + u16(2);
  out += u16(273) + u16(4) + u32(2) + u32(38);  // StripOffsets, at 38
  out += u16(279) + u16(4) + u32(2) + u32(46);  // StripByteCounts, at 46
  out += u32(0);
  out += u32(54) + u32(600);  // strips at 54 and 600
  out += u32(100) + u32(400);
  return out + Fill(1000 - out.size(), 'd');
}

std::string Raf() {
  std::string out = "FUJIFILMCCD-RAW 0201FF383501"s + Fill(84 - 28, ' ');
  out += Be32(200) + Be32(300) + Be32(500) + Be32(100) + Be32(600) + Be32(1400);
  return out + Fill(2000 - out.size(), 'r');
}

std::string Mrw() {
  std::string out = "\0MRM"s + Be32(40) + "\0PRD"s + Be32(24) + "21860002"s + Be16(20) + Be16(30) +
                    Be16(20) + Be16(30) + "\x0C\x10\x59\x00"s;
  return out + Fill(8 + 40 - out.size(), 'h') + Fill(20 * 30 * 2, 'z');
}

struct EndCase {
  const char* name;
  const char* type;
  std::string bytes;
  std::optional<std::uint64_t> end;  // empty: no end found
  std::uint64_t limit = 1 << 20;
};

TEST(FileEndsTest, EachTypeEndsWhereItsStructureSays) {
  const std::string png = Png();
  const EndCase cases[] = {
      {"bmp", "BMP", "BM"s + Le32(1000) + Fill(994), 1000},
      {"riff odd size", "RIFF", "RIFF"s + Le32(1001) + "WAVE"s + Fill(997), 1010},
      {"wav", "WAV", "RIFF"s + Le32(200) + "WAVE"s, 208},
      {"png", "PNG", png, png.size()},
      {"gif", "GIF", Gif(), Gif().size()},
      {"jpeg with a thumbnail, stuffing and a restart", "JPG", Jpeg(), Jpeg().size()},
      {"midi", "MID", Mid(), Mid().size()},
      {"mp3 with both tags", "MP3", Mp3(), Mp3().size()},
      {"program stream", "MPG", ProgramStream(), ProgramStream().size()},
      {"video stream", "MPG", VideoStream(), VideoStream().size()},
      {"quicktime with a 64-bit atom", "MOV", Mov(), Mov().size()},
      {"tiff little-endian", "TIF", Tiff(true), 1000},
      {"tiff big-endian", "NEF", Tiff(false), 1000},
      {"raf", "RAF", Raf(), 2000},
      {"mrw", "MRW", Mrw(), Mrw().size()},
      {"png past the limit", "PNG", png, std::nullopt, 1000},
      {"broken jpeg", "JPG", "\xFF\xD8\xFF\xE0"s + Be16(16) + Fill(14) + "garbage", std::nullopt},
      {"quicktime without media", "MOV", Be32(20) + "ftypqt  "s + Fill(8), std::nullopt},
      {"crw", "CRW", "II\x1A\0\0\0HEAPCCDR"s, std::nullopt},
  };
  for (const EndCase& c : cases) {
    test::FakeVolumeSource source;
    auto disk = source.AddDisk('F', 64 * 512 + 8 << 20);
    disk->Plant(10, c.bytes);
    // What follows the file is anybody's.
    for (std::size_t i = 10 * 512 + c.bytes.size();
         i < disk->bytes.size() && i < 10 * 512 + c.bytes.size() + 4096; ++i) {
      disk->bytes[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    }
    SectorReader reader(source);
    ASSERT_TRUE(reader.OpenVolume("F"));
    FileBytes bytes(reader, 10, c.limit);
    EXPECT_EQ(FindFileEnd(c.type, bytes), c.end) << c.name;
  }
}

TEST(FileEndsTest, Mp3FramesHaveTheirStandardLengths) {
  EXPECT_EQ(Mp3FrameLength(0xFF, 0xFB, 0x90), 417u);  // MPEG-1 layer III 128 kbit/s 44.1 kHz
  EXPECT_EQ(Mp3FrameLength(0xFF, 0xFB, 0x92), 418u);  // padded
  EXPECT_EQ(Mp3FrameLength(0xFF, 0xF3, 0x90), 261u);  // MPEG-2 layer III 80 kbit/s 22.05 kHz
  EXPECT_EQ(Mp3FrameLength(0xFF, 0xFF, 0x90), 312u);  // MPEG-1 layer I 288 kbit/s 44.1 kHz
  EXPECT_EQ(Mp3FrameLength(0xFF, 0xFB, 0xF0), 0u);    // bitrate index 15
  EXPECT_EQ(Mp3FrameLength(0xFF, 0xEB, 0x90), 0u);    // reserved version
}

}  // namespace
}  // namespace brindlewick
