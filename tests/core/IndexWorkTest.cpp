// The file-system index is bounded by the work it does without listing a
// new file, never by the time a slow reader takes; and the local time zone is
// read once, the times it gives unchanged.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "filesystem/FileSystemIndexer.h"
#include "platform/LocalTimeZone.h"
#include "support/FakeVolume.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using test::Quote;

bool Shell(const std::string& command) {
  return std::system(
             ("export TZ=UTC MTOOLS_SKIP_CHECK=1; " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// An empty FAT32 image of 64 MiB with 512-byte clusters; "" or why not.
std::string MakeFat(const fs::path& image) {
  if (!Shell("command -v mkfs.fat && command -v mcopy")) return "mkfs.fat or mtools is missing";
  fs::remove(image);
  return Shell("mkfs.fat -C -F 32 -s 1 " + Quote(image.string()) + " 65536") ? ""
                                                                             : "mkfs.fat failed";
}

FileSystemIndex IndexOf(const fs::path& image, const IndexControl& control = {}) {
  const auto bytes = test::ReadFileBytes(image);
  test::FakeVolumeSource source;
  auto disk = source.AddDisk('A', bytes.size());
  disk->bytes = bytes;
  OpenResult opened = source.Open('A');
  if (!opened.volume) return {};
  return IndexFileSystems(*opened.volume, bytes.size(), control);
}

// Folders D/X/X/...: each holds the folders X and Y, and Y's entry is then
// given X's cluster, so every folder below is listed in twice as many places
// as the one above: 2^24 paths to the one file at the bottom.
TEST(IndexWorkTest, FoldersListedInManyPlacesAreStoppedWithWhatWasListed) {
  test::ScratchFolder folder;
  const fs::path image = folder / "card.img";
  if (const std::string why = MakeFat(image); !why.empty()) GTEST_SKIP() << why;
  std::string path = "::/D";
  std::string folders = Quote(path);
  for (int depth = 0; depth < 24; ++depth) {
    folders += " " + Quote(path + "/Y");
    path += "/X";
    folders += " " + Quote(path);
  }
  test::WriteFileBytes(folder / "F.JPG", std::string(3000, 'j'));
  ASSERT_TRUE(Shell("mmd -i " + Quote(image.string()) + " " + folders + " && mcopy -i " +
                    Quote(image.string()) + " " + Quote((folder / "F.JPG").string()) + " " +
                    Quote(path + "/F.JPG")));
  auto bytes = test::ReadFileBytes(image);
  int joined = 0;
  for (std::size_t sector = 0; sector + 512 <= bytes.size(); sector += 512) {
    std::map<char, std::uint8_t*> entries;
    for (std::size_t at = sector; at < sector + 512; at += 32) {
      const char* name = reinterpret_cast<const char*>(&bytes[at]);
      if (bytes[at + 11] == 0x10 && (name[0] == 'X' || name[0] == 'Y') &&
          std::memcmp(name + 1, "          ", 10) == 0)
        entries[name[0]] = &bytes[at];
    }
    if (entries.size() != 2) continue;
    for (const int field : {20, 21, 26, 27}) entries['Y'][field] = entries['X'][field];
    ++joined;
  }
  ASSERT_EQ(joined, 24);
  test::WriteFileBytes(image, std::string(bytes.begin(), bytes.end()));

  const FileSystemIndex index = IndexOf(image);
  EXPECT_EQ(index.cut, IndexCut::GoingRound);
  EXPECT_TRUE(index.cutShort);
  ASSERT_GE(index.files.Count(), 1u);  // the file, as often as it was met before the end
  EXPECT_EQ(index.files.Original(0).path.substr(index.files.Original(0).path.size() - 5), "F.JPG");
  EXPECT_EQ(DescribeIndexCut(index.cut), "its folders went round without new files (damaged)");
}

// Thousands of files read through a reader of 40 MB/s: the index takes what
// a reader of that speed takes, and lists every file.
TEST(IndexWorkTest, AnHonestLargeIndexOnASlowReaderIsListedWhole) {
  test::ScratchFolder folder;
  const fs::path image = folder / "card.img";
  if (const std::string why = MakeFat(image); !why.empty()) GTEST_SKIP() << why;
  // Short names, as cameras write them (and mtools gives long ones slowly).
  constexpr int kFolders = 4, kFiles = 1000;
  for (int f = 0; f < kFolders; ++f) {
    const fs::path dir = folder / "DCIM" / ("10" + std::to_string(f) + "CANON");
    fs::create_directories(dir);
    for (int i = 0; i < kFiles; ++i)
      test::WriteFileBytes(dir / ("IMG_" + std::to_string(1000 + i) + ".JPG"),
                           std::to_string(f * kFiles + i) + std::string(600, 'p'));
  }
  ASSERT_TRUE(Shell("mcopy -s -i " + Quote(image.string()) + " " +
                    Quote((folder / "DCIM").string()) + " ::/"));

  const auto bytes = test::ReadFileBytes(image);
  test::FakeVolumeSource source;
  auto disk = source.AddDisk('A', bytes.size());
  disk->bytes = bytes;
  test::FakeClock clock;
  disk->clock = &clock;
  disk->bytesPerSecond = 40e6;
  OpenResult opened = source.Open('A');
  ASSERT_TRUE(opened.volume);
  const FileSystemIndex index = IndexFileSystems(*opened.volume, bytes.size(), {});
  EXPECT_FALSE(index.cutShort) << DescribeIndexCut(index.cut);
  EXPECT_EQ(index.files.Count(), std::size_t{kFolders} * kFiles);
}

// Runs check in a child process with a mount namespace of its own, whose
// /etc/localtime is Berlin's zone: 0 when it holds, 77 when it cannot be
// made here.
int InBerlin(const std::function<bool()>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    const char* zone = "/usr/share/zoneinfo/Europe/Berlin";
    if (::access(zone, R_OK) != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(zone, "/etc/localtime", nullptr, MS_BIND, nullptr) != 0)
      ::_exit(77);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The times of a FAT card are local times: with TZ unset, pinned, or naming
// the zone, each file's time is the same.
TEST(IndexWorkTest, TimesAreTheSameWithTheTimeZonePinned) {
  test::ScratchFolder folder;
  const fs::path image = folder / "card.img";
  if (const std::string why = MakeFat(image); !why.empty()) GTEST_SKIP() << why;
  test::WriteFileBytes(folder / "A.JPG", std::string(3000, 'a'));
  // 2021-06-01 10:20:30 on the camera's clock: 08:20:30 UTC in Berlin's summer.
  ASSERT_TRUE(Shell("touch -m -d '2021-06-01 10:20:30' " + Quote((folder / "A.JPG").string()) +
                    " && mcopy -m -i " + Quote(image.string()) + " " +
                    Quote((folder / "A.JPG").string()) + " ::/A.JPG"));
  const int result = InBerlin([&] {
    ::unsetenv("TZ");
    const FileSystemIndex unset = IndexOf(image);
    PinLocalTimeZone();
    const FileSystemIndex pinned = IndexOf(image);
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    const FileSystemIndex named = IndexOf(image);
    const auto time = [](const FileSystemIndex& index) {
      return index.files.Count() == 1 ? index.files.Original(0).modified : std::nullopt;
    };
    std::fprintf(stderr, "unset %lld, pinned %lld, named %lld\n",
                 static_cast<long long>(time(unset).value_or(-1)),
                 static_cast<long long>(time(pinned).value_or(-1)),
                 static_cast<long long>(time(named).value_or(-1)));
    return time(unset) == std::optional<std::int64_t>(1622535630) && time(pinned) == time(unset) &&
           time(named) == time(unset);
  });
  if (result == 77) GTEST_SKIP() << "no mount namespace or no zone files here";
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace brindlewick
