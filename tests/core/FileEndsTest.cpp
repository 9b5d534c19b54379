/*
 * Tests for FindFileEnd. Each test builds a file's bytes, either with the small encoders here or
 * from the test samples, and plants them on a fake disk followed by noise. It then reads them back
 * through SectorReader and FileBytes and checks the end the walk reports. For each type the checks
 * cover whether the content up to that end was validated and how far checking went. Other tests
 * check that a hostile TIFF costs bounded loads and reads, that a stop flag ends a walk mid-read,
 * and that MP3 frame lengths are computed correctly.
 */
#include <gtest/gtest.h>

#include <optional>

#include "carving/FileEnds.h"
#include "carving/FileTypes.h"
#include "carving/formats/Mp3.h"
#include "support/FakeVolume.h"
#include "support/FileSamples.h"
#include "volume/SectorReader.h"

namespace brindlewick {
namespace {

using namespace std::string_literals;

// Big-endian helpers put the high byte first, so Be16(258) gives bytes 1, 2; the Le helpers
// reverse that order.
std::string Be16(int v) { return {char(v >> 8), char(v & 255)}; }
std::string Be32(std::uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 255), char((v >> 8) & 255), char(v & 255)};
}
std::string Le16(int v) { return {char(v & 255), char(v >> 8)}; }
std::string Le32(std::uint32_t v) {
  return {char(v & 255), char((v >> 8) & 255), char((v >> 16) & 255), char(v >> 24)};
}
// Filler bytes, chosen to be distinct from the structures around them.
std::string Fill(std::size_t n, char c = 'x') { return std::string(n, c); }

// Each chunk is a 4-byte big-endian data length, the type, the data and a CRC32 over type and
// data. The whole is 8 + 25 + 3012 + 12 = 3057 bytes; IDAT's length field starts at 33 and its
// data at 41.
std::string Png() {
  const auto chunk = [](const std::string& type, const std::string& data) {
    return Be32(static_cast<std::uint32_t>(data.size())) + type + data +
           Be32(test::Crc32(type + data));
  };
  return "\x89PNG\r\n\x1A\n"s + chunk("IHDR", Fill(13)) + chunk("IDAT", Fill(3000)) +
         chunk("IEND", "");
}

// A JFIF segment, then an Exif APP1 segment that embeds a small whole JPEG as a thumbnail, then
// tables, then a scan with stuffing and restarts. The thumbnail is 10 bytes, so APP1's length is 2
// + 6 + 10 = 18, because segment lengths count their own two bytes.
std::string Jpeg() {
  const std::string thumbnail = "\xFF\xD8\xFF\xDB"s + Be16(4) + "qq" + "\xFF\xD9"s;
  return "\xFF\xD8"s + "\xFF\xE0"s + Be16(16) + "JFIF"s + Fill(10) + "\xFF\xE1"s +
         Be16(static_cast<int>(2 + 6 + thumbnail.size())) + "Exif\0\0"s + thumbnail + "\xFF\xDB"s +
         Be16(67) + Fill(65) + "\xFF\xDA"s + Be16(8) + Fill(6) + Fill(700, 'e') + "\xFF\x00"s +
         Fill(50, 'e') + "\xFF\xD0"s + Fill(90, 'e') + "\xFF\xD1"s + Fill(9, 'e') + "\xFF\xD9"s;
}

// A 10-byte leading tag header with 100 bytes of body, five 417-byte frames and a 128-byte
// trailing tag (3 + 125): 2323 bytes in all.
std::string Mp3() {
  const std::string frame = "\xFF\xFB\x90\x00"s + Fill(417 - 4, 'm');  // 128 kbit/s, 44.1 kHz
  std::string out = "ID3\x03\x00\x00\x00\x00\x00\x64"s + Fill(100, 't');
  for (int i = 0; i < 5; ++i) out += frame;
  return out + "TAG"s + Fill(125, 'v');
}

// A 14-byte pack, a 106-byte packet (start code, Be16 length 100, data), a second pack, a 56-byte
// packet and a 4-byte end code: 194 bytes.
std::string ProgramStream() {
  const std::string pack = "\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8"s;
  return pack + "\x00\x00\x01\xE0"s + Be16(100) + Fill(100) + pack + "\x00\x00\x01\xC0"s +
         Be16(50) + Fill(50) + "\x00\x00\x01\xB9"s;
}

