// The recovery run: where its files land whatever happens to the folder's
// path, names the folder refuses, many finds of one name, and a second run
// into a folder that holds them already. The card and the destinations are
// real file systems on loop devices where a test needs them, and root for them.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "carving/ScanEngine.h"
#include "extraction/RecoveryFolder.h"
#include "extraction/RecoveryRun.h"
#include "filesystem/SafeFileName.h"
#include "platform/DestinationFolder.h"
#include "platform/DriveTable.h"
#include "platform/OutputFile.h"
#include "support/FakeVolume.h"
#include "support/LoopMount.h"
#include "support/QuietObserver.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using test::LoopDevice;
using test::Mount;
using test::Quote;
using test::RunCommand;
using test::ScratchFolder;

std::set<std::string> FilesUnder(const fs::path& folder) {
  std::set<std::string> files;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    files.insert(fs::relative(entry.path(), folder).string());
  }
  return files;
}

// A find of 1 KiB, as a scan for 1 KB of its type records it.
FoundFile Find(std::string name, std::uint64_t sector) {
  FoundFile file{std::move(name), "JPG", sector};
  file.copyLength = 1024;
  return file;
}

// Calls what for the first file only.
class FirstFile final : public RecoveryObserver {
 public:
  explicit FirstFile(std::function<void()> what) : what_(std::move(what)) {}
  void FileStarted(std::size_t index, std::size_t, const FoundFile&) override {
    if (index == 0) what_();
  }

 private:
  std::function<void()> what_;
};

// A card of 16 MiB with an ext4 on it, attached and mounted on card/, scanned
// as the image file; three finds of 1 KiB each.
class CardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to attach loop devices and mount them";
    std::string output;
    ASSERT_EQ(RunCommand("truncate -s 16M " + Quote(image.string()) + " && mkfs.ext4 -q -F " +
                             Quote(image.string()),
                         &output),
              0)
        << output;
    loop.emplace(image);
    if (!loop->Attached()) GTEST_SKIP() << "no loop device here: " << loop->Error();
    card.emplace(loop->Path(), folder / "card", "ext4");
    if (!card->Mounted()) GTEST_SKIP() << "ext4 does not mount here: " << card->Error();
    fs::create_directories(folder / "card" / "out");
    fs::create_directories(folder / "card" / "DCIM");
    test::WriteFileBytes(folder / "card" / "DCIM" / "IMG_0001.JPG", "the photo wanted back");
  }

  RecoveryReport Recover(const fs::path& out, RecoveryObserver* observer = nullptr) {
    std::atomic<bool> stop{false};
    return RunRecovery(drives, "A", files, out, stop, observer);
  }

  ScratchFolder folder;
  const fs::path image = folder / "card.img";
  std::optional<LoopDevice> loop;
  std::optional<Mount> card;
  DriveTable drives = DriveTable::ForPath('A', image.string());
  const std::vector<FoundFile> files = {Find("F1.JPG", 0), Find("F2.JPG", 8), Find("F3.JPG", 16)};
};

// What the folder's path names changes: a link swapped, the folder itself or
// a folder above it replaced by a link into the card, the card mounted over
// it (an automounter is enough).
struct Swap {
  std::string name;
  fs::path folder;  // what the run is given
  fs::path opened;  // the folder it opens before the swap, where its files stay
  std::function<void(const fs::path& root)> prepare;
  std::function<void(const fs::path& root, const std::string& card, std::optional<Mount>& over)>
      swap;
};

