#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "carving/FileBytes.h"
#include "carving/FileEnds.h"
#include "carving/FragmentPass.h"
#include "carving/GapSearch.h"
#include "support/AvcMovie.h"
#include "support/FakeVolume.h"
#include "support/FileSamples.h"
#include "support/TestFiles.h"
#include "volume/SectorReader.h"

namespace brindlewick {
namespace {

using namespace std::string_literals;

constexpr std::uint64_t kCluster = 8;  // sectors
constexpr std::uint64_t kClusterBytes = kCluster * 512;
constexpr std::uint64_t kDiskBytes = 4 << 20;
constexpr std::uint64_t kFirstCluster = 16;  // where every test file starts

std::string Random(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string Le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// Chunks of odd sizes, so that their starts fall anywhere in a cluster.
std::string Png() {
  std::string png = "\x89PNG\r\n\x1A\n"s;
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    png += Be32(static_cast<std::uint32_t>(data.size())) + body + Be32(test::Crc32(body));
  };
  chunk("IHDR", Random(13, 1));
  for (int i = 0; i < 40; ++i) chunk("IDAT", Random(997 + i, 100 + i));
  chunk("IEND", "");
  return png;
}

// Hundreds of small chunks: the check keeps a thinned few of their starts.
std::string PngOfSmallChunks() {
  std::string png = "\x89PNG\r\n\x1A\n"s;
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    png += Be32(static_cast<std::uint32_t>(data.size())) + body + Be32(test::Crc32(body));
  };
  chunk("IHDR", Random(13, 1));
  for (int i = 0; i < 600; ++i) chunk("IDAT", Random(61 + i % 7, 1000 + i));
  chunk("IEND", "");
  return png;
}

std::string Mp3() {
  std::string mp3 = "ID3\x03\0\0\0\0\0\x64"s + std::string(100, 't');
  for (int i = 0; i < 100; ++i) mp3 += "\xFF\xFB\x90\x00"s + Random(413, 200 + i);
  return mp3;
}

std::string Avi() {
  std::string movi = "movi"s;
  for (int i = 0; i < 40; ++i) movi += "00dc"s + Le32(1001) + Random(1001, 300 + i) + '\0';
  const std::string hdrl = "hdrl"s + "avih"s + Le32(56) + std::string(56, 'a');
  const std::string body = "AVI "s + "LIST"s + Le32(static_cast<std::uint32_t>(hdrl.size())) +
                           hdrl + "LIST"s + Le32(static_cast<std::uint32_t>(movi.size())) + movi;
  return "RIFF"s + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

std::string Mp4() { return test::SampleAvcMovie(); }
// Slices of several clusters each: a fragment point inside one lies between
// two of their lengths, with another boundary beside it.
std::string Mp4OfLongSlices() {
  test::AvcMovieShape shape;
  shape.slicesOnly = true;
  shape.unitBytes = 6000;
  shape.frames = 24;
  return test::SampleAvcMovie(shape);
}
std::string Mp4MovieBoxFirst() {
  test::AvcMovieShape shape;
  shape.movieBoxFirst = true;
  return test::SampleAvcMovie(shape);
}

// JpegData: a photo's coded data, each FF followed by 00; Text: an XMP block's.
enum class Gap { Zeros, Random, LiveFile, Decoy, JpegData, Text };

std::string GapBytes(Gap gap, std::size_t size, std::uint32_t seed) {
  if (gap == Gap::Zeros) return std::string(size, '\0');
  std::string bytes = Random(size, seed);
  for (std::size_t i = 0; i < size; ++i) {
    if (gap == Gap::Text)
      bytes[i] = static_cast<char>(' ' + static_cast<std::uint8_t>(bytes[i]) % 95);
    if (gap == Gap::JpegData && bytes[i] == '\xFF' && i + 1 < size) bytes[++i] = '\0';
  }
  return bytes;
}

// A progressive photo, made once by ImageMagick (tools/install-deps.sh
// installs it): its DC scans, then bands of coefficients coded first and
// refined a bit at a time, the last scans in 4 KiB clusters 22 to 51.
std::string ProgressiveJpeg() {
  static const std::string made = [] {
    test::ScratchFolder folder;
    const auto path = folder / "photo.jpg";
    const std::string command =
        "convert -seed 3 -size 640x480 plasma:fractal -quality 95 "
        "-interlace Plane " +
        test::Quote(path.string()) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return std::string();
    const auto bytes = test::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }();
  return made;
}


struct Case {
  const char* name;
  const char* type;
  std::string (*make)();
  std::vector<std::uint64_t> splits;  // the clusters of the file where a fragment starts
  std::uint64_t gapClusters;          // before each fragment after the first
  Gap gap;
  int maxPieces = 4;
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

// A card of 8-sector clusters, and the sectors its live files hold.
class GapCard : public testing::Test {
 protected:
  GapCard() : disk_(volumes_.AddDisk('G', kDiskBytes)) { reader_.OpenVolume("G"); }

  void Put(std::uint64_t cluster, const std::string& bytes) {
    std::copy(bytes.begin(), bytes.end(), disk_->bytes.begin() + cluster * kClusterBytes);
  }

  // Lays the file out in its fragments, the gap before each after the first
  // filled as the row says.
  void Lay(const Case& row, const std::string& file) {
    std::uint64_t at = kFirstCluster;
    std::vector<std::uint64_t> bounds = row.splits;
    const std::uint64_t clusters = (file.size() + kClusterBytes - 1) / kClusterBytes;
    bounds.push_back(clusters);
    std::uint64_t from = 0;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
      if (i > 0) {
        const std::string gap =
            GapBytes(row.gap, row.gapClusters * kClusterBytes, static_cast<std::uint32_t>(7 + i));
        Put(at, gap);
        if (row.gap == Gap::LiveFile) taken_.Add(at * kCluster, row.gapClusters * kCluster);
        if (row.gap == Gap::Decoy)  // the next fragment's first cluster, then other bytes
          Put(at, file.substr(from * kClusterBytes, kClusterBytes));
        at += row.gapClusters;
      }
      const std::uint64_t end = std::min<std::uint64_t>(bounds[i] * kClusterBytes, file.size());
      Put(at, file.substr(from * kClusterBytes, end - from * kClusterBytes));
      at += bounds[i] - from;
      from = bounds[i];
    }
    taken_.Seal();
  }

  std::string Read(FileBytes& bytes, const std::vector<SectorRun>& runs, std::uint64_t length) {
    bytes.Restart(runs, length);
    std::string out;
    for (std::uint64_t i = 0; i < length; ++i) {
      const auto byte = bytes.U8(i);
      if (!byte) break;
      out += static_cast<char>(*byte);
    }
    return out;
  }

  test::FakeVolumeSource volumes_;
  std::shared_ptr<test::FakeDisk> disk_;
  SectorReader reader_{volumes_};
  SectorSet taken_;
  const ClusterGeometry geometry_{{{0, kDiskBytes / 512, 0, kCluster, "fat32"}}};
};

class GapSearchTest : public GapCard, public testing::WithParamInterface<Case> {};

TEST_P(GapSearchTest, PiecesTheFileTogetherByteForByte) {
  const Case& row = GetParam();
  const std::string file = row.make();
  ASSERT_FALSE(file.empty());
  Lay(row, file);
  FileBytes bytes(reader_);
  GapSearchLimits limits;
  limits.pieces = row.maxPieces;
  GapSearch search(bytes, geometry_, taken_, kDiskBytes / 512, nullptr, limits);
  const Piecing piecing = search.Search(row.type, kFirstCluster * kCluster, kDiskBytes, 64 << 20);
  ASSERT_EQ(piecing.verdict.kind, StructureVerdict::Kind::Whole) << piecing.verdict.good;
  EXPECT_EQ(piecing.verdict.end, file.size());
  EXPECT_EQ(piecing.runs.size(), row.splits.size() + 1);
  EXPECT_EQ(Read(bytes, piecing.runs, piecing.verdict.end), file);
}

const Case kCases[] = {
    {"PNG in one piece", "PNG", Png, {}, 0, Gap::Zeros},
    {"PNG over zeros", "PNG", Png, {3}, 4, Gap::Zeros},
    {"PNG over other bytes", "PNG", Png, {3}, 4, Gap::Random},
    {"PNG over a live file", "PNG", Png, {2}, 5, Gap::LiveFile},
    {"PNG in three pieces", "PNG", Png, {2, 6}, 3, Gap::Random},
    {"PNG past a continuation that holds a cluster only", "PNG", Png, {4}, 3, Gap::Decoy, 2},
    {"PNG of many chunks in three pieces", "PNG", PngOfSmallChunks, {1, 8}, 2, Gap::Random},
    {"MP3 over zeros", "MP3", Mp3, {4}, 2, Gap::Zeros},
    {"MP3 over a live file", "MP3", Mp3, {5}, 6, Gap::LiveFile},
    {"MP3 in three pieces", "MP3", Mp3, {3, 7}, 2, Gap::Zeros},
    {"MP3 past a continuation that holds a cluster only", "MP3", Mp3, {4}, 3, Gap::Decoy, 2},
    {"AVI over zeros", "AVI", Avi, {3}, 4, Gap::Zeros},
    {"AVI over a live file", "AVI", Avi, {2}, 3, Gap::LiveFile},
    {"AVI in three pieces", "AVI", Avi, {2, 8}, 1, Gap::Random},
    {"AVI past a continuation that holds a cluster only", "AVI", Avi, {5}, 2, Gap::Decoy, 2},
    {"MP4 in one piece", "MOV", Mp4, {}, 0, Gap::Zeros},
    {"MP4 over zeros", "MOV", Mp4, {5}, 4, Gap::Zeros},
    {"MP4 over other bytes", "MOV", Mp4, {4}, 3, Gap::Random},
    {"MP4 over a live file", "MOV", Mp4, {3}, 6, Gap::LiveFile},
    {"MP4 in three pieces", "MOV", Mp4, {3, 9}, 2, Gap::Random},
    {"MP4 in four pieces", "MOV", Mp4, {2, 6, 11}, 1, Gap::LiveFile},
    {"MP4 of long slices over zeros", "MOV", Mp4OfLongSlices, {7}, 2, Gap::Zeros},
    {"MP4 of long slices over a live file", "MOV", Mp4OfLongSlices, {9}, 3, Gap::LiveFile},
    {"MP4 of long slices over a photo's data", "MOV", Mp4OfLongSlices, {7}, 2, Gap::JpegData},
    {"MP4 of long slices over text", "MOV", Mp4OfLongSlices, {11}, 2, Gap::Text},
    {"MP4 of long slices over a photo's data, later",
     "MOV",
     Mp4OfLongSlices,
     {11},
     2,
     Gap::JpegData},
    {"MP4 with its movie box first, over other bytes",
     "MOV",
     Mp4MovieBoxFirst,
     {4},
     3,
     Gap::Random},
    {"MP4 with its movie box first, in three pieces",
     "MOV",
     Mp4MovieBoxFirst,
     {2, 8},
     2,
     Gap::Zeros},
    {"progressive JPEG over other bytes", "JPG", ProgressiveJpeg, {9}, 4, Gap::Random},
    {"progressive JPEG over a live file", "JPG", ProgressiveJpeg, {20}, 3, Gap::LiveFile},
    // Zeros refine coefficients in step up to the scan's end: the first
    // cluster of them tells where the photo broke.
    {"progressive JPEG over zeros in a refinement", "JPG", ProgressiveJpeg, {40}, 6, Gap::Zeros},
    {"progressive JPEG in four pieces", "JPG", ProgressiveJpeg, {6, 24, 44}, 2, Gap::Zeros},
};

INSTANTIATE_TEST_SUITE_P(Files, GapSearchTest, testing::ValuesIn(kCases));

// A file system that places a file's extents where it finds room may put a
// movie's last piece, the one with its movie box, before its first.
TEST_F(GapCard, AMovieWhoseLastPieceLiesBeforeItsFirstIsPiecedTogether) {
  const std::string mp4 = Mp4();
  constexpr std::uint64_t kStart = 60, kTail = 20, kFirstPiece = 5;
  Put(kStart, mp4.substr(0, kFirstPiece * kClusterBytes));
  Put(kTail, mp4.substr(kFirstPiece * kClusterBytes));
  taken_.Seal();
  FileBytes bytes(reader_);
  GapSearch search(bytes, geometry_, taken_, kDiskBytes / 512);
  const Piecing piecing = search.Search("MOV", kStart * kCluster, kDiskBytes, 64 << 20);
  ASSERT_EQ(piecing.verdict.kind, StructureVerdict::Kind::Whole);
  ASSERT_EQ(piecing.runs.size(), 2u);
  EXPECT_EQ(piecing.runs[1].first, kTail * kCluster);
  EXPECT_EQ(Read(bytes, piecing.runs, piecing.verdict.end), mp4);
}

// A deleted file the file system still names, whose chain is gone: its runs
// are the file system's guess (its clusters from the first on, skipping
// those in use). Where the PNG holds over them they stay; where it does
// not, the search's pieces replace them.
TEST_F(GapCard, ADeletedFileKeepsTheFileSystemsRunsWhereTheyHoldAndElseIsPieced) {
  const std::string png = Png();
  const std::uint64_t start = kFirstCluster * kCluster;
  // Three clusters, a live file of two, then the rest: the guess is right.
  Put(kFirstCluster, png.substr(0, 3 * kClusterBytes));
  Put(kFirstCluster + 3, Random(2 * kClusterBytes, 11));
  Put(kFirstCluster + 5, png.substr(3 * kClusterBytes));
  taken_.Add(start + 3 * kCluster, 2 * kCluster);
  // A second PNG laid the same way but for one free cluster more before its
  // rest: the guess (right after the live file) is wrong.
  const std::uint64_t second = kFirstCluster + 40;
  Put(second, png.substr(0, 3 * kClusterBytes));
  Put(second + 3, Random(2 * kClusterBytes, 12));
  Put(second + 5, Random(kClusterBytes, 13));
  Put(second + 6, png.substr(3 * kClusterBytes));
  taken_.Add(second * kCluster + 3 * kCluster, 2 * kCluster);
  taken_.Seal();

  FileBytes bytes(reader_);
  FoundFileRegister found;
  std::vector<WalkedFind> walked;
  for (const std::uint64_t cluster : {kFirstCluster, second}) {
    FoundFile file;
    file.name = "PNG" + std::to_string(cluster);
    file.type = "PNG";
    file.startSector = cluster * kCluster;
    file.original = OriginalFile{"DCIM/A.PNG", png.size(), std::nullopt, true};
    file.runs = {{cluster * kCluster, 3 * kCluster},
                 {(cluster + 5) * kCluster, (png.size() / 512 + 1) - 3 * kCluster}};
    file.length = png.size();
    bytes.Restart(file.startSector, kDiskBytes);
    walked.push_back({found.FoundCount(), FindFileEnd("PNG", bytes)});
    found.AppendFoundFile(file);
  }
  const std::vector<SectorRun> guess = found.Files()[0].runs;

  FragmentPass pass(bytes, geometry_, taken_, kDiskBytes);
  const auto verdicts = pass.Run(found, walked, 64 << 20, {});
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[0].verdict.kind, StructureVerdict::Kind::Whole);
  EXPECT_FALSE(verdicts[0].pieced);
  EXPECT_EQ(found.Files()[0].runs, guess);
  EXPECT_EQ(verdicts[1].verdict.kind, StructureVerdict::Kind::Whole);
  EXPECT_TRUE(verdicts[1].pieced);
  const FoundFile& pieced = found.Files()[1];
  ASSERT_EQ(pieced.runs.size(), 2u);
  EXPECT_EQ(pieced.runs[1].first, (second + 6) * kCluster);
  EXPECT_EQ(pieced.length, png.size());
  EXPECT_EQ(Read(bytes, pieced.runs, pieced.length), png);
}

}  // namespace
}  // namespace brindlewick
