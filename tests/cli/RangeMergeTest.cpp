// A search shared out over ranges of a volume, run two at a time by GNU
// parallel and merged, gives what one scan of the whole volume gives: the
// same finds in the same order under the same names, recovered byte for byte.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/FileSamples.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using namespace std::string_literals;

constexpr std::uint64_t kSectors = 12 * 2048;  // 12 MiB
// A PNG that starts in the block of 1 MiB before the one a JPEG it holds starts.
constexpr std::uint64_t kPngAt = 2046;
constexpr std::uint64_t kHiddenAt = 2048;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The exit code of a shell command.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const std::uint32_t crc = test::Crc32(body);
  const auto be32 = [](std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
}

// A PNG whose private chunk holds a whole JPEG from its third sector on: a
// start that only the PNG's walk, claiming the chunk, keeps from being a find.
std::string PngHoldingAJpeg() {
  const std::string png = test::SamplePng(20000);
  const std::size_t afterHeader = 8 + 25;  // signature, IHDR
  const std::size_t dataAt = afterHeader + 8;
  std::string data(2 * 512 - dataAt, '\x55');
  data += test::SampleJpeg(3000) + std::string(700, '\x55');
  return png.substr(0, afterHeader) + Chunk("prVt", data) + png.substr(afterHeader);
}

struct RangeMergeTest : ::testing::Test {
  RangeMergeTest() {
    const std::map<std::uint64_t, std::string> files = {
        {100, test::SampleJpeg(40000, true)},
        {kPngAt, PngHoldingAJpeg()},
        {2200, test::SampleAvi()},
        {5000, test::SampleMp3(200, true)},
        {7000, test::SampleQuickTime()},
        {9000, test::SampleJpeg(300000)},
        {12000, test::SampleBmp(50000)},
        {15000, test::SampleGif()},
        {20000, test::SampleWav()},
        {23000, test::SampleJpeg(5000)},
    };
    for (const auto& [sector, bytes] : files) test::WriteAt(image, sector * 512, bytes);
    test::WriteAt(image, kSectors * 512 - 1, "\0"s);
  }

  // Runs the tool; its listing goes into out, its messages into err.
  int Carve(const std::string& arguments, const fs::path& out) const {
    return Shell(std::string(CARVE_BINARY) + " " + arguments + " >" + Quote(out) + " 2>>" +
                 Quote(folder / "err"));
  }

  test::ScratchFolder folder;
  const fs::path image = folder / "card.img";
};

std::map<std::string, std::vector<std::uint8_t>> FilesIn(const fs::path& dir) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename()] = test::ReadFileBytes(entry.path());
  return files;
}

TEST_F(RangeMergeTest, RangesRunInParallelAndMergedGiveOneScansFindsNamesAndBytes) {
  if (Shell("command -v parallel >/dev/null") != 0) GTEST_SKIP() << "GNU parallel is missing";
  // Seven split points: evenly; inside finds (the PNG before the JPEG it
  // holds, the MP3, the large JPEG) and at finds' starts (the JPEG inside the
  // PNG, the AVI, the WAV).
  const std::vector<std::vector<std::uint64_t>> splits = {
      {3072, 6144, 9216, 12288, 15360, 18432, 21504},
      {1, kPngAt + 1, kHiddenAt, 2200, 5100, 9300, 20000},
  };
  for (const std::string mode : {"--standard", "--deep"}) {
    const fs::path whole = folder / (mode + ".whole"s);
    ASSERT_EQ(Carve(mode + " --json --recover " + Quote(whole) + " " + Quote(image),
                    folder / (mode + ".json"s)),
              0)
        << ReadText(folder / "err");
    const std::string listing = ReadText(folder / (mode + ".json"s));
    // Only the deep check keeps the JPEG inside the PNG from being a find.
    EXPECT_EQ(listing.find("\"sector\": " + std::to_string(kHiddenAt) + ",") == std::string::npos,
              mode == "--deep"s)
        << listing;
    ASSERT_GE(std::count(listing.begin(), listing.end(), '\n'), 10) << listing;

    for (std::size_t s = 0; s < splits.size(); ++s) {
      const std::string name = mode.substr(2) + std::to_string(s);
      const fs::path parts = folder / name;
      std::string ranges;
      std::uint64_t first = 0;
      for (const std::uint64_t split : splits[s]) {
        ranges += " " + std::to_string(first) + "-" + std::to_string(split - 1);
        first = split;
      }
      ranges += " " + std::to_string(first) + "-" + std::to_string(kSectors - 1);
      // Each run recovers into its own folder and writes its listing there.
      const std::string part = Quote(parts.string()) + "/part{#}";
      const std::string run = "mkdir -p " + part + " && " + CARVE_BINARY + " " + mode +
                              " --sectors {} " + (mode == "--deep"s ? "--margin 1 " : "") +
                              "--json --recover " + part + " " + Quote(image) + " >" + part +
                              "/listing.json 2>/dev/null";
      ASSERT_EQ(Shell("parallel --will-cite -j2 --halt now,fail=1 " + Quote(run) + " :::" + ranges),
                0)
          << name;
      std::string listings;
      for (int k = 1; k <= 8; ++k)
        listings += " " + Quote((parts / ("part" + std::to_string(k)) / "listing.json").string());
      const fs::path merged = folder / (name + ".merged");
      ASSERT_EQ(Carve("--merge --recover " + Quote(merged) + listings, folder / (name + ".json")),
                0)
          << name << ": " << ReadText(folder / "err");
      EXPECT_EQ(ReadText(folder / (name + ".json")), listing) << name;
      EXPECT_EQ(FilesIn(merged), FilesIn(whole)) << name;
    }
  }
}