const Swap kSwaps[] = {
    {"ALinkSwapped", "link", "safe",
     [](const fs::path& root) {
       fs::create_directories(root / "safe");
       fs::create_directory_symlink(root / "safe", root / "link");
     },
     [](const fs::path& root, const std::string&, std::optional<Mount>&) {
       fs::remove(root / "link");
       fs::create_directory_symlink(root / "card" / "out", root / "link");
     }},
    {"TheFolderReplacedByALink", "out", "out.old",
     [](const fs::path& root) { fs::create_directories(root / "out"); },
     [](const fs::path& root, const std::string&, std::optional<Mount>&) {
       fs::rename(root / "out", root / "out.old");
       fs::create_directory_symlink(root / "card" / "out", root / "out");
     }},
    {"AParentSwapped", "parent/out", "parent.old/out",
     [](const fs::path& root) { fs::create_directories(root / "parent" / "out"); },
     [](const fs::path& root, const std::string&, std::optional<Mount>&) {
       fs::rename(root / "parent", root / "parent.old");
       fs::create_directory_symlink(root / "card", root / "parent");
     }},
    {"TheCardMountedOverIt", "out", "out",
     [](const fs::path& root) { fs::create_directories(root / "out"); },
     [](const fs::path& root, const std::string& card, std::optional<Mount>& over) {
       over.emplace(card, root / "out", "ext4");
       ASSERT_TRUE(over->Mounted()) << over->Error();
     }},
};

void PrintTo(const Swap& swap, std::ostream* os) { *os << swap.name; }

class FolderSwapTest : public CardFixture,
                       public ::testing::WithParamInterface<std::tuple<Swap, bool>> {};

