// A failing card is read once: every pass over a drive (the file-system
// index, the scan, the deep check's walks, thumbnails, previews, recovery)
// shares the sectors known to fail, and none of them asks for one again.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "carving/ScanEngine.h"
#include "extraction/Extraction.h"
#include "platform/UnreadableSectors.h"
#include "support/FakeVolume.h"
#include "support/FileSamples.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using SectorRuns = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // [first, end)

TEST(UnreadableSectorsTest, KeepsRunsWhateverTheOrderOfFailures) {
  const std::pair<std::vector<std::uint64_t>, SectorRuns> cases[] = {
      {{5, 6, 7}, {{5, 8}}},       {{7, 6, 5}, {{5, 8}}},
      {{5, 7, 6}, {{5, 8}}},       {{5, 5, 9}, {{5, 6}, {9, 10}}},
      {{0, 2, 4, 3, 1}, {{0, 5}}}, {{UINT64_MAX - 1, 0}, {{0, 1}, {UINT64_MAX - 1, UINT64_MAX}}},
  };
  for (const auto& [added, runs] : cases) {
    UnreadableSectors map;
    for (const std::uint64_t sector : added) map.Add(sector);
    SectorRuns held;
    for (auto next = map.NextFrom(0); next; next = map.NextFrom(held.back().second)) {
      std::uint64_t end = *next;
      while (end < UINT64_MAX && map.Holds(end)) ++end;
      held.emplace_back(*next, end);
    }
    EXPECT_EQ(held, runs) << ::testing::PrintToString(added);
  }
}

TEST(UnreadableSectorsTest, AMediumFailingEverywhereCannotFillMemory) {
  UnreadableSectors map;
  for (std::uint64_t run = 0; run < UnreadableSectors::kMaxRuns + 100; ++run) map.Add(run * 2);
  EXPECT_EQ(map.Count(), UnreadableSectors::kMaxRuns);
  map.Add(1);  // joins the first two runs
  EXPECT_EQ(map.NextFrom(0), 0u);
  EXPECT_EQ(map.NextFrom(3), 4u);
}

// A disk of 6000 sectors, each filled with its own letter, with finds across
// the bad sectors.
struct SparingFixture : ::testing::Test {
  void MakeDisk(const SectorRuns& bad, bool pageCache) {
    disk = source.AddDisk('F', 6000 * 512);
    for (std::uint64_t s = 0; s < 6000; ++s)
      disk->Plant(s, std::string(512, static_cast<char>('a' + s % 26)));
    for (const auto& [at, sectors] : {std::pair{1, 40}, {2096, 40}, {2990, 20}, {5992, 8}})
      disk->Plant(at, test::SampleJpeg(sectors * 512));
    disk->badSectors = bad;
    disk->pageCache = pageCache;
  }

  // The bytes of count sectors from first, zeros where a sector is bad.
  std::string Expected(std::uint64_t first, std::uint64_t count) const {
    std::string bytes(disk->bytes.begin() + first * 512,
                      disk->bytes.begin() + (first + count) * 512);
    for (const auto& [from, end] : disk->badSectors) {
      for (std::uint64_t s = std::max(from, first); s < std::min(end, first + count); ++s)
        bytes.replace((s - first) * 512, 512, std::string(512, '\0'));
    }
    return bytes;
  }

  ScanSummary Scan() {
    ScanRequest request{"F", {{"JPG", "FoundFileJPG", 20}}};
    request.deepCheck = true;
    request.readFileSystem = true;
    found.ClearFoundFiles();
    ScanSummary summary;
    struct Ended final : ScanObserver {
      explicit Ended(ScanSummary& into) : summary(into) {}
      void ReportScanStarted() override {}
      void ReportProgress(int) override {}
      void ReportStatus(const std::string&) override {}
      void ReportTypeFound(const std::string&) override {}
      void ReportScanEnded(const ScanSummary& s) override { summary = s; }
      ScanSummary& summary;
    } ended(summary);
    ScanFlags flags;
    ScanThreadMain({request, source, found, ended, flags});
    return summary;
  }

  test::FakeVolumeSource source;
  std::shared_ptr<test::FakeDisk> disk;
  FoundFileRegister found;
  test::ScratchFolder folder;
};