// Without a margin a range run cannot know of the PNG that starts before it:
// the JPEG inside comes through. With one it is claimed as in a whole scan.
TEST_F(RangeMergeTest, TheMarginLetsAFindBeforeTheRangeClaimItsSectors) {
  const struct {
    std::string margin;
    bool hiddenFound;
  } cases[] = {{"0", true}, {"1", false}};
  for (const auto& c : cases) {
    const fs::path out = folder / ("margin" + c.margin);
    ASSERT_EQ(Carve("--json --sectors 2048-2100 --margin " + c.margin + " " + Quote(image), out), 0)
        << ReadText(folder / "err");
    const std::string listing = ReadText(out);
    EXPECT_EQ(listing.find("\"sector\": " + std::to_string(kHiddenAt) + ",") != std::string::npos,
              c.hiddenFound)
        << c.margin << ": " << listing << ReadText(folder / "err");
  }
}

// What cannot be one scan's listing is refused, naming the part and line;
// a gathered file never goes over one in the folder.
TEST_F(RangeMergeTest, MergeRefusesWhatIsNoRunsListingAndNeverOverwrites) {
  const fs::path parts = folder / "parts";
  fs::create_directories(parts / "a");
  const auto line = [](int number, int sector, const std::string& more = "") {
    return "{\"name\": \"FoundFileJPG" + std::to_string(number) +
           ".JPG\", \"type\": \"JPG\", \"sector\": " + std::to_string(sector) + more + "}\n";
  };
  test::WriteFileBytes(parts / "plain", "FoundFileJPG1.JPG\tJPG\t10\n");
  test::WriteFileBytes(parts / "renumbered", line(1, 10) + line(3, 20));
  test::WriteFileBytes(parts / "one", line(1, 10) + line(2, 20, ", \"complete\": true"));
  test::WriteFileBytes(parts / "other", line(1, 20, ", \"complete\": false"));
  test::WriteFileBytes(parts / "a" / "listing.json",
                       line(1, 30, ", \"saved\": \"FoundFileJPG1.JPG\", \"already\": false"));
  test::WriteFileBytes(parts / "a" / "FoundFileJPG1.JPG", "the find's bytes");
  const fs::path merged = folder / "merged";
  fs::create_directories(merged);
  test::WriteFileBytes(merged / "FoundFileJPG3.JPG", "a file there before");
  const struct {
    std::string arguments;
    int exitCode;
    std::string said;  // in the messages, or the listing when merged
  } cases[] = {
      {"plain", 1, "plain:1: not a line of a --json listing"},
      {"renumbered", 1, "is not the name of find 2 of a run"},
      {"one other", 1, "list sector 20 differently"},
      {"one a/listing.json", 1, "the parts were recovered: add --recover DIR"},
      {"--recover " + Quote(merged.string()) + " a/listing.json one", 0,
       line(3, 30, ", \"saved\": \"FoundFileJPG3 (1).JPG\", \"already\": false")},
  };
  for (const auto& c : cases) {
    fs::remove(folder / "err");
    const int code =
        Shell("cd " + Quote(parts.string()) + " && " + CARVE_BINARY + " --merge " + c.arguments +
              " >" + Quote(folder / "out") + " 2>" + Quote(folder / "err"));
    EXPECT_EQ(code, c.exitCode) << c.arguments << ReadText(folder / "err");
    const std::string said = ReadText(folder / (c.exitCode == 0 ? "out" : "err"));
    EXPECT_NE(said.find(c.said), std::string::npos) << c.arguments << ": " << said;
  }
  EXPECT_EQ(ReadText(merged / "FoundFileJPG3.JPG"), "a file there before");
  EXPECT_EQ(ReadText(merged / "FoundFileJPG3 (1).JPG"), "the find's bytes");
}

}  // namespace
}  // namespace brindlewick
