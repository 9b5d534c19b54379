/*
 * Checks FindExifThumbnail, which scans the head of a JPEG for an Exif block and reports the
 * embedded thumbnail's offset and length, the Orientation, and the picture's width and height.
 * Most inputs are built by MakeExifJpeg from an ExifJpeg description. Some have a frame header or
 * a JFIF segment spliced in, and damaged inputs override single fields or cut the bytes short. A
 * length of 0 means no thumbnail was found, and orientation 1 is what is reported when none is
 * read. The last test runs on the goexif sample files when they are installed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "extraction/ExifThumbnail.h"
#include "support/ExifJpeg.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

using test::ExifJpeg;
using test::MakeExifJpeg;

// A stand-in for the embedded JPEG: the parser only checks where it starts.
const std::string kSmallJpeg =
    std::string("\xFF\xD8\xFF\xDB", 4) + std::string(300, 'q') + "\xFF\xD9";

// Views the string's bytes as unsigned bytes without copying them.
ExifThumbnail Find(const std::string& bytes) {
  return FindExifThumbnail(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// An 18-byte segment; inserted after the first two bytes of a file, it moves the thumbnail 18
// bytes further on.
std::string Jfif() {
  return std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
}

// A baseline frame header: 8-bit, height, width, 3 components.
std::string FrameHeader(int width, int height) {
  // Height and then width follow the opening bytes, each as two bytes with the high byte first:
  // 4000 gives 0x0F, then 0xA0.
  std::string sof("\xFF\xC0\x00\x11\x08", 5);
  for (const int side : {height, width}) {
    sof.push_back(static_cast<char>(side >> 8));
    sof.push_back(static_cast<char>(side & 0xFF));
  }
  return sof + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
}

TEST(ExifThumbnailTest, FindsTheThumbnailTheTurnAndTheSizeInEitherByteOrder) {
  // Runs once with a big-endian and once with a little-endian Exif block. The offset must match
  // where the helper placed the thumbnail.
  for (const bool big : {true, false}) {
    const ExifJpeg exif{
        .thumbnail = kSmallJpeg, .bigEndian = big, .orientation = 6, .width = 4000, .height = 3000};
    const ExifThumbnail found = Find(MakeExifJpeg(exif, FrameHeader(4000, 3000)));
    EXPECT_EQ(found.offset, test::ExifThumbnailOffset(exif)) << big;
    EXPECT_EQ(found.length, kSmallJpeg.size()) << big;
    EXPECT_EQ(found.orientation, 6) << big;
    EXPECT_EQ(found.width, 4000) << big;
    EXPECT_EQ(found.height, 3000) << big;
  }
}

TEST(ExifThumbnailTest, AThumbnailMayBePaddedAfterItsEnd) {
  const std::string padded = kSmallJpeg + std::string(40, '\0');
  // Bytes after the thumbnail's end marker count toward its length, as stored in the Exif block.
  EXPECT_EQ(Find(MakeExifJpeg({.thumbnail = padded})).length, padded.size());
}

TEST(ExifThumbnailTest, TheFrameHeaderTellsTheSizeBeforeTheExifBlock) {
  const ExifJpeg exif{.thumbnail = kSmallJpeg, .width = 640, .height = 480};
  // The Exif block says 640 by 480 and the frame header 3000 by 2000; the frame header wins.
  const ExifThumbnail found = Find(MakeExifJpeg(exif, FrameHeader(3000, 2000)));
  EXPECT_EQ(found.width, 3000);
  EXPECT_EQ(found.height, 2000);
  // A JFIF segment before the Exif block is passed over.
  const std::string bytes = MakeExifJpeg(exif);
  const ExifThumbnail afterJfif = Find(bytes.substr(0, 2) + Jfif() + bytes.substr(2));
  EXPECT_EQ(afterJfif.length, kSmallJpeg.size());
  EXPECT_EQ(afterJfif.offset, test::ExifThumbnailOffset(exif) + 18);
}

TEST(ExifThumbnailTest, DamagedBlocksGiveNoThumbnail) {
  const std::uint32_t past = 70000;
  const struct {
    const char* what;
    ExifJpeg exif;
    std::size_t keep = SIZE_MAX;  // bytes of the head that were read
  } cases[] = {
      {"offset past the end", {.thumbnail = kSmallJpeg, .thumbnailOffset = past}},
      {"offset at the very end of 32 bits",
       {.thumbnail = kSmallJpeg, .thumbnailOffset = 0xFFFFFFFF}},
      {"length past the end", {.thumbnail = kSmallJpeg, .thumbnailLength = past}},
      {"length wraps around", {.thumbnail = kSmallJpeg, .thumbnailLength = 0xFFFFFFF0}},
      {"length 0", {.thumbnail = kSmallJpeg, .thumbnailLength = 0}},
      {"IFD1 is IFD0 again", {.thumbnail = kSmallJpeg, .secondDirectory = 8}},
      {"IFD1 in the header", {.thumbnail = kSmallJpeg, .secondDirectory = 2}},
      {"IFD1 past the end", {.thumbnail = kSmallJpeg, .secondDirectory = past}},
      {"the segment ends before the thumbnail", {.thumbnail = kSmallJpeg, .segmentLength = 200}},
      {"the segment's length below 2", {.thumbnail = kSmallJpeg, .segmentLength = 1}},
      {"not a JPEG where it points", {.thumbnail = "GIF89a" + kSmallJpeg}},
      {"a thumbnail without its end", {.thumbnail = kSmallJpeg.substr(0, 200)}},
      {"a length that cuts the thumbnail", {.thumbnail = kSmallJpeg, .thumbnailLength = 200}},
      {"the head read ends inside the thumbnail", {.thumbnail = kSmallJpeg}, 200},
      {"the head read ends inside IFD0", {.thumbnail = kSmallJpeg}, 24},
      {"no IFD1", {.orientation = 3}},
  };
  // Every case must give length 0, whether a field points outside the block, IFD1 overlaps IFD0 or
  // the header, or the bytes at the offset are no whole JPEG. The line after the loop shows that
  // IFD0's orientation is still read when IFD1 is missing.
  for (const auto& c : cases) {
    const ExifThumbnail found = Find(MakeExifJpeg(c.exif).substr(0, c.keep));
    EXPECT_EQ(found.length, 0u) << c.what;
  }
  EXPECT_EQ(Find(MakeExifJpeg({.orientation = 3})).orientation, 3);
}

TEST(ExifThumbnailTest, AnythingButAnExifJpegGivesNothing) {
  const std::string exif = MakeExifJpeg({.thumbnail = kSmallJpeg, .orientation = 8});
  const std::string cases[] = {
      "",
      "\xFF",
      "\xFF\xD8",
      std::string("\xFF\xD8\xFF\xDA\x00\x08", 6) + exif,  // a scan before the Exif block
      "GIF89a" + exif,
      std::string("\xFF\xD8\xFF\xE1\x00\x06"
                  "Exif",
                  10),                            // too short to hold its header
      std::string(exif).replace(12, 4, "XX*\0"),  // no byte order
  };
  for (const std::string& bytes : cases) {
    const ExifThumbnail found = Find(bytes);
    // Each input gives no thumbnail and orientation 1; the size printed identifies the failing
    // case.
    EXPECT_EQ(found.length, 0u) << bytes.size();
    EXPECT_EQ(found.orientation, 1) << bytes.size();
  }
  // Out of range turns count as none.
  EXPECT_EQ(Find(MakeExifJpeg({.orientation = 9})).orientation, 1);
}

// Real cameras' Exif blocks (their pictures cut away): goexif's samples,
// named by date; sample1.jpg is a Nikon D2H photo.
TEST(ExifThumbnailTest, FindsTheThumbnailsOfRealCameras) {
  // Samples are read from a fixed system path, and the test is skipped without it. sample1.jpg and
  // each file in samples whose name starts with a digit and ends in .jpg are checked.
  const std::filesystem::path samples = "/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif";
  if (!std::filesystem::exists(samples / "samples")) GTEST_SKIP() << "goexif samples not installed";
  std::vector<std::filesystem::path> cameras{samples / "sample1.jpg"};
  for (const auto& entry : std::filesystem::directory_iterator(samples / "samples")) {
    const std::string name = entry.path().filename().string();
    if (std::isdigit(static_cast<unsigned char>(name[0])) && name.ends_with(".jpg"))
      cameras.push_back(entry.path());
  }
  for (const auto& path : cameras) {
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
    const ExifThumbnail found = FindExifThumbnail(bytes);
    const std::string name = path.filename().string();
    ASSERT_GT(found.length, 0u) << name;
    // The thumbnail must lie inside the file, have 0xD8 as its second byte, and hold 0xFF 0xD9
    // within its last 64 bytes, which leaves room for padding.
    ASSERT_LE(found.offset + found.length, bytes.size()) << name;
    // A whole JPEG: SOI first, EOI at the end (some cameras pad after it).
    EXPECT_EQ(bytes[found.offset + 1], 0xD8) << name;
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(found.offset + found.length);
    const std::uint8_t eoi[] = {0xFF, 0xD9};
    EXPECT_NE(std::search(end - 64, end, std::begin(eoi), std::end(eoi)), end) << name;
  }
  const ExifThumbnail nikon = FindExifThumbnail(test::ReadFileBytes(samples / "sample1.jpg"));
  EXPECT_EQ(std::pair(nikon.width, nikon.height), std::pair(500, 375));
  // Two cameras held on their side (Orientation 6: turn clockwise).
  for (const char* name : {"2006-08-03-16-29-38-sep-2006-08-03-16-29-38a.jpg",
                           "2008-06-06-13-29-29-sep-2008-06-06-13-29-29a.jpg"}) {
    EXPECT_EQ(FindExifThumbnail(test::ReadFileBytes(samples / "samples" / name)).orientation, 6)
        << name;
  }
  // Damaged blocks that made other parsers loop or allocate without end.
  for (const char* name : {"infinite_loop_exif.jpg", "huge_tag_exif.jpg", "max_uint32_exif.jpg"}) {
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(samples / "corrupt" / name);
    const ExifThumbnail found = FindExifThumbnail(bytes);
    // For the damaged samples only the bounds are checked: whatever is found must lie within the
    // file.
    EXPECT_LE(found.offset + found.length, bytes.size()) << name;
  }
}

}  // namespace
}  // namespace brindlewick
