// brindlewick-carve on a card with a real bad sector: an image served through
// FUSE that fails reads of one sector with EIO. Through the page cache the
// whole page around it fails; only the bad sector may be lost.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <numeric>
#include <thread>
#include <vector>

#include "imaging/RescueMap.h"
#include "support/BadSectorMount.h"
#include "support/CardImages.h"
#include "support/FileSamples.h"
#include "support/LoopMount.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The file system that fails the sectors, as the tests here serve it.
class BadSectorMount : public test::BadSectorMount {
 public:
  BadSectorMount(const fs::path& image, const fs::path& mount,
                 const std::vector<std::uint64_t>& sectors,
                 const std::vector<std::string>& options = {}, const fs::path& log = {})
      : test::BadSectorMount(BAD_SECTOR_FS, image, mount, sectors, options, log) {}
};

std::string RunCarve(const std::string& arguments, int* exitCode) {
  std::string output;
  FILE* pipe = popen((std::string(CARVE_BINARY) + " " + arguments + " 2>&1").c_str(), "r");
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

TEST(BadSectorTest, OnlyTheBadSectorIsLostToTheScanAndToACopy) {
  if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "needs root and /dev/fuse to serve a file with a bad sector";
  }
  test::ScratchFolder folder;
  const fs::path image = folder / "card.img";
  for (std::uint64_t sector = 0; sector < 256; ++sector) {
    test::WriteAt(image, sector * 512, std::string(512, static_cast<char>('a' + sector % 26)));
  }
  test::WriteAt(image, 101 * 512, test::SampleBmp(1024));  // right after the bad sector
  test::WriteAt(image, 96 * 512, test::SampleBmp(1024));   // its copy reaches across it
  BadSectorMount mount(image, folder / "mnt", {100});
  if (!mount.Mounted()) GTEST_SKIP() << "FUSE does not mount here";

  int code = -1;
  const std::string output =
      RunCarve("--standard --types BMP --size 4 --recover '" + (folder / "out").string() + "' '" +
                   mount.Disk().string() + "'",
               &code);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("FoundFileBMP1.BMP\tBMP\t96"), std::string::npos) << output;
  EXPECT_NE(output.find("FoundFileBMP2.BMP\tBMP\t101"), std::string::npos) << output;
  EXPECT_NE(output.find("Unreadable sectors skipped: 1\n"), std::string::npos) << output;

  // The copy of the find across the bad sector: zeros there, and only there.
  const auto copy = test::ReadFileBytes(folder / "out" / "FoundFileBMP1.BMP");
  const auto card = test::ReadFileBytes(image);
  ASSERT_EQ(copy.size(), 4096u);
  std::vector<std::uint8_t> expected(card.begin() + 96 * 512, card.begin() + 104 * 512);
  std::fill(expected.begin() + 4 * 512, expected.begin() + 5 * 512, 0);
  EXPECT_EQ(copy, expected);
  EXPECT_NE(output.find("1 unreadable sectors were written as zeros"), std::string::npos) << output;
}

bool CanMount() { return geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0; }

// Where each find of the card starts: sectors that open with a JPEG's marks.
std::vector<std::uint64_t> JpegStarts(const fs::path& image) {
  const auto card = test::ReadFileBytes(image);
  std::vector<std::uint64_t> starts;
  for (std::size_t at = 0; at + 3 <= card.size(); at += 512) {
    if (card[at] == 0xFF && card[at + 1] == 0xD8 && card[at + 2] == 0xFF)
      starts.push_back(at / 512);
  }
  return starts;
}

