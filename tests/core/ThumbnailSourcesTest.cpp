#include <gtest/gtest.h>

#include <cstdlib>

#include "carving/FileTypes.h"
#include "extraction/AviFirstFrame.h"
#include "extraction/FindReader.h"
#include "extraction/KitFormat.h"
#include "extraction/ThumbnailGeometry.h"
#include "support/FakeVolume.h"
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
  EXPECT_EQ(FindFileType("MOV")->picture, PictureSource::FirstIsoMediaFrame);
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

// A clip made by ffmpeg: by default 64 x 48, one second.
std::string MakeClip(const ScratchFolder& folder, const std::string& name,
                     const std::string& options,
                     const std::string& input = "testsrc=size=64x48:rate=5 -t 1") {
  const auto path = folder / name;
  const std::string make = "ffmpeg -nostdin -loglevel error -f lavfi -i " + input + " " + options +
                           " '" + path.string() + "'";
  return std::system(make.c_str()) == 0 ? path.string() : "";
}

// The first frame of an AVI and of the ISO media family (QuickTime, MP4 with
// its index before or after the media, 3GP) is written as a BMP; a file cut
// before its frame or its index, garbage and an empty file give none.
TEST(VideoFirstFrameTest, WritesTheFirstFrameAsABmpAndRefusesDamagedFiles) {
  ScratchFolder folder;
  const struct {
    const char* name;
    const char* options;
    VideoContainer container;
  } clips[] = {
      {"clip.avi", "-c:v mjpeg", VideoContainer::Avi},
      {"clip.mov", "-c:v mjpeg", VideoContainer::IsoMedia},
      {"clip.mp4", "-c:v mpeg4", VideoContainer::IsoMedia},
      {"fast.mp4", "-c:v mpeg4 -movflags +faststart", VideoContainer::IsoMedia},
      {"clip.3gp", "-c:v h263 -s 176x144", VideoContainer::IsoMedia},
  };
  for (const auto& clip : clips) {
    const std::string video = MakeClip(folder, clip.name, clip.options);
    ASSERT_FALSE(video.empty()) << clip.name;
    const auto bmp = folder / (std::string(clip.name) + ".bmp");
    ASSERT_TRUE(SaveFirstVideoFrame(video, bmp.string(), clip.container)) << clip.name;
    const auto bytes = ReadFileBytes(bmp);
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Le32(bytes, 2), bytes.size());  // file size
    EXPECT_EQ(Le32(bytes, 10), 54u);          // offset of the pixels
    const std::uint32_t width = Le32(bytes, 18), height = Le32(bytes, 22);
    EXPECT_EQ(bytes.size(), 54u + (width * 3 + 3) / 4 * 4 * height) << clip.name;
    if (clip.container == VideoContainer::Avi) {
      EXPECT_EQ(width, 64u);
      EXPECT_EQ(height, 48u);
    }
    // Read by the other container's demuxer, it gives none.
    const VideoContainer other =
        clip.container == VideoContainer::Avi ? VideoContainer::IsoMedia : VideoContainer::Avi;
    EXPECT_FALSE(SaveFirstVideoFrame(video, bmp.string() + "2", other)) << clip.name;
  }

  // The headers only (cut before the first frame); an MP4 cut before its
  // index, which ffmpeg writes after the media; garbage; an empty file.
  const auto avi = ReadFileBytes(folder / "clip.avi");
  const auto mp4 = ReadFileBytes(folder / "clip.mp4");
  test::WriteFileBytes(folder / "cut.avi", std::string(avi.begin(), avi.begin() + 600));
  test::WriteFileBytes(folder / "cut.mp4", std::string(mp4.begin(), mp4.end() - 400));
  test::WriteFileBytes(folder / "junk.avi", std::string(5000, 'x'));
  test::WriteFileBytes(folder / "empty.avi", "");
  const std::pair<const char*, VideoContainer> damaged[] = {
      {"cut.avi", VideoContainer::Avi},        {"cut.mp4", VideoContainer::IsoMedia},
      {"junk.avi", VideoContainer::Avi},       {"junk.avi", VideoContainer::IsoMedia},
      {"empty.avi", VideoContainer::IsoMedia}, {"missing.avi", VideoContainer::Avi},
  };
  for (const auto& [name, container] : damaged) {
    const auto out = folder / (std::string(name) + ".bmp");
    EXPECT_FALSE(SaveFirstVideoFrame((folder / name).string(), out.string(), container)) << name;
    EXPECT_FALSE(std::filesystem::exists(out)) << name;
  }
  // SaveFirstAviFrame reads with the AVI demuxer.
  EXPECT_TRUE(SaveFirstAviFrame((folder / "clip.avi").string(), (folder / "avi.bmp").string()));
}

// The first frame of a long MP4 whose index follows its media, read straight
// from the volume: only its start, its index and its first frame are read.
TEST(VideoFirstFrameTest, ALongVideoOnAVolumeIsNotReadWhole) {
  ScratchFolder folder;
  // Grain makes its frames large: 3 s of it are a few MiB.
  const std::string video = MakeClip(folder, "long.mp4", "-c:v mpeg4 -q:v 2",
                                     "testsrc=size=320x240:rate=25,noise=alls=60:allf=t -t 3");
  ASSERT_FALSE(video.empty());
  const auto bytes = ReadFileBytes(video);
  ASSERT_GT(bytes.size(), 2u << 20);
  test::FakeVolumeSource source;
  auto disk = source.AddDisk('F', bytes.size() + (1 << 20));
  disk->Plant(64, std::string(bytes.begin(), bytes.end()));

  VolumeHandle volume(source, "F");
  const FoundFile file{.name = "V1.MOV",
                       .type = "MOV",
                       .startSector = 64,
                       .length = bytes.size(),
                       .copyLength = bytes.size()};
  FindReader find(volume, file);
  ASSERT_TRUE(find.Open());
  const auto bmp = folder / "frame.bmp";
  ASSERT_TRUE(SaveFirstVideoFrame(find, bmp.string(), VideoContainer::IsoMedia));
  EXPECT_EQ(Le32(ReadFileBytes(bmp), 18), 320u);
  EXPECT_LT(find.BytesLoaded(), bytes.size() / 4);

  // Stopped while it reads: no frame, no file.
  std::atomic<bool> stop{false};
  disk->onRead = [&](std::uint64_t) { stop = true; };
  FindReader stopped(volume, file, &stop);
  ASSERT_TRUE(stopped.Open());
  std::filesystem::remove(bmp);
  EXPECT_FALSE(SaveFirstVideoFrame(stopped, bmp.string(), VideoContainer::IsoMedia));
  EXPECT_FALSE(std::filesystem::exists(bmp));
}

}  // namespace
}  // namespace brindlewick
