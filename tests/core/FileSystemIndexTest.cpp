// The file-system index: files of FAT32 and exFAT cards made by the system's
// own tools, live and deleted, met by the finds of a scan.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "carving/ScanEngine.h"
#include "extraction/Extraction.h"
#include "extraction/RecoveryRun.h"
#include "filesystem/FileIndex.h"
#include "filesystem/FileSystemIndexer.h"
#include "filesystem/SafeFileName.h"
#include "platform/DriveTable.h"
#include "support/CardImages.h"
#include "support/FakeVolume.h"
#include "support/FileSamples.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using test::CardFile;
using test::CardFormat;
using test::CardLayout;
using test::PartitionTable;

// FAT keeps local time: read it as UTC, as the cards are written.
const bool kUtc = [] {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  return true;
}();

struct NullObserver final : ScanObserver {
  void ReportScanStarted() override {}
  void ReportProgress(int) override {}
  void ReportStatus(const std::string& text) override { statuses.push_back(text); }
  void ReportTypeFound(const std::string&) override {}
  void ReportScanEnded(const ScanSummary&) override {}
  std::vector<std::string> statuses;
};

ScanRequest CardRequest(bool deep, bool readFileSystem = true) {
  ScanRequest request{"A", {}};
  for (const char* type : {"JPG", "PNG"})
    request.entries.push_back({type, std::string("F") + type, 2000});
  request.deepCheck = deep;
  request.readFileSystem = readFileSystem;
  return request;
}

struct ScanOfCard {
  FoundFileRegister found;
  ScanSummary summary;
  NullObserver observer;

  const FoundFile* At(std::uint64_t sector) const {
    for (const FoundFile& file : found.Files())
      if (file.startSector == sector) return &file;
    return nullptr;
  }
  const FoundFile* Named(const std::string& path) const {
    for (const FoundFile& file : found.Files())
      if (file.original && file.original->path == path) return &file;
    return nullptr;
  }
};