// Swapped before the run, the folder opened is on the card: refused, nothing
// written. Swapped once the run has opened it: every file goes into the folder
// first opened. Either way the card is left as it was.
TEST_P(FolderSwapTest, NothingLandsOnTheCard) {
  const auto& [swap, midRun] = GetParam();
  swap.prepare(folder.Path());
  const std::set<std::string> onCard = FilesUnder(folder / "card");
  std::optional<Mount> over;
  const auto doSwap = [&] { swap.swap(folder.Path(), loop->Path(), over); };
  FirstFile observer(doSwap);
  if (!midRun) doSwap();
  const RecoveryReport report = Recover(folder / swap.folder, &observer);

  EXPECT_EQ(FilesUnder(folder / "card"), onCard);
  if (midRun) {
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(report.saved, 3u);
    over.reset();
    EXPECT_EQ(FilesUnder(folder / swap.opened),
              (std::set<std::string>{"F1.JPG", "F2.JPG", "F3.JPG"}));
  } else {
    EXPECT_TRUE(report.folderCheck.onVolume) << report.folderCheck.reason;
    EXPECT_EQ(report.saved, 0u);
    EXPECT_EQ(report.refusal, "The folder " + (folder / swap.folder).string() +
                                  " is on the drive the files are recovered from. Saving there "
                                  "could overwrite the very files you want back. Please choose a "
                                  "folder on another drive.");
    EXPECT_EQ(report.error, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Swaps, FolderSwapTest,
                         ::testing::Combine(::testing::ValuesIn(kSwaps), ::testing::Bool()),
                         [](const auto& paramInfo) {
                           return std::get<0>(paramInfo.param).name +
                                  (std::get<1>(paramInfo.param) ? "DuringTheRun" : "BeforeTheRun");
                         });

// Folders missing on the way to the destination are made one by one, each in
// a folder judged first: not even an empty folder is made on the card.
TEST_F(CardFixture, MissingFoldersAreMadeOnlyOffTheCard) {
  fs::create_directory_symlink(folder / "card", folder / "link");
  const auto source = IdentifyVolume(image);
  ASSERT_TRUE(source);
  const std::set<std::string> onCard = FilesUnder(folder / "card");
  for (const fs::path& onIt : {folder / "card" / "new" / "deeper", folder / "link" / "new"}) {
    const DestinationFolder refused = OpenDestination(onIt, *source, true);
    EXPECT_TRUE(refused.check.onVolume) << onIt << ": " << refused.check.reason;
    EXPECT_FALSE(refused.folder) << onIt;
  }
  EXPECT_EQ(FilesUnder(folder / "card"), onCard);

  const DestinationFolder made = OpenDestination(folder / "safe" / "new", *source, true);
  ASSERT_TRUE(made.folder) << made.error << made.check.reason;
  EXPECT_TRUE(fs::is_directory(folder / "safe" / "new"));
}

// A drive that has left the drive list cannot be told apart from the folder:
// nothing is written.
TEST(RecoveryRunTest, ADriveThatHasLeftIsNotWrittenBeside) {
  ScratchFolder folder;
  DriveTable drives = DriveTable::Build(nullptr, {});
  std::atomic<bool> stop{false};
  const RecoveryReport report = RunRecovery(drives, "F", {Find("F1.JPG", 0)}, folder.Path(), stop);
  EXPECT_TRUE(report.folderCheck.unknown);
  EXPECT_EQ(report.folderCheck.reason, "drive F: is no longer in the drive list");
  EXPECT_EQ(report.refusal, "The folder " + folder.Path().string() +
                                " may be on the drive the files are recovered from: drive F: is "
                                "no longer in the drive list. Saving there could overwrite the "
                                "very files you want back. Please choose a folder on another "
                                "drive.");
  EXPECT_EQ(report.saved, 0u);
  EXPECT_TRUE(FilesUnder(folder.Path()).empty());
}

// Finds all named alike, each of bytes of its own: each takes the next free
// number, one name tried for each, however many there are.
TEST(RecoveryRunTest, FindsOfOneNameTakeOneNameTryEach) {
  constexpr int kFinds = 3000;
  test::FakeVolumeSource source;
  const auto disk = source.AddDisk('F', (kFinds + 2) * 512);
  std::vector<FoundFile> files;
  for (int i = 1; i <= kFinds; ++i) {
    disk->Plant(i, "picture " + std::to_string(i));
    FoundFile file = Find("F" + std::to_string(i) + ".JPG", static_cast<std::uint64_t>(i));
    file.original = OriginalFile{"DCIM/Same.jpg", 512, std::nullopt, false};
    files.push_back(file);
  }
  ScratchFolder folder;
  test::WriteFileBytes(folder / "Same.jpg", "mine");
  std::atomic<bool> stop{false};
  const RecoveryReport report =
      RunRecovery(source, "F", files, folder.Path(), stop, nullptr, SavedNames::Original);
  EXPECT_EQ(report.saved, files.size());
  EXPECT_EQ(test::ReadFileBytes(folder / "Same.jpg"),
            std::vector<std::uint8_t>({'m', 'i', 'n', 'e'}));
  EXPECT_TRUE(fs::exists(folder / "Same (3000).jpg"));
  EXPECT_FALSE(fs::exists(folder / "Same (3001).jpg"));

  auto out = OutputFolder::Open(folder.Path());
  ASSERT_TRUE(out);
  for (int i = 0; i < kFinds; ++i) {
    ASSERT_TRUE(OutputFile::Create(*out, "Other.jpg", ExistingFile::Keep).Commit());
  }
  EXPECT_EQ(out->NamesTried(), std::uint64_t{kFinds});
  EXPECT_TRUE(fs::exists(folder / "Other (2999).jpg"));
}

// What a folder holds: each entry's bytes, or its kind and a link's target.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const fs::file_type type = entry.symlink_status().type();
    if (type == fs::file_type::regular) {
      const auto bytes = test::ReadFileBytes(entry.path());
      contents[name] = std::string(bytes.begin(), bytes.end());
    } else if (type == fs::file_type::symlink) {
      contents[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else {
      contents[name] = type == fs::file_type::directory ? "a folder" : "something else";
    }
  }
  return contents;
}

// The name the run told for each find it saved, in the order told.
struct SavedNamesTold final : RecoveryObserver {
  struct Told {
    std::size_t index;
    std::string name;
    bool alreadyThere;
  };
  void FileStarted(std::size_t, std::size_t, const FoundFile&) override {}
  void FileSaved(std::size_t index, const std::string& name, bool alreadyThere) override {
    told.push_back({index, name, alreadyThere});
  }
  std::vector<Told> told;
};

// Three finds of 1 KiB with bytes of their own: F1.JPG at sector 0, F2.JPG at
// 2 and F3.JPG at 4.
struct ThreeFinds {
  ThreeFinds() {
    for (std::uint64_t sector = 0; sector < 6; ++sector) {
      disk->Plant(sector, "sector " + std::to_string(sector) + " of the card");
    }
  }
  RecoveryReport Recover(const fs::path& out, RecoveryObserver* observer = nullptr) {
    return RunRecovery(source, "F", files, out, stop, observer);
  }
  std::string FindBytes(std::uint64_t sector) const {
    const auto from = disk->bytes.begin() + static_cast<std::ptrdiff_t>(sector * 512);
    return std::string(from, from + 1024);
  }

  test::FakeVolumeSource source;
  std::shared_ptr<test::FakeDisk> disk = source.AddDisk('F', 16 * 512);
  const std::vector<FoundFile> files = {Find("F1.JPG", 0), Find("F2.JPG", 2), Find("F3.JPG", 4)};
  std::atomic<bool> stop{false};
};

std::string TextOf(const fs::path& file) {
  const auto bytes = test::ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

// The run reads all its finds through one open volume, whose size it asks
// once: an image container is not opened again, nor its cache lost, for
// each find.
TEST(RecoveryRunTest, ARunOpensItsVolumeOnceForAllItsFinds) {
  ThreeFinds card;
  ScratchFolder folder;
  const RecoveryReport report = card.Recover(folder.Path());
  EXPECT_EQ(report.saved, 3u);
  EXPECT_EQ(card.source.opens, 1);
  EXPECT_EQ(card.source.sizeQueries, 1);
  for (const FoundFile& file : card.files)
    EXPECT_EQ(TextOf(folder / file.name), card.FindBytes(file.startSector)) << file.name;
}

// A card pulled out between two finds is seen before the next one is read:
// that find and the rest count as not read from the drive, as when each find
// opened it, and none is saved as zeros.
TEST(RecoveryRunTest, ACardPulledOutBetweenFindsLeavesTheRestUnread) {
  ThreeFinds card;
  card.disk->vanishingIsTold = true;
  card.source.failingOpens = {2, 3};
  struct PulledAfterTheFirst final : RecoveryObserver {
    explicit PulledAfterTheFirst(test::FakeDisk& pulled) : disk(pulled) {}
    void FileStarted(std::size_t index, std::size_t, const FoundFile&) override {
      if (index == 1) disk.vanishAfterReads = 0;
    }
    test::FakeDisk& disk;
  } pulled(*card.disk);
  ScratchFolder folder;
  const RecoveryReport report = card.Recover(folder.Path(), &pulled);
  EXPECT_EQ(report.saved, 1u);
  EXPECT_EQ(report.notOpened, 2u);
  EXPECT_EQ(report.unreadableSectors, 0u);
  EXPECT_EQ(Contents(folder.Path()),
            (std::map<std::string, std::string>{{"F1.JPG", card.FindBytes(0)}}));
}

// What a find's copy holds is fixed by the scan that found it: its type's
// maximum size, cut at the end of the volume. The run asks no request for it.
TEST(RecoveryRunTest, EachFindIsSavedAsLongAsItsScanFixedIt) {
  test::FakeVolumeSource source;
  const auto disk = source.AddDisk('F', 64 * 512);
  for (std::uint64_t s = 0; s < 64; ++s)
    disk->Plant(s, std::string(512, static_cast<char>('a' + s % 26)));
  for (const std::uint64_t start : {10, 30, 62})
    disk->Plant(start, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11));
  QuietObserver quiet;
  ScanFlags flags;
  FoundFileRegister found;
  const ScanRequest request{"F", {{"JPG", "F", 3}}};  // 6 sectors a find
  ASSERT_EQ(ScanVolume({request, source, found, quiet, flags}).end, ScanEnd::Completed);
  ASSERT_EQ(found.FoundCount(), 3u);

  ScratchFolder folder;
  std::atomic<bool> stop{false};
  const RecoveryReport report = RunRecovery(source, "F", found.Files(), folder.Path(), stop);
  EXPECT_EQ(report.saved, 3u);
  const auto bytes = [&](std::uint64_t sector, std::size_t count) {
    const auto from = disk->bytes.begin() + static_cast<std::ptrdiff_t>(sector * 512);
    return std::string(from, from + static_cast<std::ptrdiff_t>(count));
  };
  EXPECT_EQ(
      Contents(folder.Path()),
      (std::map<std::string, std::string>{
          {"F1.JPG", bytes(10, 3072)}, {"F2.JPG", bytes(30, 3072)}, {"F3.JPG", bytes(62, 1024)}}));
}

// The three finds saved once into out.
class SecondRunFixture : public ::testing::Test, protected ThreeFinds {
 protected:
  void SetUp() override {
    fs::create_directories(out);
    const RecoveryReport first = Recover(out);
    ASSERT_EQ(first.saved, 3u) << first.error;
  }

  ScratchFolder folder;
  const fs::path out = folder / "out";
  const fs::path aside = folder / "aside";
};

// How the folder changed between the two runs, and what the second one adds.
struct FolderChange {
  std::string name;
  std::function<void(const fs::path& out, const fs::path& aside)> change;
  std::set<std::string> added;  // each holds F2.JPG's find
};

void PrintTo(const FolderChange& change, std::ostream* os) { *os << change.name; }

const FolderChange kFolderChanges[] = {
    {"NothingChanged", [](const fs::path&, const fs::path&) {}, {}},
    {"ItsSecondSectorChanged",
     [](const fs::path& out, const fs::path&) { test::WriteAt(out / "F2.JPG", 700, "edited"); },
     {"F2 (1).JPG"}},
    {"CutShort",
     [](const fs::path& out, const fs::path&) { fs::resize_file(out / "F2.JPG", 512); },
     {"F2 (1).JPG"}},
    {"ANumberedCopyHoldsIt",
     [](const fs::path& out, const fs::path&) {
       fs::rename(out / "F2.JPG", out / "F2 (1).JPG");
       test::WriteFileBytes(out / "F2.JPG", "another picture");
     },
     {}},
    {"ALinkToTheSameBytes",
     [](const fs::path& out, const fs::path& aside) {
       fs::create_directories(aside);
       fs::rename(out / "F2.JPG", aside / "F2.JPG");
       fs::create_symlink(aside / "F2.JPG", out / "F2.JPG");
     },
     {"F2 (1).JPG"}},
    {"AFolder",
     [](const fs::path& out, const fs::path&) {
       fs::remove(out / "F2.JPG");
       fs::create_directory(out / "F2.JPG");
     },
     {"F2 (1).JPG"}},
    {"APipe",
     [](const fs::path& out, const fs::path&) {
       fs::remove(out / "F2.JPG");
       ASSERT_EQ(::mkfifo((out / "F2.JPG").c_str(), 0644), 0);
     },
     {"F2 (1).JPG"}},
};

class SecondRunTest : public SecondRunFixture,
                      public ::testing::WithParamInterface<FolderChange> {};

// A second run into the same folder saves only what is not there with the
// same bytes under its name or a numbered one: the rest is counted, not
// written again. Nothing there is followed, replaced or waited on, and the
// card is read once for each find all the same.
TEST_P(SecondRunTest, SavesOnlyWhatIsNotThereAlready) {
  const FolderChange& change = GetParam();
  change.change(out, aside);
  std::map<std::string, std::string> expected = Contents(out);
  for (const std::string& name : change.added) expected[name] = FindBytes(2);
  disk->countSectorReads = true;

  SavedNamesTold names;
  const RecoveryReport report = Recover(out, &names);
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.saved, change.added.size());
  EXPECT_EQ(report.alreadyThere, files.size() - change.added.size());
  EXPECT_EQ(Contents(out), expected);
  // Each find is told once, by the name of the file that holds its bytes.
  ASSERT_EQ(names.told.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& told = names.told[i];
    EXPECT_EQ(told.index, i);
    EXPECT_EQ(expected[told.name], FindBytes(files[i].startSector)) << told.name;
    EXPECT_EQ(told.alreadyThere, !change.added.contains(told.name)) << told.name;
  }
  EXPECT_EQ(disk->sectorReads,
            (std::map<std::uint64_t, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
}

INSTANTIATE_TEST_SUITE_P(Changes, SecondRunTest, ::testing::ValuesIn(kFolderChanges),
                         [](const auto& paramInfo) { return paramInfo.param.name; });

// Stopped while a find that differs is read, the run leaves the folder as it
// found it: no partial file either.
TEST_F(SecondRunFixture, AStopLeavesNoPartialFile) {
  test::WriteFileBytes(out / "F2.JPG", "another picture");
  const std::map<std::string, std::string> before = Contents(out);
  disk->onRead = [&](std::uint64_t offset) {
    if (offset == 2 * 512) stop = true;
  };
  const RecoveryReport report = Recover(out);
  EXPECT_TRUE(report.stopped);
  EXPECT_EQ(report.alreadyThere, 1u);
  EXPECT_EQ(Contents(out), before);
}

// exFAT through FUSE, as NTFS through ntfs-3g: such file systems take no
// rename that refuses to replace a file, and the run takes each name before
// it renames into it instead. Neither run replaces a file.
TEST(FuseDestinationTest, ASecondRunSavesNothingAgain) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to attach loop devices and mount them";
  if (RunCommand("command -v mkfs.exfat && command -v mount.exfat-fuse") != 0)
    GTEST_SKIP() << "exfatprogs or exfat-fuse is missing";
  ScratchFolder folder;
  const fs::path image = folder / "dest.img";
  std::string output;
  ASSERT_EQ(RunCommand("truncate -s 16M " + Quote(image.string()) + " && mkfs.exfat " +
                           Quote(image.string()),
                       &output),
            0)
      << output;
  const LoopDevice loop(image);
  if (!loop.Attached()) GTEST_SKIP() << "no loop device here: " << loop.Error();
  const fs::path out = folder / "dest";
  fs::create_directories(out);
  if (RunCommand("mount.exfat-fuse " + loop.Path() + " " + Quote(out.string()), &output) != 0)
    GTEST_SKIP() << "exfat-fuse does not mount here: " << output;
  const struct Unmount {
    fs::path path;
    ~Unmount() { RunCommand("umount " + Quote(path.string())); }
  } unmount{out};

  ThreeFinds card;
  test::WriteFileBytes(out / "F1.JPG", "another picture");
  const RecoveryReport first = card.Recover(out);
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(first.saved, 3u);
  const std::map<std::string, std::string> saved = {{"F1.JPG", "another picture"},
                                                    {"F1 (1).JPG", card.FindBytes(0)},
                                                    {"F2.JPG", card.FindBytes(2)},
                                                    {"F3.JPG", card.FindBytes(4)}};
  EXPECT_EQ(Contents(out), saved);

  const RecoveryReport second = card.Recover(out);
  EXPECT_EQ(second.error, "");
  EXPECT_EQ(second.saved, 0u);
  EXPECT_EQ(second.alreadyThere, 3u);
  EXPECT_EQ(Contents(out), saved);
}

// What a FAT or exFAT file system refuses in a name: the characters below,
// control characters, and more than 255 UTF-16 units.
bool FatRefuses(const std::string& name) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < name.size(); ++at) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c < 0x20 ||
        std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos)
      return true;
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units > 255;
}