// A search with the deep check and a recovery of everything, over a card
// whose file system and files have bad sectors: the file-system index, the
// scan, the walks and the copies together read each bad sector twice at
// most, once by a read that fails and once alone. The file system serves
// the tool's own reads as they are, without the kernel's read-ahead.
TEST(BadSectorTest, ASearchAndRecoveryReadEachBadSectorTwiceAtMost) {
  if (!CanMount()) GTEST_SKIP() << "needs root and /dev/fuse to serve a file with bad sectors";
  test::ScratchFolder folder;
  const fs::path image = folder / "card.img";
  const std::string why =
      test::MakeCard(image, {},
                     {{"DCIM/IMG_0001.JPG", test::SampleJpeg(30000), 1622542830, false},
                      {"DCIM/IMG_0002.JPG", test::SampleJpeg(20000), 1622542830, true},
                      {"DCIM/IMG_0003.JPG", test::SampleJpeg(40000), 1622542830, false}});
  if (!why.empty()) GTEST_SKIP() << why;
  const std::vector<std::uint64_t> starts = JpegStarts(image);
  ASSERT_EQ(starts.size(), 3u);
  // In the first FAT; in each file, two of them in one page of the third; free space.
  const std::vector<std::uint64_t> bad = {
      33, starts[0] + 5, starts[1] + 20, starts[2] + 9, starts[2] + 10, 70000};
  const fs::path counts = folder / "counts";
  BadSectorMount mount(image, folder / "mnt", bad, {"--direct-io", "--counts", counts.string()});
  if (!mount.Mounted()) GTEST_SKIP() << "FUSE does not mount here";

  int code = -1;
  const std::string output = RunCarve("--deep --types JPG --recover '" + (folder / "out").string() +
                                          "' '" + mount.Disk().string() + "'",
                                      &code);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("Unreadable sectors skipped: 6\n"), std::string::npos) << output;
  EXPECT_NE(output.find("File system: fat32, 3 files listed"), std::string::npos) << output;
  EXPECT_NE(output.find("Recovered 3 files"), std::string::npos) << output;

  std::ifstream read(counts);
  std::uint64_t sector = 0;
  int reads = 0;
  std::size_t listed = 0;
  while (read >> sector >> reads) {
    ++listed;
    EXPECT_GE(reads, 1) << "sector " << sector;
    EXPECT_LE(reads, 2) << "sector " << sector;
  }
  EXPECT_EQ(listed, bad.size());
}

// The file system behind an image dies in the middle of a scan, its server
// killed or its card dead in the reader: the scan ends there and says so,
// and the tool fails, without going on to count every sector after it
// unreadable.
TEST(BadSectorTest, ASourceThatDiesMidScanEndsTheScanWhereItWentAway) {
  if (!CanMount()) GTEST_SKIP() << "needs root and /dev/fuse to serve a file that dies";
  for (const char* death : {"--die-at", "--fail-all-from"}) {
    SCOPED_TRACE(death);
    test::ScratchFolder folder;
    const fs::path image = folder / "card.img";
    test::WriteAt(image, 10 * 512, test::SampleBmp(1024));
    test::WriteAt(image, 30000 * 512, test::SampleBmp(1024));
    test::WriteAt(image, (std::uint64_t{256} << 20) - 1, "\0"s);
    BadSectorMount mount(image, folder / "mnt", {}, {"--direct-io", death, "20000"});
    if (!mount.Mounted()) GTEST_SKIP() << "FUSE does not mount here";

    int code = -1;
    const std::string output = RunCarve("--types BMP '" + mount.Disk().string() + "'", &code);
    EXPECT_EQ(code, 1) << output;
    EXPECT_NE(output.find("FoundFileBMP1.BMP\tBMP\t10\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("BMP\t30000"), std::string::npos) << output;
    EXPECT_NE(output.find("brindlewick-carve: " + mount.Disk().string() +
                          " went away at sector 20000 of 524288 (removed or disconnected); "
                          "what was found before it is listed\n"),
              std::string::npos)
        << output;
  }
}

// A card none of whose sectors reads (a reader that lost its card, a dead
// card) is an error, not an empty card.
TEST(BadSectorTest, ACardWhoseEverySectorFailsIsAnErrorNotAnEmptyCard) {
  if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "needs root and /dev/fuse to serve a file with bad sectors";
  }
  test::ScratchFolder folder;
  const fs::path image = folder / "card.img";
  test::WriteAt(image, 10 * 512, test::SampleBmp(1024));
  test::WriteAt(image, 64 * 512 - 1, "\0"s);
  std::vector<std::uint64_t> every(64);
  std::iota(every.begin(), every.end(), 0);
  BadSectorMount mount(image, folder / "mnt", every);
  if (!mount.Mounted()) GTEST_SKIP() << "FUSE does not mount here";

  int code = -1;
  const std::string output = RunCarve("'" + mount.Disk().string() + "'", &code);
  EXPECT_EQ(code, 1) << output;
  // A file, not a device: no cable or card reader to check.
  EXPECT_EQ(output, "brindlewick-carve: no sector of " + mount.Disk().string() +
                        " could be read: all 64 sectors failed\n");
}

// How many reads of the file system took in each sector, from its --log.
std::map<std::uint64_t, int> SectorReads(const fs::path& log) {
  std::map<std::uint64_t, int> reads;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    unsigned long long offset = 0, length = 0;
    if (std::sscanf(line.c_str(), "read %llu +%llu", &offset, &length) != 2) continue;
    for (std::uint64_t s = offset / 512; s * 512 < offset + length; ++s) ++reads[s];
  }
  return reads;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An image of a card with bad sectors: the card's bytes, zeros for the bad
// sectors, which its map lists for ddrescuelog too; each sector of a MiB
// without a bad one is read once, a bad one twice at most. Run again with
// its map, the copy is whole already and reads no bad sector again.
TEST(BadSectorTest, AnImageOfTheCardHoldsZerosForItsBadSectorsOnly) {
  if (!CanMount()) GTEST_SKIP() << "needs root and /dev/fuse to serve a file with bad sectors";
  test::ScratchFolder folder;
  const fs::path card = folder / "card.img";
  std::string bytes(6 << 20, '\0');
  for (std::size_t at = 0; at < bytes.size(); ++at)
    bytes[at] = static_cast<char>(at / 512 % 200 + 1);
  test::WriteFileBytes(card, bytes);
  const std::vector<std::uint64_t> bad = {100, 2500, 2501, 2502, 5000, 12000};
  const fs::path counts = folder / "counts", log = folder / "log";
  BadSectorMount mount(card, folder / "mnt", bad,
                       {"--direct-io", "--log", "--counts", counts.string()}, log);
  if (!mount.Mounted()) GTEST_SKIP() << "FUSE does not mount here";

  const fs::path image = folder / "out" / "copy.img";
  fs::create_directories(image.parent_path());
  int code = -1;
  std::string output =
      RunCarve("--image-to '" + image.string() + "' '" + mount.Disk().string() + "'", &code);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("6 bad sectors left as zeros; map: " + image.string() + ".map"),
            std::string::npos)
      << output;
  std::string expected = bytes;
  for (const std::uint64_t s : bad) std::fill_n(expected.begin() + s * 512, 512, '\0');
  const auto copy = test::ReadFileBytes(image);
  EXPECT_TRUE(std::string(copy.begin(), copy.end()) == expected);

  const std::map<std::uint64_t, int> reads = SectorReads(log);
  for (std::uint64_t s = 0; s < bytes.size() / 512; ++s) {
    const bool isBad = std::find(bad.begin(), bad.end(), s) != bad.end();
    bool blockHoldsBad = false;
    for (const std::uint64_t b : bad) blockHoldsBad = blockHoldsBad || b / 2048 == s / 2048;
    const auto at = reads.find(s);
    const int n = at == reads.end() ? 0 : at->second;
    if (isBad) {
      EXPECT_LE(n, 2) << "bad sector " << s;
    } else if (!blockHoldsBad) {
      EXPECT_EQ(n, 1) << "sector " << s;
    } else {
      EXPECT_GE(n, 1) << "sector " << s;
    }
  }

  std::string listed;
  if (test::RunCommand("ddrescuelog --version") == 0) {
    EXPECT_EQ(test::RunCommand("ddrescuelog -b 512 --list-blocks=- '" + image.string() + ".map'",
                               &listed),
              0);
    EXPECT_EQ(listed, "100\n2500\n2501\n2502\n5000\n12000\n");
  }

  const std::string countsBefore = ReadText(counts);
  output = RunCarve("--image-to '" + image.string() + "' '" + mount.Disk().string() + "'", &code);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find(image.string() + " holds the whole copy already; 6 bad sectors"),
            std::string::npos)
      << output;
  EXPECT_EQ(ReadText(counts), countsBefore);
}