// Start codes separated by filler with no length fields, so only the final code marks where the
// stream stops.
std::string VideoStream() {
  return "\x00\x00\x01\xB3"s + Fill(8, 's') + "\x00\x00\x01\xB8"s + Fill(4, 'g') +
         "\x00\x00\x01\x00"s + Fill(300, 'p') + "\x00\x00\x01\x01"s + Fill(200, 'p') +
         "\x00\x00\x01\xB7"s;
}

// ftyp, a large media data box, the movie box.
std::string Mp4() {
  // A 24-byte ftyp box, a media data box of 8 + 409600 bytes and a 108-byte movie box. The mp4
  // case expects checking to reach 32, just past the media box's header.
  return Be32(24) + "ftypisom"s + Be32(0x200) + "isomiso2"s + Be32(8 + (400 << 10)) + "mdat"s +
         Fill(400 << 10, 'm') + Be32(108) + "moov"s + Fill(100);
}

// A camera's AVI: its header list, frames of the sizes given, an index (none
// of size 0).
std::string Avi(std::initializer_list<std::uint32_t> frames, std::uint32_t index) {
  // Each frame is an 8-byte chunk header plus its data. With frames {100, 307200} and no index,
  // the last frame's data starts at 8 + 4 + 76 + 8 + 4 + 108 + 8 = 216.
  std::string movi = "movi"s;
  for (const std::uint32_t size : frames) movi += "00dc"s + Le32(size) + Fill(size, 'f');
  const std::string hdrl = "hdrl"s + "avih"s + Le32(56) + Fill(56);
  const std::string body = "AVI "s + "LIST"s + Le32(static_cast<std::uint32_t>(hdrl.size())) +
                           hdrl + "LIST"s + Le32(static_cast<std::uint32_t>(movi.size())) + movi +
                           (index ? "idx1"s + Le32(index) + Fill(index, 'i') : "");
  // The RIFF size counts everything after its own 8-byte header.
  return "RIFF"s + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

// Works on a copy and overwrites 4 bytes at the given offset with a big-endian value, for spoiling
// the multi-picture offset and count fields.
std::string Spoiled(std::string bytes, std::size_t at, std::uint32_t value) {
  return bytes.replace(at, 4, Be32(value));
}

// Frames with no tag on either side, so BareMp3(10) is 4170 bytes.
std::string BareMp3(int frames) {
  std::string out;
  for (int i = 0; i < frames; ++i) out += "\xFF\xFB\x90\x00"s + Fill(417 - 4, 'm');
  return out;
}

// One expectation for FindFileEnd: the type key, the planted bytes, the expected end offset and
// validation flag, and optionally how far checking got.
struct EndCase {
  const char* name;
  const char* type;
  std::string bytes;
  std::optional<std::uint64_t> end;  // empty: no end found
  bool validated = false;            // the content up to the end was checked
  // Cap on the bytes FileBytes may read; several cases set it below the file's size to cut the
  // walk short.
  std::uint64_t limit = 1 << 20;
  std::uint64_t checked = 0;  // when not 0: how far the content was checked
};

TEST(FileEndsTest, EachTypeEndsWhereItsStructureSays) {
  const std::string png = Png(), jpeg = Jpeg(), avi = test::SampleAvi(), wav = test::SampleWav(),
                    mp4 = Mp4(), crw = test::SampleCrw();
  // The multi-picture cases treat 4096 as the first picture's end, the fallback whenever the
  // second picture cannot be trusted.
  const std::string mpf = test::SampleMultiPictureJpeg(4096, 3000);
  const std::string movie = test::SampleCameraMovie(Fill(300 << 10, 'a'));
  // Two 300 KiB frames and a 32-byte index; checking is expected to stop at size - 32, where the
  // index's data begins.
  const std::string bigFrames = Avi({300 << 10, 300 << 10}, 32);
  // The scan's marker, 2-byte length and 6 header bytes take 10 bytes, so the broken-scan cases
  // expect checking to stop at scan - 10, the marker itself.
  const std::size_t scan = jpeg.find("\xFF\xDA"s) + 10;  // the first entropy-coded byte
  // A segment of a JPEG extension (F7: JPEG-LS's SOF55) after the APP0 segment.
  const std::string extended =
      jpeg.substr(0, 20) + "\xFF\xF7"s + Be16(11) + Fill(9) + jpeg.substr(20);
  std::string oddTiff = test::SampleTiff(false);
  oddTiff[53] = '\x8F';  // the last strip is 399 bytes long: it ends at 999
  // Worked ends: bmp takes its 1000-byte size field; a RIFF of odd size 1001 ends at 8 + 1001 =
  // 1009, rounded up to the even 1010; a header-only wav ends at 8 + 200 = 208. A png whose byte
  // 45 (inside IDAT's data) is spoiled is checked only to 33, the end of IHDR.
  const EndCase cases[] = {
      {"bmp", "BMP", "BM"s + Le32(1000) + Fill(994), 1000},
      {"riff odd size, chunks broken", "RIFF", "RIFF"s + Le32(1001) + "WAVE"s + Fill(997), 1010,
       false, 1 << 20, 12},
      {"wav header only", "WAV", "RIFF"s + Le32(200) + "WAVE"s, 208},
      {"wav: its samples are not checked", "WAV", wav, wav.size(), false, 1 << 20, 44},
      {"avi: small chunks that nest", "AVI", avi, avi.size(), true},
      {"png", "PNG", png, png.size(), true},
      {"gif: its image data taken on its blocks' lengths", "GIF", test::SampleGif(),
       test::SampleGif().size(), false, 1 << 20, 13 + 12 + 8 + 10 + 1},
      {"jpeg with a thumbnail, stuffing and restarts: checked to its end marker", "JPG", jpeg,
       jpeg.size(), true},
      {"camera jpeg with two pictures: it ends after the second", "JPG", mpf, mpf.size(), true},
      {"two pictures, the second cut by the limit", "JPG", mpf, 4096, true, 4096 + 2000},
      {"two pictures, the second no JPEG", "JPG", mpf.substr(0, 4096) + "x" + mpf.substr(4097),
       4096, true},
      {"two pictures, the second inside the first", "JPG",
       Spoiled(mpf, test::kMpfSecondOffsetAt, 100), 4096, true},
      {"two pictures, the second past the volume", "JPG",
       Spoiled(mpf, test::kMpfSecondOffsetAt, 0xFFFFFFF0), 4096, true},
      {"an absurd number of pictures", "JPG", Spoiled(mpf, test::kMpfImageCountAt, 60000), 4096,
       true},
      {"two pictures, a third listed and missing", "JPG", Spoiled(mpf, test::kMpfImageCountAt, 3),
       4096, true},
      {"midi: its last track taken on its size", "MID", test::SampleMidi(),
       test::SampleMidi().size(), false, 1 << 20, 50},
      {"mp3 with both tags: the last one taken on its size", "MP3", Mp3(), Mp3().size(), false,
       1 << 20, Mp3().size() - 125},
      {"bare mp3 cut by the limit", "MP3", BareMp3(10), 2000, true, 2000},
      {"mp3 with two tags before its frames", "MP3",
       "ID3\x04\0\0\0\0\0\x20"s + Fill(32, 't') + "ID3\x03\0\0\0\0\0\x10"s + Fill(16, 't') +
           BareMp3(3),
       42 + 26 + 3 * 417, false, 1 << 20, 42 + 26 + 2 * 417},
      {"bare mp3: nothing tells its last frame is whole", "MP3", BareMp3(10), 4170, false, 1 << 20,
       9 * 417},
      {"program stream without its end code", "MPG", ProgramStream().substr(0, 14 + 106 + 14 + 56),
       14 + 106 + 14 + 56, false, 1 << 20, 14 + 106 + 14},
      {"program stream", "MPG", ProgramStream(), ProgramStream().size(), true},
      {"video stream", "MPG", VideoStream(), VideoStream().size()},
      {"quicktime with a 64-bit atom: its last box taken on its size", "MOV",
       test::SampleQuickTime(), test::SampleQuickTime().size(), false, 1 << 20,
       test::SampleQuickTime().size() - 100 + 8},
      {"mp4: its media data is not checked", "MOV", mp4, mp4.size(), false, 1 << 20, 32},
      {"camera movie: its movie box filled by its boxes, every size is confirmed", "MOV", movie,
       movie.size(), false, 1 << 20, movie.size() - 92},
      {"camera movie whose movie box is not filled by its boxes", "MOV",
       movie.substr(0, movie.size() - 100) + Fill(100), movie.size(), false, 1 << 20, 36},
      {"avi: large frames chained to its index", "AVI", bigFrames, bigFrames.size(), false, 1 << 20,
       bigFrames.size() - 32},
      {"avi without an index: its last frame large", "AVI", Avi({100, 300 << 10}, 0),
       216 + (300 << 10), false, 1 << 20, 216},
      {"tiff little-endian", "TIF", test::SampleTiff(true), 1000},
      {"tiff big-endian", "NEF", test::SampleTiff(false), 1000},
      {"raw file ends on a word boundary", "NEF", oddTiff, 1000},
      {"tiff keeps an odd end", "TIF", oddTiff, 999},
      {"raf", "RAF", test::SampleRaf(), 2000},
      {"mrw", "MRW", test::SampleMrw(), test::SampleMrw().size()},
      {"crw: its record table at the end", "CRW", crw, crw.size()},
      {"png cut by the limit", "PNG", png, 1000, true, 1000},
      {"png with a bad checksum: walked on to its end, checked before the chunk", "PNG",
       png.substr(0, 45) + "?" + png.substr(46), png.size(), false, 1 << 20, 33},
      {"png with a bad checksum, its chain broken after", "PNG",
       png.substr(0, 45) + "?" + png.substr(46, png.size() - 12 - 46) + Be32(0) + "IE?D",
       std::nullopt, false, 1 << 20, 33},
      {"broken jpeg", "JPG", "\xFF\xD8\xFF\xE0"s + Be16(16) + Fill(14) + "garbage", std::nullopt},
      {"jpeg with an extension's segment: F0 to FD have a length", "JPG", extended, extended.size(),
       true},
      {"jpeg written over by another", "JPG",
       jpeg.substr(0, scan + 100) + "\xFF\xD8\xFF\xE1"s + jpeg.substr(2), std::nullopt, false,
       1 << 20, scan - 10},
      {"jpeg restarts out of order", "JPG", jpeg.substr(0, scan) + "\xFF\xD5"s + jpeg.substr(scan),
       std::nullopt, false, 1 << 20, scan - 10},
      {"jpeg whose last segment runs past its end", "JPG",
       "\xFF\xD8\xFF\xE1"s + Be16(16) + Fill(14) + "\xFF\xE2"s + Be16(9000) + Fill(100),
       std::nullopt, false, 1 << 20, 20},
      {"jpeg with an APP segment after its scan", "JPG",
       jpeg.substr(0, scan + 10) + "\xFF\xE1"s + Be16(4) + "xx" + jpeg.substr(scan + 10),
       std::nullopt, false, 1 << 20, scan - 10},
      {"quicktime without media", "MOV", Be32(20) + "ftypqt  "s + Fill(8), std::nullopt},
      {"crw without its table", "CRW", "II\x1A\0\0\0HEAPCCDR"s + Fill(3000, 'q'), std::nullopt},
  };
  // Each case gets a fresh disk; the file starts at sector 10 (byte 5120), and the 4096 bytes
  // after it vary so that an overrunning walk meets no zeros.
  for (const EndCase& c : cases) {
    test::FakeVolumeSource source;
    // 64 sectors plus 8 MiB leaves room for the 400 KiB media box and every limit used.
    auto disk = source.AddDisk('F', 64 * 512 + (8 << 20));
    disk->Plant(10, c.bytes);
    // What follows the file is anybody's.
    for (std::size_t i = 10 * 512 + c.bytes.size();
         i < disk->bytes.size() && i < 10 * 512 + c.bytes.size() + 4096; ++i) {
      disk->bytes[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    }
    SectorReader reader(source);
    ASSERT_TRUE(reader.OpenVolume("F"));
    FileBytes bytes(reader, 10, c.limit);
    const FileEnd end = FindFileEnd(c.type, bytes);
    EXPECT_EQ(end.end, c.end) << c.name;
    EXPECT_EQ(end.Validated(), c.validated) << c.name;
    // Zero in checked means the case does not pin how far checking went.
    if (c.checked) {
      EXPECT_EQ(end.checked, c.checked) << c.name;
    }
  }
}

// A type's walk is a column of its row: each type's sample, followed by
// bytes of nobody's, ends at its last byte.
TEST(FileEndsTest, EveryTypeWalksItsSampleToItsLastByte) {
  // Only types with an end walk have a sample to walk; each walk must stop exactly at the sample's
  // size despite the noise after it.
  for (const FileType& type : FileTypes()) {
    if (!type.endWalk) continue;
    const std::string sample = test::SampleFile(type.extension);
    ASSERT_FALSE(sample.empty()) << type.extension << " has no sample";
    test::FakeVolumeSource source;
    auto disk = source.AddDisk('F', 2 << 20);
    disk->Plant(0, sample);
    for (std::size_t i = sample.size(); i < sample.size() + 4096; ++i)
      disk->bytes[i] = static_cast<std::uint8_t>(0x5A ^ i);
    SectorReader reader(source);
    ASSERT_TRUE(reader.OpenVolume("F"));
    FileBytes bytes(reader, 0, 2 << 20);
    EXPECT_EQ(FindFileEnd(type.extension, bytes).end, sample.size()) << type.extension;
  }
}

// 255 chained directories that each point at the same strip arrays of 65536
// entries: the walk gives up after a bounded amount of work, and reading the
// offsets and the lengths side by side does not reload its window for each
// entry when the two arrays lie far apart.
std::string HostileTiff(std::uint32_t arraysApart) {
  // Little-endian header pointing at the first directory at 8. Each directory is a 2-byte count,
  // two 12-byte entries and a 4-byte next offset, so 30 bytes, which puts the arrays at 8 + 255 *
  // 30 = 7658.
  std::string tiff = "II*\0"s + Le32(8);
  const std::uint32_t strips = 65536, offsets = 8 + 255 * 30, lengths = offsets + arraysApart;
  for (int d = 0; d < 255; ++d) {
    // The last directory's next offset is 0, ending the chain after 255 directories.
    const std::uint32_t next = d < 254 ? 8 + 30 * (d + 1) : 0;
    tiff += Le16(2) + Le16(273) + Le16(4) + Le32(strips) + Le32(offsets) + Le16(279) + Le16(4) +
            Le32(strips) + Le32(lengths) + Le32(next);
  }
  // The arrays hold 65536 four-byte entries each, 262144 bytes. With arraysApart 0 both tags point
  // at the same array.
  return tiff + Fill(arraysApart + strips * 4, '\x01');
}

TEST(FileEndsTest, AHostileTiffCostsBoundedWork) {
  // The budget is passed to FindFileEnd; mostLoaded bounds BytesLoaded, so a budgeted walk may
  // load at most 64 KiB past its budget.
  const struct {
    const char* name;
    std::uint32_t arraysApart;
    std::uint64_t budget;
    std::uint64_t mostLoaded;
  } cases[] = {
      {"one array for both", 0, UINT64_MAX, 16u << 20},
      {"the lengths 256 KiB after the offsets", 256 << 10, UINT64_MAX, 16u << 20},
      {"a walk held to its budget", 256 << 10, 1 << 20, (1 << 20) + (64 << 10)},
  };
  for (const auto& c : cases) {
    test::FakeVolumeSource source;
    auto disk = source.AddDisk('F', 4 << 20);
    const std::string tiff = HostileTiff(c.arraysApart);
    disk->Plant(0, tiff);
    SectorReader reader(source);
    ASSERT_TRUE(reader.OpenVolume("F"));
    FileBytes bytes(reader, 0, 4 << 20);
    EXPECT_FALSE(FindFileEnd("TIF", bytes, c.budget).end) << c.name;
    EXPECT_LE(bytes.BytesLoaded(), c.mostLoaded) << c.name;
    // Each pass over the arrays loads each of their windows about once.
    EXPECT_LT(disk->reads, 1000) << c.name;
    // The walk leaves no load ceiling set on the bytes, even when its budget cut it short.
    EXPECT_EQ(bytes.LoadCeiling(), UINT64_MAX) << c.name;
  }
}

TEST(FileEndsTest, AStopEndsAWalk) {
  test::FakeVolumeSource source;
  auto disk = source.AddDisk('F', 8 << 20);
  // About 10058 frames, so the walk would need many reads to finish.
  disk->Plant(0, BareMp3((4 << 20) / 417));
  std::atomic<bool> stop{false};
  int reads = 0;
  // Counts every disk read and raises the stop flag on the third; the walk must then give no end
  // and read nothing more.
  disk->onRead = [&](std::uint64_t) {
    if (++reads == 3) stop = true;
  };
  SectorReader reader(source);
  ASSERT_TRUE(reader.OpenVolume("F"));
  FileBytes bytes(reader, 0, 8 << 20, &stop);
  EXPECT_FALSE(FindFileEnd("MP3", bytes).end);
  EXPECT_EQ(reads, 3);
}

// The arguments are the header's first three bytes, and 0 means no length can be computed. For
// layer III at 128 kbit/s and 44.1 kHz, 144 × 128000 / 44100 truncates to 417, and the padding bit
// adds 1 to give 418.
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