void Scan(VolumeSource& volumes, const ScanRequest& request, ScanOfCard& scan) {
  ScanFlags flags;
  scan.summary = ScanVolume({request, volumes, scan.found, scan.observer, flags});
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class CardTest : public ::testing::TestWithParam<CardFormat> {
 protected:
  test::ScratchFolder folder;
  fs::path image = folder / "card.img";

  // Skips the test where the card cannot be made here: the caller then ends.
  void Make(const CardLayout& layout, const std::vector<CardFile>& first,
            const std::vector<CardFile>& second = {}) {
    const std::string why = test::MakeCard(image, layout, first, second);
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

// ---------------------------------------------------------------- live and deleted files

const std::vector<CardFile> kCardFiles = {
    {"DCIM/100TEST/IMG_0001.JPG", test::SampleJpeg(3000), 1622542830, false},
    {"DCIM/100TEST/Beach at noon.png", test::SamplePng(5000), 1300000000, false},
    {"DCIM/100TEST/Sunset over the bay.jpg", test::SampleJpeg(7000), 1500000000, true},
    {"DCIM/100TEST/GONE.JPG", test::SampleJpeg(2000), 1400000000, true},
    {"DCIM/101TEST/IMG_0002.JPG", test::SampleJpeg(40000), 1600000000, false},
};

TEST_P(CardTest, FindsCarryTheNamesSizesAndTimesOfLiveAndDeletedFiles) {
  CardLayout layout;
  layout.format = GetParam();
  Make(layout, kCardFiles);
  if (IsSkipped()) return;
  DriveTable drives = DriveTable::ForPath('A', image.string());
  ScanOfCard scan;
  Scan(drives, CardRequest(false), scan);
  EXPECT_EQ(scan.summary.fileSystem.names, GetParam() == CardFormat::Fat32 ? "fat32" : "exfat");
  EXPECT_EQ(scan.summary.fileSystem.files, 5u);

  for (const CardFile& card : kCardFiles) {
    std::string path = card.path;
    // A deleted FAT entry loses its short name's first character.
    if (GetParam() == CardFormat::Fat32 && path == "DCIM/100TEST/GONE.JPG")
      path = "DCIM/100TEST/_ONE.JPG";
    const FoundFile* find = scan.Named(path);
    ASSERT_NE(find, nullptr) << path;
    EXPECT_EQ(find->original->size, card.bytes.size()) << path;
    EXPECT_EQ(find->original->modified, card.modified) << path;
    EXPECT_EQ(find->original->deleted, card.deleted) << path;
    EXPECT_EQ(find->original->Name(), fs::path(path).filename().string());
    EXPECT_EQ(find->length, 0u) << "without the deep check the copy stays as it was";
    EXPECT_TRUE(find->runs.empty());
  }
  // The finds inside the files (none here) and the count: one find a file.
  EXPECT_EQ(scan.found.FoundCount(), kCardFiles.size());

  // Without reading the file system the finds are the same, without names.
  ScanOfCard plain;
  Scan(drives, CardRequest(false, false), plain);
  ASSERT_EQ(plain.found.FoundCount(), scan.found.FoundCount());
  for (std::size_t i = 0; i < plain.found.Files().size(); ++i) {
    EXPECT_EQ(plain.found.Files()[i].name, scan.found.Files()[i].name);
    EXPECT_EQ(plain.found.Files()[i].startSector, scan.found.Files()[i].startSector);
    EXPECT_FALSE(plain.found.Files()[i].original);
  }
}

// A file written into the hole a deleted one left runs on after the next
// file: its runs bring it back exact, where one run from its start cannot;
// without the file system, the search for its pieces does.
TEST_P(CardTest, AFragmentedLiveFileComesBackExactThroughItsRuns) {
  CardLayout layout;
  layout.format = GetParam();
  const std::string fragmented = test::SampleJpeg(20000);
  Make(layout,
       {{"DCIM/A.JPG", test::SampleJpeg(3000)},
        {"DCIM/B.PNG", test::SamplePng(5000), 1622542830, true},
        {"DCIM/C.JPG", test::SampleJpeg(2000)}},
       {{"DCIM/D.JPG", fragmented}});
  if (IsSkipped()) return;
  DriveTable drives = DriveTable::ForPath('A', image.string());
  for (const bool readFileSystem : {true, false}) {
    ScanOfCard scan;
    const ScanRequest request = CardRequest(true, readFileSystem);
    Scan(drives, request, scan);
    // A, then D's first piece in the hole B left, then C, then the rest of D.
    ASSERT_GE(scan.found.FoundCount(), 2u);
    const FoundFile* d = &scan.found.Files()[1];
    Extractor extractor(drives, "A");
    const fs::path copy = folder / ("d" + std::to_string(readFileSystem));
    ASSERT_EQ(extractor.Extract(*d, copy, ExistingFile::Truncate).result, ExtractResult::Done);
    // Without the file system its pieces are found by decoding it.
    EXPECT_GE(d->runs.size(), 2u);
    EXPECT_EQ(test::ReadFileBytes(copy), Bytes(fragmented));
    if (readFileSystem) {
      ASSERT_TRUE(d->original);
      EXPECT_EQ(d->original->path, "DCIM/D.JPG");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, CardTest, ::testing::Values(CardFormat::Fat32, CardFormat::Exfat),
                         [](const auto& paramInfo) {
                           return paramInfo.param == CardFormat::Fat32 ? "Fat32" : "Exfat";
                         });

// ---------------------------------------------------------------- partitions and damage

class PartitionedCardTest : public ::testing::TestWithParam<PartitionTable> {};

TEST_P(PartitionedCardTest, TheFileSystemOfThePartitionIsRead) {
  test::ScratchFolder folder;
  CardLayout layout;
  layout.table = GetParam();
  const fs::path image = folder / "disk.img";
  const std::string why = test::MakeCard(image, layout, kCardFiles);
  if (!why.empty()) GTEST_SKIP() << why;
  DriveTable drives = DriveTable::ForPath('A', image.string());
  ScanOfCard scan;
  Scan(drives, CardRequest(false), scan);
  EXPECT_EQ(scan.summary.fileSystem.names, "fat32");
  const FoundFile* find = scan.Named("DCIM/101TEST/IMG_0002.JPG");
  ASSERT_NE(find, nullptr);
  EXPECT_GT(find->startSector, layout.partitionSector);
  EXPECT_EQ(find->original->size, 40000u);
}

INSTANTIATE_TEST_SUITE_P(Tables, PartitionedCardTest,
                         ::testing::Values(PartitionTable::Mbr, PartitionTable::Gpt),
                         [](const auto& paramInfo) {
                           return paramInfo.param == PartitionTable::Mbr ? "Mbr" : "Gpt";
                         });

// mkfs and cameras make FAT32 cards with fewer clusters than the 65,525 a
// strict reading asks of FAT32 (32 KiB clusters on a card up to 2 GiB, 4 KiB
// on one up to 256 MiB). mtools will not write such a card, so the files are
// put in its root folder here: each in a run of clusters from cluster 3 on, a
// deleted one with its entry's first byte E5 and its chain freed, as FAT
// deletes.
struct RootFile {
  std::string shortName;  // 11 characters, "IMG_0001JPG"
  std::string bytes;
  bool deleted = false;
};

std::uint32_t Field(const std::string& boot, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | std::uint8_t(boot[at + i]);
  return value;
}

std::string Le(std::uint32_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += char(value >> (8 * i) & 0xFF);
  return bytes;
}

void PutInRoot(const fs::path& image, const std::vector<RootFile>& files) {
  const std::vector<std::uint8_t> head = test::ReadFileBytes(image);
  const std::string boot(head.begin(), head.begin() + 512);
  const std::uint64_t reserved = Field(boot, 14, 2), fats = Field(boot, 16, 1);
  const std::uint64_t fatSectors = Field(boot, 36, 4), perCluster = Field(boot, 13, 1);
  const std::uint32_t root = Field(boot, 44, 4);
  const std::uint64_t clusterBytes = perCluster * 512;
  const auto clusterAt = [&](std::uint64_t cluster) {
    return (reserved + fats * fatSectors) * 512 + (cluster - 2) * clusterBytes;
  };
  std::uint32_t next = root + 1;
  std::string entries;
  for (const RootFile& file : files) {
    const std::uint32_t first = next;
    const std::uint32_t count =
        std::uint32_t((file.bytes.size() + clusterBytes - 1) / clusterBytes);
    test::WriteAt(image, clusterAt(first), file.bytes);
    next += count;
    for (std::uint32_t c = first; c < next && !file.deleted; ++c)
      for (std::uint64_t copy = 0; copy < fats; ++copy)
        test::WriteAt(image, (reserved + copy * fatSectors) * 512 + c * 4,
                      Le(c + 1 == next ? 0x0FFFFFFF : c + 1, 4));
    std::string entry = file.shortName;
    if (file.deleted) entry[0] = '\xE5';
    entry += '\x20';                // an archive file
    entry += std::string(8, '\0');  // case, creation time and date, access date
    entry += Le(first >> 16, 2) + Le(0x6000, 2) + Le(0x52C1, 2);  // 2021-06-01 12:00:00
    entry += Le(first & 0xFFFF, 2) + Le(std::uint32_t(file.bytes.size()), 4);
    entries += entry;
  }
  test::WriteAt(image, clusterAt(root), entries);
}

TEST(FewClustersTest, AFat32CardWithFewClustersIsRead) {
  test::ScratchFolder folder;
  const fs::path image = folder / "card.img";
  test::WriteAt(image, (40 << 20) - 1, std::string(1, '\0'));
  if (std::system(("mkfs.fat -F 32 -s 8 -n CARD " + image.string() + " >/dev/null 2>&1").c_str()) !=
      0)
    GTEST_SKIP() << "mkfs.fat (dosfstools) is missing";
  const std::string live = test::SampleJpeg(40000), gone = test::SampleJpeg(30000);
  PutInRoot(image, {{"IMG_0001JPG", live}, {"IMG_0002JPG", gone, true}});
  DriveTable drives = DriveTable::ForPath('A', image.string());
  ScanOfCard scan;
  Scan(drives, CardRequest(false), scan);
  EXPECT_EQ(scan.summary.fileSystem.names, "fat32");
  const FoundFile* named = scan.Named("IMG_0001.JPG");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->original->size, live.size());
  EXPECT_FALSE(named->original->deleted);
  const FoundFile* deleted = scan.Named("_MG_0002.JPG");
  ASSERT_NE(deleted, nullptr) << "the deleted file's surviving entry";
  EXPECT_TRUE(deleted->original->deleted);
}

// The card of kCardFiles on FAT32.
class FatCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = test::MakeCard(image, {}, kCardFiles);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  test::ScratchFolder folder;
  fs::path image = folder / "card.img";
};

// Both boot sectors (the first and its copy at sector 6) written over: no
// index, and the scan finds what it found before. The folders' own entries,
// placed by their "." entries' clusters, still name the files.
TEST_F(FatCardTest, ABrokenBootSectorGivesNoIndexAndTheSameFinds) {
  DriveTable drives = DriveTable::ForPath('A', image.string());
  ScanOfCard before;
  Scan(drives, CardRequest(false, false), before);
  test::WriteAt(image, 0, std::string(512, '\xF6'));
  test::WriteAt(image, 6 * 512, std::string(512, '\xF6'));

  ScanOfCard after;
  Scan(drives, CardRequest(true), after);
  EXPECT_EQ(after.summary.end, ScanEnd::Completed);
  EXPECT_EQ(after.summary.fileSystem.names, "");
  EXPECT_EQ(after.summary.fileSystem.files, 0u);
  ASSERT_EQ(after.found.FoundCount(), before.found.FoundCount());
  std::set<std::string> named;
  for (std::size_t i = 0; i < after.found.Files().size(); ++i) {
    EXPECT_EQ(after.found.Files()[i].startSector, before.found.Files()[i].startSector);
    if (const auto& original = after.found.Files()[i].original) {
      EXPECT_TRUE(original->deleted);
      named.insert(original->path);
    }
  }
  std::set<std::string> paths;
  for (const CardFile& file : kCardFiles)
    paths.insert(file.path == "DCIM/100TEST/GONE.JPG" ? "DCIM/100TEST/_ONE.JPG" : file.path);
  EXPECT_EQ(named, paths);
}

// A stop while the file system is read ends the scan at once.
TEST_F(FatCardTest, AStopWhileTheFileSystemIsReadStopsTheScan) {
  const auto bytes = test::ReadFileBytes(image);
  test::FakeVolumeSource source;
  auto disk = source.AddDisk('A', bytes.size());
  disk->bytes = bytes;
  ScanFlags flags;
  disk->onRead = [&](std::uint64_t) { flags.stop = true; };
  FoundFileRegister found;
  NullObserver observer;
  const ScanSummary summary = ScanVolume({CardRequest(false), source, found, observer, flags});
  EXPECT_EQ(summary.end, ScanEnd::Stopped);
  EXPECT_EQ(summary.sectorsTested, 0u);
  EXPECT_FALSE(summary.fileSystem.cutShort);
  ASSERT_FALSE(observer.statuses.empty());
  EXPECT_EQ(observer.statuses.front(), "Reading the file system");
}

// A file system that reads on without new files (a hostile structure) is
// left with what was listed, and says so.
TEST_F(FatCardTest, AnIndexOutOfWorkIsCutShort) {
  DriveTable drives = DriveTable::ForPath('A', image.string());
  OpenResult opened = drives.Open('A');
  ASSERT_TRUE(opened.volume);
  IndexControl control;
  control.bytesWithoutNewFile = 0;
  const FileSystemIndex index = IndexFileSystems(*opened.volume, fs::file_size(image), control);
  EXPECT_TRUE(index.cutShort);
  EXPECT_EQ(index.cut, IndexCut::ReadingOn);
  EXPECT_TRUE(index.files.Empty());
  control = {};
  EXPECT_EQ(IndexFileSystems(*opened.volume, fs::file_size(image), control).files.Count(), 5u);
}

// ---------------------------------------------------------------- times

// An ext4 card keeps any time its files were given; what TSK reports of a
// time the file system cannot hold is left out, one ahead of now is kept (a
// camera's clock may run ahead).
TEST(FileTimesTest, TimesTheFileSystemCannotHoldAreLeftOut) {
  test::ScratchFolder folder;
  const fs::path image = folder / "card.img";
  const std::int64_t now = std::time(nullptr), day = 24 * 3600;
  const struct {
    std::string path;
    std::int64_t written;
    std::optional<std::int64_t> read;
  } cases[] = {
      {"DCIM/1901.jpg", -2'147'000'000, std::nullopt},  // TSK reads it as 2038
      {"DCIM/1969.jpg", -1, std::nullopt},              // and this as 2106
      {"DCIM/2021.jpg", 1'622'542'830, 1'622'542'830},
      {"DCIM/yesterday.jpg", now - day, now - day},
      {"DCIM/next year.jpg", now + 365 * day, now + 365 * day},
  };
  std::vector<CardFile> files;
  for (const auto& c : cases) files.push_back({c.path, test::SampleJpeg(3000), c.written});
  const std::string why = test::MakeCard(image, {.format = CardFormat::Ext4}, files);
  if (!why.empty()) GTEST_SKIP() << why;

  DriveTable drives = DriveTable::ForPath('A', image.string());
  ScanOfCard scan;
  Scan(drives, CardRequest(false), scan);
  EXPECT_EQ(scan.summary.fileSystem.names, "ext4");
  for (const auto& c : cases) {
    const FoundFile* find = scan.Named(c.path);
    ASSERT_NE(find, nullptr) << c.path;
    EXPECT_EQ(find->original->modified, c.read) << c.path;
  }
}

// ---------------------------------------------------------------- hostile names

// Names from the disk with a path separator, a control character, a clash,
// recovered under their original names: every file lands in the folder, none
// is overwritten, and each takes its time.
TEST(HostileNamesTest, OriginalNamesAreMadeSafeAndNeverOverwrite) {
  test::ScratchFolder folder;
  const fs::path image = folder / "card.img";
  const std::string why =
      test::MakeCard(image, {},
                     {{"DCIM/abcdefghij.jpg", test::SampleJpeg(3000), 1500000000},
                      {"DCIM/100/Same.jpg", test::SampleJpeg(4000), 1500000002},
                      {"DCIM/101/Same.jpg", test::SampleJpeg(5000), 1500000004}});
  if (!why.empty()) GTEST_SKIP() << why;
  // The long name's "b" becomes "/" and its "c" a control character.
  auto bytes = test::ReadFileBytes(image);
  const std::string utf16 = std::string("a\0b\0c\0d\0e\0", 10);
  const auto at = std::search(bytes.begin(), bytes.end(), utf16.begin(), utf16.end());
  ASSERT_NE(at, bytes.end());
  at[2] = '/';
  at[4] = '\x01';
  test::WriteAt(image, static_cast<std::uint64_t>(at - bytes.begin()), std::string(at, at + 10));

  DriveTable drives = DriveTable::ForPath('A', image.string());
  ScanOfCard scan;
  Scan(drives, CardRequest(true), scan);
  ASSERT_EQ(scan.found.FoundCount(), 3u);
  const fs::path out = folder / "out";
  fs::create_directories(out);
  test::WriteFileBytes(out / "Same.jpg", "mine");
  std::atomic<bool> stop{false};
  const RecoveryReport report =
      RunRecovery(drives, "A", scan.found.Files(), out, stop, nullptr, SavedNames::Original);
  EXPECT_EQ(report.saved, 3u);
  EXPECT_EQ(report.timesNotSet, 0u);
  EXPECT_EQ(test::ReadFileBytes(out / "Same.jpg"), Bytes("mine"));

  std::map<std::string, std::uint64_t> saved;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20;
    })) << name;
    saved[name] = fs::file_size(entry.path());
  }
  EXPECT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved.count("a__defghij.jpg"), 1u);
  EXPECT_EQ(saved.count("Same (1).jpg") + saved.count("Same (2).jpg"), 2u);
  const auto time = fs::last_write_time(out / "a__defghij.jpg");
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::file_clock::to_sys(time).time_since_epoch())
                .count(),
            1500000000);
}

