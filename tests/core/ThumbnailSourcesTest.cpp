#include <gtest/gtest.h>

#include <cstdlib>

#include "carving/FileTypes.h"
#include "extraction/AviFirstFrame.h"
#include "extraction/KitFormat.h"
#include "extraction/ThumbnailGeometry.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

using test::ReadFileBytes;
using test::ScratchFolder;

TEST(ThumbnailGeometryTest, FitsPicturesIntoTheSquareKeepingProportions) {
  const struct {
    int width, height;
    FitRect expected;
  } cases[] = {
      {200, 100, {0, 25, 100, 50}}, {100, 300, {33, 0, 33, 100}}, {3000, 2000, {0, 17, 100, 66}},
      {640, 640, {0, 0, 100, 100}}, {1, 1000, {50, 0, 0, 100}},   {0, 50, {0, 0, 0, 0}},
      {50, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const FitRect r = FitIntoSquare(c.width, c.height);
    EXPECT_EQ((std::array{r.x, r.y, r.width, r.height}),
              (std::array{c.expected.x, c.expected.y, c.expected.width, c.expected.height}))
        << c.width << "x" << c.height;
  }
}

TEST(KitFormatTest, TellsTheFormatByTheExtension) {
  const std::pair<const char*, int> cases[] = {
      {"/tmp/temp.BMP", 1},
      {"a.gif", 2},
      {"a.JPG", 3},
      {"a.jpeg", 3},
      {"a.png", 4},
      {"a.ico", 5},
      {"a.TIF", 6},
      {"a.tiff", 6},
      {"a.tga", 7},
      {"a.pcx", 8},
      {"a.wbmp", 1} /* "bmp" matches first */,
      {"a.emf", 10},
      {"a.jp2", 11},
      {"a.jpc", 12},
      {"a.pgx", 13},
      {"a.pgm", 14},
      {"a.ras", 15},
      {"temp.AVI", 0},
      {"temp.MP3", 0},
      {"", 0},
      {"mp3.bmp", 1},
  };
  for (const auto& [path, code] : cases) EXPECT_EQ(KitFormatFromPath(path), code) << path;
}

TEST(PictureSourceTest, EachTypeHasItsPictureAndTreeIcon) {
  std::string summary;
  for (const FileType& type : FileTypes()) {
    summary += std::string(type.extension) + "=" + std::string(type.stockPicture) + "/" +
               std::to_string(type.treeImage) + " ";
  }
  EXPECT_EQ(summary,
            "JPG=/3 BMP=/1 TIF=/0 PNG=/0 GIF=/2 RIFF=mpg2.bmp/0 RAF=camera.bmp/0 "
            "NEF=camera.bmp/0 MRW=camera.bmp/0 DCR=camera.bmp/0 CRW=camera.bmp/0 AVI=avi.bmp/4 "
            "MPG=mpg2.bmp/4 MOV=mpg2.bmp/4 MID=mpg2.bmp/4 WAV=mpg2.bmp/4 MP3=mp3.bmp/5 ");
  EXPECT_EQ(FindFileType("AVI")->picture, PictureSource::FirstAviFrame);
  EXPECT_EQ(FindFileType("MOV")->picture, PictureSource::Stock);
}

TEST(PictureSourceTest, PicturesAndCameraRawsPreviewAsPicturesAndTheRestAsMedia) {
  for (const char* type : {"JPG", "BMP", "TIF", "PNG", "GIF", "RAF", "NEF", "MRW", "DCR", "CRW"}) {
    EXPECT_EQ(PreviewWindowFor(type), PreviewWindow::Picture) << type;
  }
  for (const char* type : {"RIFF", "AVI", "MPG", "MOV", "MID", "WAV", "MP3", "jpg", ""}) {
    EXPECT_EQ(PreviewWindowFor(type), PreviewWindow::Media) << type;
  }
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(AviFirstFrameTest, WritesTheFirstFrameAsABmpAndRefusesDamagedFiles) {
  ScratchFolder folder;
  const auto avi = folder / "clip.avi";
  const std::string make =
      "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=64x48:rate=5 "
      "-t 1 -c:v mjpeg '" +
      avi.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);

  const auto bmp = folder / "temp.BMP";
  ASSERT_TRUE(SaveFirstAviFrame(avi.string(), bmp.string()));
  const auto bytes = ReadFileBytes(bmp);
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(Le32(bytes, 2), bytes.size());     // file size
  EXPECT_EQ(Le32(bytes, 10), 54u);             // offset of the pixels
  EXPECT_EQ(Le32(bytes, 18), 64u);             // width
  EXPECT_EQ(Le32(bytes, 22), 48u);             // height
  EXPECT_EQ(bytes.size(), 54u + 64 * 3 * 48);  // rows of 192 bytes, no padding needed

  // Only the headers (cut before the first frame), garbage, and an empty file.
  const auto whole = ReadFileBytes(avi);
  const std::string cut(whole.begin(), whole.begin() + 600);
  test::WriteFileBytes(folder / "cut.avi", cut);
  test::WriteFileBytes(folder / "junk.avi", std::string(5000, 'x'));
  test::WriteFileBytes(folder / "empty.avi", "");
  for (const char* name : {"cut.avi", "junk.avi", "empty.avi", "missing.avi"}) {
    const auto out = folder / (std::string(name) + ".bmp");
    EXPECT_FALSE(SaveFirstAviFrame((folder / name).string(), out.string())) << name;
    EXPECT_FALSE(std::filesystem::exists(out)) << name;
  }
}

}  // namespace
}  // namespace brindlewick