// A camera card's own file system as the destination. Names it refuses fall
// back to the find's own name, said once each, and the run goes on; a folder
// that takes no file at all still ends the run.
class FatDestinationTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FatDestinationTest, ARefusedNameFallsBackToTheFoundName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to attach loop devices and mount them";
  const std::string type = GetParam();
  ScratchFolder folder;
  const fs::path image = folder / "dest.img";
  std::string output;
  if (RunCommand("command -v mkfs." + type) != 0) GTEST_SKIP() << "mkfs." << type << " is missing";
  ASSERT_EQ(RunCommand("truncate -s 16M " + Quote(image.string()) + " && mkfs." + type + " " +
                           Quote(image.string()),
                       &output),
            0)
      << output;
  const LoopDevice loop(image);
  if (!loop.Attached()) GTEST_SKIP() << "no loop device here: " << loop.Error();
  std::optional<Mount> dest(std::in_place, loop.Path(), folder / "dest", type);
  if (!dest->Mounted()) GTEST_SKIP() << type << " does not mount here: " << dest->Error();

  const std::vector<std::string> names = {"Party: the cake.jpg", "What?.jpg", "Say \"cheese\".jpg",
                                          std::string(300, 'x') + ".jpg", "Beach.jpg"};
  test::FakeVolumeSource source;
  const auto disk = source.AddDisk('F', 64 * 512);
  std::vector<FoundFile> files;
  for (std::size_t i = 0; i < names.size(); ++i) {
    FoundFile file = Find("F" + std::to_string(i + 1) + ".JPG", 1);
    file.original = OriginalFile{"DCIM/" + names[i], 512, 1500000000, false};
    files.push_back(file);
  }
  disk->countSectorReads = true;
  struct Refusals final : RecoveryObserver {
    void FileStarted(std::size_t, std::size_t, const FoundFile&) override {}
    void NameRefused(const FoundFile& file, const std::string& error) override {
      told.push_back(file.name + ": " + error);
    }
    void FileSaved(std::size_t index, const std::string& name, bool) override {
      saved[index] = name;
    }
    std::vector<std::string> told;
    std::map<std::size_t, std::string> saved;
  } observer;
  std::atomic<bool> stop{false};
  const fs::path out = folder / "dest";
  const std::size_t nameMax = OutputFolder::Open(out)->NameMax();
  const RecoveryReport report =
      RunRecovery(source, "F", files, out, stop, &observer, SavedNames::Original);

  std::set<std::string> expected;
  std::map<std::size_t, std::string> savedAs;
  std::size_t refused = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string safe = SafeFileName(names[i], nameMax);
    savedAs[i] = FatRefuses(safe) ? files[i].name : safe;
    expected.insert(savedAs[i]);
    refused += FatRefuses(safe);
  }
  EXPECT_EQ(observer.saved, savedAs);
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.saved, names.size());
  EXPECT_EQ(report.namesRefused, refused);
  EXPECT_EQ(observer.told.size(), refused);
  EXPECT_EQ(report.timesNotSet, 0u);
  EXPECT_EQ(FilesUnder(out), expected);
  // A refused name costs no second read of the card.
  EXPECT_EQ(disk->sectorReads, (std::map<std::uint64_t, int>{{1, static_cast<int>(names.size())},
                                                             {2, static_cast<int>(names.size())}}));

  // A disk that takes no file is no refused name: the run ends.
  dest.reset();
  dest.emplace(loop.Path(), out, type, "", MS_RDONLY);
  ASSERT_TRUE(dest->Mounted()) << dest->Error();
  const RecoveryReport readOnly =
      RunRecovery(source, "F", files, out, stop, nullptr, SavedNames::Original);
  EXPECT_EQ(readOnly.saved, 0u);
  EXPECT_EQ(readOnly.namesRefused, 0u);
  EXPECT_NE(readOnly.error.find("Read-only file system"), std::string::npos) << readOnly.error;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FatDestinationTest, ::testing::Values("vfat", "exfat"));

}  // namespace
}  // namespace brindlewick