struct SafeNameCase {
  std::string name;
  std::size_t nameMax;
  std::string safe;
};

class SafeFileNameTest : public ::testing::TestWithParam<SafeNameCase> {};

TEST_P(SafeFileNameTest, MakesNamesFromTheDiskSafe) {
  EXPECT_EQ(SafeFileName(GetParam().name, GetParam().nameMax), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SafeFileNameTest,
    ::testing::Values(SafeNameCase{"IMG_0001.JPG", 255, "IMG_0001.JPG"},
                      SafeNameCase{"../../etc/passwd", 255, ".._.._etc_passwd"},
                      SafeNameCase{"a\\b", 255, "a_b"},
                      SafeNameCase{std::string("a\0b\x1b[2Jc\x7F", 9), 255, "a_b_[2Jc_"},
                      SafeNameCase{".", 255, ""}, SafeNameCase{"..", 255, ""},
                      SafeNameCase{"", 255, ""},
                      SafeNameCase{"\xC3\xA9t\xC3\xA9.jpg", 255, "\xC3\xA9t\xC3\xA9.jpg"},
                      SafeNameCase{"bad\xC3(.jpg", 255, "bad_(.jpg"},
                      SafeNameCase{"\xED\xA0\x80.jpg", 255, "___.jpg"},  // a UTF-16 surrogate
                      // Cut to 20 - 9 bytes (room for " (N)"), extension kept,
                      // no character cut in half.
                      SafeNameCase{"abcdefghijklmnop.jpg", 20, "abcdefg.jpg"},
                      SafeNameCase{"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.jpg", 16, "\xC3\xA9.jpg"},
                      SafeNameCase{"x.jpg", 9, ""}));

// ---------------------------------------------------------------- the index itself

TEST(FileIndexTest, AStartSectorGivesTheLiveFileBeforeDeletedOnesAndTheNewestDeleted) {
  FileIndex index;
  const std::vector<SectorRun> at100{{100, 8}}, at200{{200, 8}, {300, 8}}, sparse{{0, 8, true}};
  index.Add({"DCIM/", "old.jpg", 10, 1000, true, at100});
  index.Add({"DCIM/", "live.jpg", 20, 500, false, at100});
  index.Add({"DCIM/", "newer.jpg", 30, 2000, true, at100});
  index.Add({"", "two.jpg", 40, 3000, true, at200});
  index.Add({"", "older.jpg", 50, 2500, true, at200});
  EXPECT_FALSE(index.Add({"", "empty.jpg", 0, 0, false, at200}));
  EXPECT_FALSE(index.Add({"", "hole.jpg", 10, 0, false, sparse}));
  index.Seal();
  EXPECT_EQ(index.Count(), 5u);
  EXPECT_EQ(index.Original(*index.AtFirstSector(100)).path, "DCIM/live.jpg");
  const OriginalFile two = index.Original(*index.AtFirstSector(200));
  EXPECT_EQ(two, (OriginalFile{"two.jpg", 40, 3000, true}));
  EXPECT_EQ(index.Runs(*index.AtFirstSector(200)), at200);
  EXPECT_FALSE(index.AtFirstSector(101));
  EXPECT_FALSE(index.AtFirstSector(300));  // only where data starts
}

// A volume that holds no file system, or none TSK knows: an empty index.
TEST(FileIndexTest, AVolumeWithoutAFileSystemHasAnEmptyIndex) {
  test::FakeVolumeSource source;
  auto disk = source.AddDisk('A', 4 << 20);
  disk->Plant(0, test::SampleJpeg(3000));
  OpenResult opened = source.Open('A');
  ASSERT_TRUE(opened.volume);
  const FileSystemIndex index = IndexFileSystems(*opened.volume, 4 << 20, {});
  EXPECT_TRUE(index.files.Empty());
  EXPECT_TRUE(index.fileSystems.empty());
  EXPECT_FALSE(index.cutShort);
}

}  // namespace
}  // namespace brindlewick
