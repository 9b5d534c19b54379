#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "carving/FileBytes.h"
#include "carving/formats/Jpeg.h"
#include "carving/formats/JpegEntropy.h"
#include "support/FakeVolume.h"
#include "support/TestFiles.h"
#include "volume/SectorReader.h"

namespace brindlewick {
namespace {

using Kind = StructureVerdict::Kind;

constexpr std::uint64_t kCluster = 4096;

// A picture made by ffmpeg or ImageMagick (tools/install-deps.sh installs
// both): command writes $OUT. Empty when the tool failed.
std::string MakeJpeg(const test::ScratchFolder& folder, const std::string& command) {
  const auto path = folder / "made.jpg";
  std::filesystem::remove(path);
  std::string line = command;
  line.replace(line.find("$OUT"), 4, test::Quote(path.string()));
  if (std::system(("(" + line + ") >/dev/null 2>&1").c_str()) != 0) return "";
  const auto bytes = test::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The offset where the first scan's entropy-coded data starts.
std::uint64_t ScanDataStart(const std::string& jpeg) {
  std::uint64_t at = 2;
  while (at + 4 <= jpeg.size()) {
    const auto byte = [&](std::uint64_t i) { return static_cast<std::uint8_t>(jpeg[i]); };
    const std::uint64_t length = byte(at + 2) << 8 | byte(at + 3);
    if (byte(at + 1) == 0xDA) return at + 2 + length;
    at += 2 + length;
  }
  return 0;
}

std::string RandomBytes(std::size_t count, std::uint32_t seed) {
  std::string bytes(count, '\0');
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// Bytes on a fake disk of their own, read as a find from its first byte.
class Find {
 public:
  explicit Find(const std::string& bytes)
      : disk_(source_.AddDisk('J', (bytes.size() / 512 + 1) * 512)) {
    std::copy(bytes.begin(), bytes.end(), disk_->bytes.begin());
    reader_.OpenVolume("J");
    bytes_.emplace(reader_, 0, bytes.size());
  }
  FileBytes& Bytes() { return *bytes_; }

 private:
  test::FakeVolumeSource source_;
  std::shared_ptr<test::FakeDisk> disk_;
  SectorReader reader_{source_};
  std::optional<FileBytes> bytes_;
};

StructureVerdict CheckOnce(const std::string& bytes) {
  Find find(bytes);
  return MakeJpegStructureCheck()->Check(find.Bytes());
}

struct Made {
  const char* name;
  const char* command;
  Kind kind;
};

void PrintTo(const Made& row, std::ostream* out) { *out << row.name; }

// Odd sizes, so that the MCUs of the edges are partly padding.
const Made kMade[] = {
    {"Yuv420",
     "ffmpeg -nostdin -f lavfi -i testsrc2=size=333x211 -frames 1 -pix_fmt yuvj420p -q:v 2 $OUT",
     Kind::Whole},
    {"Yuv422",
     "ffmpeg -nostdin -f lavfi -i testsrc2=size=333x211 -frames 1 -pix_fmt yuvj422p -q:v 2 $OUT",
     Kind::Whole},
    {"Yuv444",
     "ffmpeg -nostdin -f lavfi -i testsrc2=size=333x211 -frames 1 -pix_fmt yuvj444p -q:v 2 $OUT",
     Kind::Whole},
    // One component: one block an MCU, in rows of the picture's own width.
    {"Grey",
     "ffmpeg -nostdin -f lavfi -i testsrc2=size=333x211 -frames 1 -pix_fmt gray -q:v 2 $OUT",
     Kind::Whole},
    // A restart marker after every row of MCUs.
    {"RestartEveryRow",
     "ffmpeg -nostdin -f lavfi -i testsrc2=size=333x211 -frames 1 -q:v 2 -threads 4 -slices 14 "
     "-thread_type slice $OUT",
     Kind::Whole},
    // libjpeg's: the standard tables as cameras write them, or its own optimised ones.
    {"StandardTables",
     "convert -seed 7 -size 333x211 plasma:fractal -quality 90 -define jpeg:optimize-coding=false "
     "$OUT",
     Kind::Whole},
    {"OptimisedTables",
     "convert -seed 7 -size 333x211 plasma:fractal -quality 90 -sampling-factor 1x1 "
     "-define jpeg:optimize-coding=true $OUT",
     Kind::Whole},
    {"GreyMagick", "convert -seed 7 -size 333x211 plasma:fractal -colorspace Gray $OUT",
     Kind::Whole},
    {"Cmyk", "convert -seed 7 -size 333x211 plasma:fractal -colorspace CMYK $OUT", Kind::Whole},
    // Progressive: DC scans, then bands of coefficients first coded and
    // refined a bit at a time, each scan of one component.
    {"Progressive", "convert -seed 7 -size 333x211 plasma:fractal -interlace Plane $OUT",
     Kind::Whole},
    {"ProgressiveGrey",
     "convert -seed 7 -size 333x211 plasma:fractal -colorspace Gray -interlace Plane $OUT",
     Kind::Whole},
    {"ProgressiveNoSubsampling",
     "convert -seed 7 -size 333x211 plasma:fractal -sampling-factor 1x1 -interlace Plane $OUT",
     Kind::Whole},
};

class JpegEntropyMadeTest : public testing::TestWithParam<Made> {};

TEST_P(JpegEntropyMadeTest, DecodesToTheEndMarker) {
  test::ScratchFolder folder;
  const std::string jpeg = MakeJpeg(folder, GetParam().command);
  ASSERT_FALSE(jpeg.empty());
  const StructureVerdict verdict = CheckOnce(jpeg);
  EXPECT_EQ(verdict.kind, GetParam().kind);
  if (GetParam().kind == Kind::Whole) {
    EXPECT_EQ(verdict.end, jpeg.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, JpegEntropyMadeTest, testing::ValuesIn(kMade),
                         [](const auto& row) { return std::string(row.param.name); });

// A photo cut in two at a cluster boundary of its entropy-coded data, the
// gap filled with other bytes: another picture's entropy-coded data to its
// end marker, which a walk of the markers takes for the photo's own, or
// random bytes.
enum class Photo { Plain, Restarts, StandardTables, Progressive };
enum class Gap {
  OtherTables,
  // Coded as a camera codes every photo: the other's data decodes with the
  // photo's tables, in step with its blocks, up to its end marker.
  SameTables,
  Random,
};

struct Fragmented {
  const char* name;
  Photo photo;
  Gap gap;
  int cluster = 4;  // the cut's, counted from the one the scan starts in
  // Cut in a progressive refinement, where nearly any bits decode: told only
  // at the scan's end.
  bool refinement = false;
};

void PrintTo(const Fragmented& row, std::ostream* out) { *out << row.name; }

const Fragmented kFragmented[] = {
    {"AnotherPicture", Photo::Plain, Gap::OtherTables},
    {"RandomBytes", Photo::Plain, Gap::Random},
    {"AnotherPictureWithRestarts", Photo::Restarts, Gap::OtherTables},
    {"RandomBytesWithRestarts", Photo::Restarts, Gap::Random},
    {"AnotherPhotoOfTheSameCamera", Photo::StandardTables, Gap::SameTables},
    // Here the other photo's data falls in step and decodes for 20 KiB.
    {"AnotherPhotoOfTheSameCameraInStep", Photo::StandardTables, Gap::SameTables, 31},
    // Cut in an early scan and in a late one, where refining a coefficient
    // depends on what the scans before made of it.
    {"ProgressiveAndAnotherPicture", Photo::Progressive, Gap::OtherTables},
    {"ProgressiveAndRandomBytes", Photo::Progressive, Gap::Random},
    {"ProgressiveCutInARefinement", Photo::Progressive, Gap::OtherTables, 44, true},
};

class JpegEntropyFragmentTest : public testing::TestWithParam<Fragmented> {
 protected:
  void SetUp() override {
    const std::string plasma = "convert -seed 3 -size 640x480 plasma:fractal ";
    const std::string standard = " -quality 95 -define jpeg:optimize-coding=false $OUT";
    std::string photo = plasma + "-quality 95 $OUT";
    if (GetParam().photo == Photo::StandardTables) photo = plasma + standard;
    if (GetParam().photo == Photo::Progressive)
      photo = plasma + "-quality 95 -interlace Plane $OUT";
    if (GetParam().photo == Photo::Restarts) {
      // ffmpeg writes restart markers; recode the same picture with it.
      const std::string png = MakeJpeg(folder_, plasma + "png:$OUT");
      ASSERT_FALSE(png.empty());
      test::WriteFileBytes(folder_ / "photo.png", png);
      photo = "ffmpeg -nostdin -i " + test::Quote((folder_ / "photo.png").string()) +
              " -q:v 1 -threads 4 -slices 30 -thread_type slice -f mjpeg $OUT";
    }
    photo_ = MakeJpeg(folder_, photo);
    ASSERT_GT(photo_.size(), 64 * 1024u);
    const std::uint64_t data = ScanDataStart(photo_);
    cut_ = (data / kCluster + GetParam().cluster) * kCluster;
    ASSERT_LT(cut_ + 4 * kCluster, photo_.size());
    std::string gap = RandomBytes(64 * 1024, 99);
    if (GetParam().gap != Gap::Random) {
      const std::string other = MakeJpeg(
          folder_,
          GetParam().gap == Gap::SameTables
              ? "convert -seed 4 -size 640x480 plasma:fractal" + standard
              : "ffmpeg -nostdin -f lavfi -i mandelbrot=size=640x480 -frames 1 -q:v 1 $OUT");
      ASSERT_FALSE(other.empty());
      gap = other.substr((ScanDataStart(other) / kCluster + 2) * kCluster);
    }
    joined_ = photo_.substr(0, cut_) + gap;
  }

  test::ScratchFolder folder_;
  std::string photo_, joined_;
  std::uint64_t cut_ = 0;
};

TEST_P(JpegEntropyFragmentTest, BreaksAroundTheCutAndResumesOverTheRightContinuation) {
  const bool foreignData = GetParam().gap != Gap::Random;
  const bool inStep = GetParam().gap == Gap::SameTables;
  if (foreignData) {
    // What the entropy check is for: the markers chain to the other picture's end.
    Find joined(joined_);
    EXPECT_TRUE(JpegEnd(joined.Bytes()).Validated());
  }
  auto check = MakeJpegStructureCheck();
  Find joined(joined_);
  const StructureVerdict broken = check->Check(joined.Bytes());
  ASSERT_EQ(broken.kind, Kind::Broken);
  EXPECT_LE(broken.good, cut_);
  EXPECT_GE(broken.bad, cut_);
  // Data in step with the photo's blocks is told only where it ends.
  if (!inStep && !GetParam().refinement) {
    EXPECT_LE(broken.bad - broken.good, 2 * kJpegTrustMargin + kCluster);
  }

  // Over a wrong continuation it breaks again soon; over the right one it
  // holds for a short distance, then to the photo's end.
  const std::uint64_t until = cut_ + 2 * kCluster;
  if (!inStep) {
    const StructureVerdict wrong = check->Resume(joined.Bytes(), cut_, until);
    EXPECT_EQ(wrong.kind, Kind::Broken);
    EXPECT_LT(wrong.good, until);
    EXPECT_EQ(wrong.bad, broken.bad);
  }
  Find photo(photo_);
  const StructureVerdict held = check->Resume(photo.Bytes(), cut_, until);
  EXPECT_EQ(held.kind, Kind::Broken);
  EXPECT_GE(held.good, until);
  const StructureVerdict whole = check->Resume(photo.Bytes(), cut_, UINT64_MAX);
  EXPECT_EQ(whole.kind, Kind::Whole);
  EXPECT_EQ(whole.end, photo_.size());
  // A later break resumes over the bytes the last call held.
  const std::uint64_t later = cut_ + 3 * kCluster;
  const StructureVerdict again = check->Resume(photo.Bytes(), later, UINT64_MAX);
  EXPECT_EQ(again.kind, Kind::Whole);
  EXPECT_EQ(again.end, photo_.size());
}

INSTANTIATE_TEST_SUITE_P(Gaps, JpegEntropyFragmentTest, testing::ValuesIn(kFragmented),
                         [](const auto& row) { return std::string(row.param.name); });

// A grey picture's scan three times over, as the three components of a
// frame coded one scan each, its Huffman tables given again between the
// first two scans: a sequential file of several scans.
std::string ThreeScans(const std::string& grey) {
  const auto byte = [&](std::uint64_t i) { return static_cast<std::uint8_t>(grey[i]); };
  std::string tables, sof, sos;
  std::uint64_t at = 2;
  while (at + 4 <= grey.size()) {
    const std::uint64_t length = byte(at + 2) << 8 | byte(at + 3);
    const std::string segment = grey.substr(at, 2 + length);
    if (byte(at + 1) == 0xDB || byte(at + 1) == 0xC4) tables += segment;
    if (byte(at + 1) == 0xC0) sof = segment;
    at += 2 + length;
    if (segment[1] == '\xDA') {
      sos = segment;
      break;
    }
  }
  const std::string data = grey.substr(at, grey.size() - 2 - at);
  // SOF0: length 17, precision, height, width, 3 components of 1x1 on table 0.
  std::string frame = "\xFF\xC0" + std::string("\x00\x11", 2) + sof.substr(4, 5) + '\x03';
  for (char id = 1; id <= 3; ++id) frame += std::string{id, '\x11', '\x00'};
  std::string jpeg = "\xFF\xD8" + tables + frame;
  for (char id = 1; id <= 3; ++id) {
    if (id == 2) jpeg += tables;
    // SOS: length 8, one component with the grey scan's tables, 0 to 63.
    jpeg +=
        "\xFF\xDA" + std::string("\x00\x08\x01", 3) + id + sos[6] + std::string("\x00\x3F\x00", 3);
    jpeg += data;
  }
  return jpeg + "\xFF\xD9";
}

TEST(JpegEntropyTest, AFileOfSeveralScansDecodesEachAndResumesInTheSecond) {
  test::ScratchFolder folder;
  const std::string grey = MakeJpeg(
      folder, "convert -seed 5 -size 320x240 plasma:fractal -colorspace Gray -quality 95 $OUT");
  ASSERT_FALSE(grey.empty());
  const std::string jpeg = ThreeScans(grey);
  auto check = MakeJpegStructureCheck();
  Find whole(jpeg);
  const StructureVerdict verdict = check->Check(whole.Bytes());
  EXPECT_EQ(verdict.kind, Kind::Whole);
  EXPECT_EQ(verdict.end, jpeg.size());

  // Cut in the second scan, random bytes after it.
  const std::uint64_t second = jpeg.find("\xFF\xDA\x00\x08\x01\x02");
  ASSERT_NE(second, std::string::npos);
  const std::uint64_t cut = (second / kCluster + 2) * kCluster;
  ASSERT_LT(cut, jpeg.size() / 3 * 2);
  Find joined(jpeg.substr(0, cut) + RandomBytes(64 * 1024, 17));
  const StructureVerdict broken = check->Check(joined.Bytes());
  ASSERT_EQ(broken.kind, Kind::Broken);
  EXPECT_LE(broken.good, cut);
  EXPECT_GE(broken.bad, cut);
  const StructureVerdict resumed = check->Resume(whole.Bytes(), cut, UINT64_MAX);
  EXPECT_EQ(resumed.kind, Kind::Whole);
  EXPECT_EQ(resumed.end, jpeg.size());
}

TEST(JpegEntropyTest, ARestartMarkerOutOfSequenceBreaksThere) {
  test::ScratchFolder folder;
  std::string jpeg = MakeJpeg(
      folder,
      "ffmpeg -nostdin -f lavfi -i testsrc2=size=333x211 -frames 1 -q:v 2 -threads 4 -slices 14 "
      "-thread_type slice $OUT");
  ASSERT_FALSE(jpeg.empty());
  std::uint64_t third = 0;
  int seen = 0;
  for (std::uint64_t i = ScanDataStart(jpeg); i + 1 < jpeg.size() && seen < 3; ++i) {
    if (jpeg[i] == '\xFF' && jpeg[i + 1] == static_cast<char>(0xD0 + seen)) {
      third = i;
      ++seen;
    }
  }
  ASSERT_EQ(seen, 3);
  jpeg[third + 1] = '\xD5';
  const StructureVerdict verdict = CheckOnce(jpeg);
  EXPECT_EQ(verdict.kind, Kind::Broken);
  EXPECT_EQ(verdict.bad, third + 1);
  EXPECT_LE(verdict.good, third);
}

// A header that declares the largest picture, then bytes that decode for a
// while: the work is bounded by the bytes, whatever the size says.
TEST(JpegEntropyTest, AHugeDeclaredPictureCostsOnlyItsBytes) {
  test::ScratchFolder folder;
  const std::string small = MakeJpeg(
      folder, "ffmpeg -nostdin -f lavfi -i testsrc2=size=64x64 -frames 1 -pix_fmt gray $OUT");
  ASSERT_FALSE(small.empty());
  std::string huge = small.substr(0, small.size() - 2);  // no end marker
  const std::size_t frame = huge.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  huge.replace(frame + 5, 4, "\xFF\xFF\xFF\xFF");
  for (const std::string& tail : {std::string(), RandomBytes(256 * 1024, 5)}) {
    const StructureVerdict verdict = CheckOnce(huge + tail);
    EXPECT_EQ(verdict.kind, Kind::Broken);
    EXPECT_LE(verdict.bad, huge.size() + tail.size());
  }
}

// A progressive picture of one flat colour, its last scan (refining every
// block's band by its last bit, in runs of ends of band) given 50 times over:
// each pass of a million blocks takes a few bytes. Real photos pass a few
// blocks a byte; a header of such scans would cost seconds a find.
TEST(JpegEntropyTest, ScansThatPassFarMoreBlocksThanTheirBytesHoldAreNotDecoded) {
  test::ScratchFolder folder;
  const std::string flat =
      MakeJpeg(folder, "convert -size 8000x8000 xc:gray50 -interlace Plane $OUT");
  ASSERT_FALSE(flat.empty());
  EXPECT_EQ(CheckOnce(flat).kind, Kind::Whole);
  const std::size_t last = flat.rfind("\xFF\xDA");
  ASSERT_NE(last, std::string::npos);
  const std::string scan = flat.substr(last, flat.size() - 2 - last);
  std::string hostile = flat.substr(0, flat.size() - 2);
  for (int i = 0; i < 50; ++i) hostile += scan;
  EXPECT_EQ(CheckOnce(hostile + "\xFF\xD9").kind, Kind::Unknown);
}

}  // namespace
}  // namespace brindlewick
