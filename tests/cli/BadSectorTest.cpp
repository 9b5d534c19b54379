// brindlewick-carve on a card with a real bad sector: an image served through
// FUSE that fails reads of one sector with EIO. Through the page cache the
// whole page around it fails; only the bad sector may be lost.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <thread>
#include <vector>

#include "support/CardImages.h"
#include "support/FileSamples.h"
#include "support/TestFiles.h"

extern char** environ;

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Serves image at mount/disk.img with the sectors failing, for the test's
// life; options are those of bad_sector_fs.
class BadSectorMount {
 public:
  BadSectorMount(const fs::path& image, const fs::path& mount,
                 const std::vector<std::uint64_t>& sectors,
                 const std::vector<std::string>& options = {})
      : mount_(mount) {
    fs::create_directories(mount);
    std::vector<std::string> arguments = {BAD_SECTOR_FS};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(image.string());
    arguments.push_back(mount.string());
    for (const std::uint64_t sector : sectors) arguments.push_back(std::to_string(sector));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    for (int i = 0; i < 500 && pid_ > 0 && !fs::exists(Disk()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~BadSectorMount() {
    if (pid_ <= 0) return;
    // Lazily: the file system may have died, as some tests make it.
    std::system(("fusermount3 -u -z '" + mount_.string() + "' 2>/dev/null").c_str());
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  fs::path Disk() const { return mount_ / "disk.img"; }
  bool Mounted() const { return pid_ > 0 && fs::exists(Disk()); }

 private:
  fs::path mount_;
  pid_t pid_ = -1;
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

}  // namespace
}  // namespace brindlewick
