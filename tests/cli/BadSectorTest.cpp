// brindlewick-carve on a card with a real bad sector: an image served through
// FUSE that fails reads of one sector with EIO. Through the page cache the
// whole page around it fails; only the bad sector may be lost.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>
#include <vector>

#include "support/FileSamples.h"
#include "support/TestFiles.h"

extern char** environ;

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Serves image at mount/disk.img with the sector failing, for the test's life.
class BadSectorMount {
 public:
  BadSectorMount(const fs::path& image, const fs::path& mount,
                 const std::vector<std::uint64_t>& sectors)
      : mount_(mount) {
    fs::create_directories(mount);
    std::vector<std::string> arguments = {BAD_SECTOR_FS, image.string(), mount.string()};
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
    std::system(("fusermount3 -u '" + mount_.string() + "' 2>/dev/null").c_str());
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
      RunCarve("--types BMP --size 4 --recover '" + (folder / "out").string() + "' '" +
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