// A card that dies during the copy: the copy ends where it went away and
// says so, and its map leaves the rest to be read, not taken for bad.
TEST(BadSectorTest, AnImageOfACardThatDiesLeavesTheRestToRead) {
  if (!CanMount()) GTEST_SKIP() << "needs root and /dev/fuse to serve a file that dies";
  test::ScratchFolder folder;
  const fs::path card = folder / "card.img";
  test::WriteAt(card, (std::uint64_t{16} << 20) - 1, "\x01"s);
  BadSectorMount mount(card, folder / "mnt", {}, {"--direct-io", "--fail-all-from", "20000"});
  if (!mount.Mounted()) GTEST_SKIP() << "FUSE does not mount here";

  const fs::path image = folder / "copy.img";
  int code = -1;
  const std::string output =
      RunCarve("--image-to '" + image.string() + "' '" + mount.Disk().string() + "'", &code);
  EXPECT_EQ(code, 1) << output;
  EXPECT_NE(output.find("stopped answering"), std::string::npos) << output;
  std::string error;
  const auto map = RescueMap::Parse(ReadText(folder / "copy.img.map"), 16 << 20, &error);
  ASSERT_TRUE(map) << error;
  EXPECT_GE(map->BytesWith(AreaStatus::Finished), std::uint64_t{18432} * 512);
  EXPECT_GT(map->BytesToRead(), map->BytesWith(AreaStatus::BadSector));
}

}  // namespace
}  // namespace brindlewick