// Searched twice, each find copied out twice (a thumbnail, then recovery):
// each bad sector is read by one read that fails and once alone, and still
// only the bad sectors are lost.
TEST_F(SparingFixture, EachBadSectorIsAskedOfTheDeviceAtMostTwice) {
  const std::pair<const char*, SectorRuns> layouts[] = {
      {"one sector", {{2100, 2101}}},
      {"two in one page", {{2101, 2102}, {2106, 2107}}},
      {"a run across pages", {{2110, 2125}}},
      {"several in one large read", {{2100, 2101}, {2500, 2501}, {3000, 3001}}},
      {"the first sector", {{0, 1}}},
      {"the last sector", {{5999, 6000}}},
  };
  for (const auto& [name, bad] : layouts) {
    for (const bool pageCache : {false, true}) {
      SCOPED_TRACE(std::string(name) + (pageCache ? ", through a page cache" : ""));
      MakeDisk(bad, pageCache);
      std::uint64_t badCount = 0;
      for (const auto& [first, end] : bad) badCount += end - first;
      for (int search = 0; search < 2; ++search) {
        const ScanSummary summary = Scan();
        EXPECT_EQ(summary.end, ScanEnd::Completed);
        EXPECT_EQ(summary.unreadableSectors, badCount);
        EXPECT_EQ(summary.sectorsTested, 6000u - badCount);
        Extractor extractor(source, "F");
        for (const FoundFile& file : found.Files()) {
          for (const char* copy : {"thumbnail", "recovered"}) {
            const fs::path to = folder / (copy + file.name);
            const ExtractOutcome outcome = extractor.Extract(file, to, ExistingFile::Truncate);
            ASSERT_EQ(outcome.result, ExtractResult::Done);
            const auto bytes = test::ReadFileBytes(to);
            const std::uint64_t length = CopyLength(file, 20, 6000 * 512);
            ASSERT_EQ(bytes.size(), length) << file.name;
            EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) ==
                        Expected(file.startSector, length / 512))
                << file.name;
          }
        }
      }
      for (const auto& [first, end] : bad) {
        for (std::uint64_t s = first; s < end; ++s) {
          EXPECT_GE(disk->badSectorReads[s], 1) << s;
          EXPECT_LE(disk->badSectorReads[s], 2) << s;
        }
      }
    }
  }
}

// Reads as The Sleuth Kit makes them, at any byte and of any length: each
// delivers the right bytes up to the bad sector and fails on it, before the
// sector is known and after.
TEST_F(SparingFixture, ReadsAtAnyByteStopAtTheBadSectorAndFailOnIt) {
  constexpr std::uint64_t kBad = 2100 * 512;
  const std::pair<std::uint64_t, std::uint64_t> reads[] = {
      {2080 * 512, 40 * 512}, {2080 * 512 + 100, 30 * 512}, {kBad, 512},
      {kBad + 60, 100},       {kBad + 512, 4096},           {kBad - 511, 1000},
      {2104 * 512 - 7, 20},   {kBad + 512 - 1, 2},
  };
  for (const bool pageCache : {false, true}) {
    MakeDisk({{2100, 2101}}, pageCache);
    OpenResult opened = source.Open('F');
    ASSERT_TRUE(opened.volume);
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& [offset, length] : reads) {
        SCOPED_TRACE(::testing::Message()
                     << "offset " << offset << " length " << length
                     << (pageCache ? ", through a page cache" : "") << ", pass " << pass);
        const std::uint64_t readable = offset < kBad         ? std::min(length, kBad - offset)
                                       : offset < kBad + 512 ? 0
                                                             : length;
        std::vector<std::uint8_t> out(length, 0xEE);
        std::uint64_t done = 0;
        std::ptrdiff_t n = 0;
        while (done < length &&
               (n = opened.volume->ReadAt(offset + done, std::span(out).subspan(done))) > 0)
          done += static_cast<std::uint64_t>(n);
        EXPECT_EQ(done, readable);
        if (done < length) {
          EXPECT_EQ(n, -1);
        }
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(done),
                               disk->bytes.begin() + static_cast<std::ptrdiff_t>(offset)));
      }
    }
    EXPECT_LE(disk->badSectorReads[2100], 2);
  }
}

}  // namespace
}  // namespace brindlewick
