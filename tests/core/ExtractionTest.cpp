/*
 * Checks that finds are copied off a volume exactly. Extractor writes them to files or to memory,
 * FindReader reads them at any offset, and CopyLength decides how far a find without a known
 * length reaches. The fixture plants a 6000-sector fake disk F whose sectors each repeat one
 * letter, cycling a to z, so Sectors() can take the expected bytes straight from the disk. Tests
 * cover runs and sparse runs, stop flags, the volume's end, unreadable sectors, failures to open,
 * create or write, existing and refused names, a volume past 2^32 sectors, and the private
 * temporary folder.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <map>
#include <set>
#include <tuple>

#include "carving/ScanEngine.h"
#include "extraction/Extraction.h"
#include "extraction/FindReader.h"
#include "support/FakeVolume.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using test::FakeDisk;
using test::FakeVolumeSource;
using test::ReadFileBytes;
using test::ScratchFolder;

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

struct ExtractionFixture : ::testing::Test {
  ExtractionFixture() {
    // Extractors below name the volume "f" or "F", and both open this disk; "Q" and "q" fail to
    // open.
    disk = source.AddDisk('F', 6000 * 512);
    for (std::uint64_t s = 0; s < 6000; ++s) {
      disk->Plant(s, Repeat(static_cast<char>('a' + s % 26), 512));
    }
  }
  // The find as a scan records it, its copy length fixed by its type's maximum size.
  FoundFile Found(std::uint64_t start, std::int64_t kb, std::uint64_t length = 0,
                  std::vector<SectorRun> runs = {}) const {
    // The find's own length, 0 when unknown, is kept apart from copyLength, the byte count a copy
    // will take. CopyLength works copyLength out from the length, the kilobyte maximum and the
    // disk's size.
    FoundFile file{"X1.JPG", "JPG", start, length};
    file.runs = std::move(runs);
    file.copyLength = CopyLength(file, kb, disk->bytes.size());
    return file;
  }
  ExtractOutcome Extract(std::uint64_t start, std::int64_t kb, const fs::path& to,
                         ExistingFile existing = ExistingFile::Truncate,
                         const std::atomic<bool>* stop = nullptr) {
    Extractor extractor(source, "f");
    return extractor.Extract(Found(start, kb), to, existing, stop);
  }
  // Takes the expected bytes from the disk image itself: count sectors starting at first.
  std::string Sectors(std::uint64_t first, std::uint64_t count) {
    return std::string(disk->bytes.begin() + first * 512,
                       disk->bytes.begin() + (first + count) * 512);
  }

  // Finds whose file's runs are known, and the bytes their copy holds.
  struct RunsCase {
    std::vector<SectorRun> runs;
    std::uint64_t length;
    std::string expected;
  };
  std::vector<RunsCase> FindsWithRuns() {
    const std::string zeros(512, '\0');
    // In order: runs out of disk order; a length ending 100 bytes into the last run; a sparse run
    // read as two zero sectors; runs that hold two sectors for a four-sector length, so the copy
    // goes on past sector 20 to 21 and 22; and a 2500-sector run with another run after it.
    return {
        {{{100, 2}, {10, 1}}, 3 * 512, Sectors(100, 2) + Sectors(10, 1)},
        {{{100, 2}, {10, 1}}, 2 * 512 + 100, Sectors(100, 2) + Sectors(10, 1).substr(0, 100)},
        {{{100, 1}, {0, 2, true}, {50, 1}},
         4 * 512,
         Sectors(100, 1) + zeros + zeros + Sectors(50, 1)},
        {{{100, 1}, {20, 1}}, 4 * 512, Sectors(100, 1) + Sectors(20, 3)},
        {{{3000, 2500}, {5, 3}}, 2503 * 512, Sectors(3000, 2500) + Sectors(5, 3)},
    };
  }

  FakeVolumeSource source;
  std::shared_ptr<FakeDisk> disk;
  ScratchFolder folder;
};

TEST_F(ExtractionFixture, CopiesTwiceTheKilobytesInSectors) {
  // kb becomes twice as many 512-byte sectors: 1 gives 2 and 2000 gives 4000, while 0 or a
  // negative value gives an empty file.
  for (const auto& [kb, sectors] : {std::pair{0, 0}, {1, 2}, {-5, 0}, {2000, 4000}}) {
    const fs::path to = folder / ("out" + std::to_string(kb));
    const ExtractOutcome outcome = Extract(7, kb, to);
    ASSERT_EQ(outcome.result, ExtractResult::Done) << kb;
    EXPECT_EQ(outcome.written, to);
    EXPECT_EQ(AsText(ReadFileBytes(to)), Sectors(7, sectors)) << kb;
  }
}

// A find that carries its file's runs is copied from them in order: its
// length, a sparse run as zeros, on after the last run when the runs hold
// less, and across runs larger than one read.
TEST_F(ExtractionFixture, AFindWithRunsIsCopiedFromThemInOrder) {
  for (const RunsCase& c : FindsWithRuns()) {
    // The find starts at its first run, and its length, not kb, sets how much is copied.
    const FoundFile file = Found(c.runs.front().first, 1, c.length, c.runs);
    const fs::path to = folder / "runs";
    ASSERT_EQ(Extractor(source, "f").Extract(file, to, ExistingFile::Truncate).result,
              ExtractResult::Done);
    EXPECT_EQ(AsText(ReadFileBytes(to)), c.expected) << c.runs.size() << " runs, " << c.length;
  }
}

// Read into memory, a find gives the bytes its copy holds; read with a head
// that does not suffice, it goes on where the head ended (no sector is read
// twice, the volume is opened once); with one that does, it ends there.
TEST_F(ExtractionFixture, AFindReadIntoMemoryGivesItsCopyReadingEachSectorOnce) {
  // Each case is read twice, once with the callback answering that the head suffices and once that
  // it does not. Reads are counted per offset, so any sector read twice shows up, and opens counts
  // how often the volume is opened.
  const struct {
    std::vector<SectorRun> runs;
    std::uint64_t length;
    std::uint64_t head;
    std::string expected;
  } cases[] = {
      {{}, 0, 0, Sectors(40, 4)},
      {{}, 0, 1024, Sectors(40, 4)},
      {{}, 0, 1100, Sectors(40, 4)},
      {{}, 0, 4096, Sectors(40, 4)},
      {{}, 3 * 512 + 7, 512, Sectors(40, 3) + Sectors(43, 1).substr(0, 7)},
      {{{100, 1}, {10, 2}, {50, 1}},
       4 * 512,
       1024,
       Sectors(100, 1) + Sectors(10, 2) + Sectors(50, 1)},
      {{{3000, 2500}, {5, 3}}, 2503 * 512, 2049 * 512, Sectors(3000, 2500) + Sectors(5, 3)},
  };
  for (const auto& c : cases) {
    // With no runs, a kb of 2 gives 4 sectors starting at 40.
    const FoundFile file = Found(c.runs.empty() ? 40 : c.runs.front().first, 2, c.length, c.runs);
    for (const bool headSuffices : {false, true}) {
      std::multiset<std::uint64_t> reads;
      disk->onRead = [&](std::uint64_t offset) { reads.insert(offset); };
      const int opens = source.opens;
      std::vector<std::uint8_t> bytes;
      std::size_t headSeen = 0;
      const ExtractOutcome outcome = Extractor(source, "f")
                                         .ReadInto(file, UINT64_MAX, bytes, nullptr, c.head,
                                                   [&](std::span<const std::uint8_t> head) {
                                                     headSeen = head.size();
                                                     return headSuffices;
                                                   });
      disk->onRead = nullptr;
      ASSERT_EQ(outcome.result, ExtractResult::Done);
      // The head handed to the callback is c.head rounded down to whole sectors and held to the
      // copy's size: 1100 gives 1024, and 4096 on a 2048-byte copy gives 2048.
      const std::size_t head = std::min<std::size_t>(c.head / 512 * 512, c.expected.size());
      EXPECT_EQ(headSeen, head) << c.head;
      // A sufficing head ends the read there, but a head of 0 never ends it.
      EXPECT_EQ(AsText(bytes), headSuffices && head > 0 ? c.expected.substr(0, head) : c.expected)
          << c.runs.size() << " runs, head " << c.head << (headSuffices ? " that suffices" : "");
      EXPECT_EQ(source.opens, opens + 1);
      for (const std::uint64_t offset : reads) EXPECT_EQ(reads.count(offset), 1u) << offset;
    }
  }
  // At most limit bytes; a stop ends the reading.
  std::vector<std::uint8_t> bytes;
  Extractor extractor(source, "f");
  // The limit cuts the copy to its first 1000 bytes, and a stop raised beforehand makes the read
  // report Stopped.
  ASSERT_EQ(extractor.ReadInto(Found(40, 2), 1000, bytes).result, ExtractResult::Done);
  EXPECT_EQ(AsText(bytes), Sectors(40, 2).substr(0, 1000));
  const std::atomic<bool> stop{true};
  EXPECT_EQ(extractor.ReadInto(Found(40, 2), UINT64_MAX, bytes, &stop).result,
            ExtractResult::Stopped);
}

// Read at any offset, straight from the volume, a find gives the bytes its
// copy holds: across runs, sparse runs and the reader's window; nothing past
// its end, and nothing once stopped.
TEST_F(ExtractionFixture, AFindReadAtAnyOffsetGivesTheBytesOfItsCopy) {
  std::vector<RunsCase> cases = FindsWithRuns();
  // Without runs, a kb of 600 reaches over 1200 sectors.
  cases.push_back({{}, 0, Sectors(40, 1200)});  // no runs: its maximum size, 600 KB
  // Offsets and sizes chosen to cross run boundaries, including 5 bytes before the end of the
  // 2500-sector run, plus a single read of 300000 bytes.
  const std::pair<std::uint64_t, std::size_t> reads[] = {
      {0, 10},           {500, 30}, {511 * 512, 4096}, {1000, 300000}, {2500 * 512 - 5, 10},
      {3 * 512 - 1, 20}, {0, 1},
  };
  for (const RunsCase& c : cases) {
    FoundFile file = Found(c.runs.empty() ? 40 : c.runs.front().first, 600, c.length, c.runs);
    file.name = "X1.MOV";
    file.type = "MOV";
    VolumeHandle volume(source, "f");
    FindReader find(volume, file, nullptr);
    ASSERT_TRUE(find.Open());
    EXPECT_EQ(find.Length(), c.expected.size());
    for (const auto& [offset, size] : reads) {
      std::vector<std::uint8_t> out(size);
      const auto got = find.Read(offset, out);
      ASSERT_TRUE(got.has_value());
      // Past the copy's end a read returns 0 bytes rather than failing: for the 1124-byte find,
      // offset 1535 gives nothing.
      const std::string want = offset < c.expected.size() ? c.expected.substr(offset, size) : "";
      EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*got)), want)
          << c.runs.size() << " runs, " << offset << " + " << size;
    }
  }
  std::atomic<bool> stop{false};
  VolumeHandle volume(source, "f");
  FindReader find(volume, Found(40, 600), &stop);
  ASSERT_TRUE(find.Open());
  std::vector<std::uint8_t> out(10);
  // A stop raised after Open makes the next Read fail, and a reader on a volume the source lacks
  // cannot open.
  stop = true;
  EXPECT_FALSE(find.Read(0, out).has_value());
  VolumeHandle elsewhere(source, "q");
  EXPECT_FALSE(FindReader(elsewhere, Found(40, 600)).Open());
}

TEST_F(ExtractionFixture, ACopyStopsAtTheEndOfTheVolume) {
  // From sector 5999, a kb of 4 asks for 8 sectors, but only one remains. The rest is neither
  // copied nor counted as unreadable.
  const ExtractOutcome outcome = Extract(5999, 4, folder / "last");
  ASSERT_EQ(outcome.result, ExtractResult::Done);
  EXPECT_EQ(AsText(ReadFileBytes(folder / "last")), Sectors(5999, 1));
  EXPECT_EQ(outcome.unreadableSectors, 0u);  // nothing past the end is called unreadable

  // An image whose size is not a whole number of sectors: its last bytes too.
  disk->bytes.resize(6000 * 512 + 100, 'z');
  const ExtractOutcome tail = Extract(5999, 2000, folder / "tail");
  ASSERT_EQ(tail.result, ExtractResult::Done);
  EXPECT_EQ(AsText(ReadFileBytes(folder / "tail")), Sectors(5999, 1) + std::string(100, 'z'));
  EXPECT_EQ(tail.unreadableSectors, 0u);
}

TEST_F(ExtractionFixture, OnlyUnreadableSectorsBecomeZeros) {
  // Sector 2100 fails to read. With pageCache a failure covers a whole page, yet either way the
  // copy holds exactly one zero sector, at 2100, and counts one unreadable sector, so readable
  // neighbours of a failed read are not turned into zeros.
  disk->badSectors = {{2100, 2101}};
  for (const bool pageCache : {false, true}) {  // through the cache the whole page fails
    disk->pageCache = pageCache;
    // A kb of 1000 is 2000 sectors: 100 good, 1 bad and 1899 good.
    const ExtractOutcome outcome = Extract(2000, 1000, folder / "bad");  // 2000 sectors
    ASSERT_EQ(outcome.result, ExtractResult::Done);
    EXPECT_EQ(AsText(ReadFileBytes(folder / "bad")),
              Sectors(2000, 100) + std::string(512, '\0') + Sectors(2101, 1899));
    EXPECT_EQ(outcome.unreadableSectors, 1u);
  }
}

TEST_F(ExtractionFixture, StopRemovesThePartialFile) {
  std::atomic<bool> stop{true};
  // A stop raised beforehand and one raised by the first disk read both end in Stopped, with no
  // file left behind.
  EXPECT_EQ(Extract(0, 10, folder / "a", ExistingFile::Truncate, &stop).result,
            ExtractResult::Stopped);
  EXPECT_FALSE(fs::exists(folder / "a"));

  stop = false;
  disk->onRead = [&](std::uint64_t) { stop = true; };  // raised during the first run
  EXPECT_EQ(Extract(0, 2000, folder / "b", ExistingFile::Truncate, &stop).result,
            ExtractResult::Stopped);
  EXPECT_FALSE(fs::exists(folder / "b"));
}

TEST_F(ExtractionFixture, FailuresToOpenOrCreateWriteNothing) {
  Extractor elsewhere(source, "Q");
  const ExtractOutcome notOpened =
      elsewhere.Extract(Found(0, 1), folder / "x", ExistingFile::Truncate);
  EXPECT_EQ(notOpened.result, ExtractResult::NotOpened);
  // The error passed on is the source's own open error, and no file is created.
  EXPECT_EQ(notOpened.error, source.openError);
  EXPECT_FALSE(fs::exists(folder / "x"));

  const fs::path unreachable = folder / "no-such-folder" / "x";
  const ExtractOutcome notCreated = Extract(0, 1, unreachable);
  EXPECT_EQ(notCreated.result, ExtractResult::NotCreated);
  // The create error names the path and carries the system's error text.
  EXPECT_NE(notCreated.error.find(unreachable.string()), std::string::npos);
  EXPECT_NE(notCreated.error.find("No such file or directory"), std::string::npos);
}

TEST_F(ExtractionFixture, ExistingFilesAreKeptOrTruncatedAsAsked) {
  test::WriteFileBytes(folder / "F1.JPG", "precious");
  test::WriteFileBytes(folder / "F1 (1).JPG", "precious too");
  // Keep finds F1.JPG and F1 (1).JPG taken and writes to F1 (2).JPG, leaving both existing files
  // untouched.
  const ExtractOutcome kept = Extract(3, 1, folder / "F1.JPG", ExistingFile::Keep);
  ASSERT_EQ(kept.result, ExtractResult::Done);
  EXPECT_EQ(kept.written, folder / "F1 (2).JPG");
  EXPECT_EQ(AsText(ReadFileBytes(folder / "F1.JPG")), "precious");
  EXPECT_EQ(AsText(ReadFileBytes(folder / "F1 (2).JPG")), Sectors(3, 2));

  // Temporary files reuse their name.
  ASSERT_EQ(Extract(3, 1, folder / "temp.JPG").result, ExtractResult::Done);
  ASSERT_EQ(Extract(4, 1, folder / "temp.JPG").result, ExtractResult::Done);
  EXPECT_EQ(AsText(ReadFileBytes(folder / "temp.JPG")), Sectors(4, 2));
}

// A name the folder refuses (here one too long for it) shows only as the file
// takes it: the find then goes under its fallback name, compared with what is
// there by reading back what was written, not the card again. A second run
// finds it there.
TEST_F(ExtractionFixture, ARefusedNameFallsBackWithoutASecondRead) {
  const std::string refused = Repeat('x', 300) + ".JPG";
  // The disk counts every sector read. After both runs, sectors 3 and 4 were read twice each, once
  // per run.
  disk->countSectorReads = true;
  for (const bool again : {false, true}) {
    auto out = OutputFolder::Open(folder.Path());
    ASSERT_TRUE(out);
    Extractor extractor(source, "F");
    const ExtractOutcome outcome =
        extractor.SaveInto(Found(3, 1), *out, refused, "X1.JPG", nullptr);
    ASSERT_EQ(outcome.result, ExtractResult::Done) << outcome.error;
    // nameRefused carries the system's reason. The second run finds X1.JPG with the same bytes,
    // reports alreadyThere, and leaves a single file.
    EXPECT_NE(outcome.nameRefused.find("File name too long"), std::string::npos)
        << outcome.nameRefused;
    EXPECT_EQ(outcome.alreadyThere, again);
    EXPECT_EQ(outcome.written, folder / "X1.JPG");
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.Path()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"X1.JPG"});
  EXPECT_EQ(AsText(ReadFileBytes(folder / "X1.JPG")), Sectors(3, 2));
  EXPECT_EQ(disk->sectorReads, (std::map<std::uint64_t, int>{{3, 2}, {4, 2}}));
}

TEST_F(ExtractionFixture, AFullDestinationEndsWithAnErrorAndNoPartialFile) {
  // A file size limit makes writes fail as on a full disk.
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Lowering RLIMIT_FSIZE to 1 MiB plus 4096 makes writes past it fail. Ignoring SIGXFSZ turns
  // what would end the process into a failed write with EFBIG. Both settings are restored right
  // after the copy.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1024 * 1024 + 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // A kb of 2000 asks for 2,048,000 bytes, well past the limit.
  const ExtractOutcome outcome = Extract(0, 2000, folder / "big");
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(outcome.result, ExtractResult::WriteFailed);
  EXPECT_NE(outcome.error.find("File too large"), std::string::npos) << outcome.error;
  EXPECT_FALSE(fs::exists(folder / "big"));
}

TEST_F(ExtractionFixture, AKnownLengthWinsOverTheMaximumSize) {
  Extractor extractor(source, "F");
  // Longer than the maximum size, shorter than it, and reaching past the end.
  for (const auto& [start, length, kb, copied] : {std::tuple{100ull, 5000ull, 1, 5000ull},
                                                  {100ull, 700ull, 2000, 700ull},
                                                  {5998ull, 5000ull, 1, 1024ull}}) {
    // Length 5000 wins over kb 1's 1024 bytes and length 700 over kb 2000. From sector 5998 only
    // two sectors, 1024 bytes, of the 5000 remain.
    const ExtractOutcome outcome =
        extractor.Extract(Found(start, kb, length), folder / "x", ExistingFile::Truncate);
    ASSERT_EQ(outcome.result, ExtractResult::Done);
    const auto first = disk->bytes.begin() + static_cast<std::ptrdiff_t>(start * 512);
    EXPECT_EQ(AsText(ReadFileBytes(folder / "x")),
              std::string(first, first + static_cast<std::ptrdiff_t>(copied)))
        << start << " " << length;
    EXPECT_EQ(outcome.bytesWritten, copied);
  }
}

// A volume a little larger than 2 TiB that reads without storing: each sector
// holds its own number.
class NumberedVolume final : public Volume {
 public:
  // The byte at offset at holds byte at%8 of its sector number, lowest byte first, so the first 8
  // bytes of each sector spell its number in little-endian order. Every read fills the whole span.
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint64_t at = offset + i;
      out[i] = static_cast<std::uint8_t>((at / 512) >> (8 * (at % 8)));
    }
    return static_cast<std::ptrdiff_t>(out.size());
  }
};

class NumberedSource final : public VolumeSource {
 public:
  // 2^32 + 64 sectors, just past what 32 bits can count.
  static constexpr std::uint64_t kSectors = (std::uint64_t{1} << 32) + 64;
  // Opens any letter without error.
  OpenResult Open(char) override { return {std::make_unique<NumberedVolume>(), {}, 0}; }
  std::optional<std::uint64_t> TotalBytes(char) override { return kSectors * 512; }
};

TEST(LargeVolumeTest, SectorsPastTwoToTheThirtySecondAreAddressedExactly) {
  NumberedSource source;
  ScratchFolder folder;
  Extractor extractor(source, "F");
  // Sector 2^32 + 3 would land on sector 3 if an offset were cut to 32 bits. A kb of 1 copies 1024
  // bytes, which is two sectors.
  const std::uint64_t sector = (std::uint64_t{1} << 32) + 3;
  FoundFile far{"X.JPG", "JPG", sector};
  far.copyLength = CopyLength(far, 1, NumberedSource::kSectors * 512);
  ASSERT_EQ(extractor.Extract(far, folder / "far", ExistingFile::Truncate).result,
            ExtractResult::Done);
  const auto bytes = ReadFileBytes(folder / "far");
  ASSERT_EQ(bytes.size(), 1024u);
  // Rebuilds the numbers at the start of both copied sectors.
  std::uint64_t first = 0, second = 0;
  for (int i = 0; i < 8; ++i) {
    first |= std::uint64_t{bytes[i]} << (8 * i);
    second |= std::uint64_t{bytes[512 + i]} << (8 * i);
  }
  EXPECT_EQ(first, sector);
  EXPECT_EQ(second, sector + 1);

  // The scan counts and reports in 64 bits: stopped after its first report.
  struct FirstStatus final : ScanObserver {
    void ReportScanStarted() override {}
    void ReportProgress(int) override {}
    // Raises the stop at the first status, so only the scan's opening message is kept.
    void ReportStatus(const std::string& text) override {
      status = text;
      flags->stop = true;
    }
    void ReportTypeFound(const std::string&) override {}
    void ReportScanEnded(const ScanSummary&) override {}
    std::string status;
    ScanFlags* flags = nullptr;
  } observer;
  ScanFlags flags;
  observer.flags = &flags;
  FoundFileRegister found;
  const ScanRequest request{"F", {{"JPG", "F", 1}}};
  const ScanSummary summary = ScanVolume({request, source, found, observer, flags});
  EXPECT_EQ(summary.totalSectors, NumberedSource::kSectors);
  // 4294967360 is 2^32 + 64, the full sector count.
  EXPECT_EQ(observer.status, "Searching sector 0 of 4294967360");
  EXPECT_EQ(summary.end, ScanEnd::Stopped);
}

TEST(TemporaryFolderTest, IsPrivateAndGoesWithItsFiles) {
  std::string error;
  auto temp = TempFolder::Create(&error);
  ASSERT_TRUE(temp) << error;
  const fs::path path = temp->Path();
  // Only the owner may read, write or enter the folder.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
  // TemporaryPath joins the prefix and the type inside the folder.
  EXPECT_EQ(TemporaryPath(*temp, "temp1.", "RIFF"), path / "temp1.RIFF");
  test::WriteFileBytes(TemporaryPath(*temp, "temp.", "JPG"), "x");
  // Destroying the TempFolder removes the folder with the file still inside it.
  temp.reset();
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace brindlewick
