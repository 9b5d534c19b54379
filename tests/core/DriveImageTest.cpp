// Copying a failing drive into an image file: what is read, how often each
// sector is asked of the drive, the map left beside the image, a copy stopped
// and carried on, and the map read by GNU ddrescue.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/DriveImager.h"
#include "imaging/ImageFiles.h"
#include "imaging/RescueMap.h"
#include "support/FakeVolume.h"
#include "support/LoopMount.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using test::FakeDisk;
using test::FakeVolumeSource;
using test::Quote;
using test::RunCommand;
using test::ScratchFolder;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kBlockSectors = kMiB / 512;

// Raises the stop flag at the report given, counted from 1.
struct StopAt final : ImagingObserver {
  StopAt(std::atomic<bool>& flag, int at) : stop(flag), stopAt(at) {}
  void ReportImaging(const ImagingProgress& progress) override {
    last = progress;
    if (++reports == stopAt) stop = true;
  }
  std::atomic<bool>& stop;
  int stopAt;
  int reports = 0;
  ImagingProgress last;
};

// A card of size bytes: each sector's bytes tell its number, but for an
// empty MiB, which the image keeps as zeros.
std::shared_ptr<FakeDisk> MakeCard(
    FakeVolumeSource& volumes, std::uint64_t size,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& bad) {
  auto disk = volumes.AddDisk('F', size);
  for (std::uint64_t at = 0; at < size; ++at) {
    disk->bytes[at] = static_cast<std::uint8_t>((at / 512 * 7 + at % 512) % 251 + 1);
  }
  if (size > 4 * kMiB) std::fill_n(disk->bytes.begin() + 3 * kMiB, kMiB, std::uint8_t{0});
  disk->badSectors = bad;
  disk->pageCache = true;
  disk->countSectorReads = true;
  return disk;
}

bool IsBad(const FakeDisk& disk, std::uint64_t sector) {
  for (const auto& [first, end] : disk.badSectors) {
    if (sector >= first && sector < end) return true;
  }
  return false;
}

// The card as its image must be: zeros where it cannot be read.
std::vector<std::uint8_t> Expected(const FakeDisk& disk) {
  std::vector<std::uint8_t> bytes = disk.bytes;
  for (const auto& [first, end] : disk.badSectors) {
    for (std::uint64_t s = first; s < end; ++s) {
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(s * 512),
                  std::min<std::uint64_t>(512, bytes.size() - s * 512), std::uint8_t{0});
    }
  }
  return bytes;
}

RescueMap ReadMap(const fs::path& path, std::uint64_t size) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  auto map = RescueMap::Parse(text, size, &error);
  EXPECT_TRUE(map) << error << "\n" << text;
  return map.value_or(RescueMap(size));
}

// The areas of the map that hold status, as [first sector, end sector).
std::vector<std::pair<std::uint64_t, std::uint64_t>> SectorsWith(const RescueMap& map,
                                                                 AreaStatus status) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sectors;
  for (const MapArea& area : map.Areas()) {
    if (area.status == status) {
      sectors.emplace_back(area.position / 512, (area.position + area.size + 511) / 512);
    }
  }
  return sectors;
}

ImagingReport Copy(FakeVolumeSource& volumes, const fs::path& image, ImagingObserver* observer,
                   const std::atomic<bool>& stop) {
  return CopyDriveToImage({volumes, 'F', image, {}, stop, observer, {}, std::chrono::hours(1)});
}

struct Layout {
  const char* name;
  std::uint64_t size;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bad;  // [first, end) sectors, in order
};

const Layout kLayouts[] = {
    {"healthy", 6 * kMiB, {}},
    {"one bad sector", 6 * kMiB, {{3000, 3001}}},
    {"a run across a block's end", 6 * kMiB, {{2040, 2055}}},
    {"first and last, a partial last sector", 5 * kMiB + 700, {{0, 1}, {10241, 10242}}},
    {"a failing area over many blocks",
     12 * kMiB,
     {{2100, 2101}, {4200, 4201}, {6300, 6302}, {8400, 8401}, {10500, 10501}, {12000, 12008}}},
};

// Each layout copied whole: the image holds the card's bytes and zeros for
// the bad sectors, which the map lists exactly; a good sector is read once
// unless a large read failed over it, then twice at most; a bad one twice
// at most, by a read that failed and alone.
TEST(DriveImageTest, ACopyReadsEachSectorOnceAndMapsTheBadOnes) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    ScratchFolder folder;
    FakeVolumeSource volumes;
    const auto disk = MakeCard(volumes, layout.size, layout.bad);
    std::atomic<bool> stop{false};
    StopAt observer(stop, 0);
    const ImagingReport report = Copy(volumes, folder / "card.img", &observer, stop);
    ASSERT_EQ(report.end, ImagingEnd::Completed) << report.error << report.refusal;

    EXPECT_EQ(test::ReadFileBytes(folder / "card.img"), Expected(*disk));
    const RescueMap map = ReadMap(folder / "card.img.map", layout.size);
    // Neighbouring runs of the layout are one area of the map.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bad;
    for (const auto& run : layout.bad) {
      if (!bad.empty() && bad.back().second == run.first)
        bad.back().second = run.second;
      else
        bad.push_back(run);
    }
    EXPECT_EQ(SectorsWith(map, AreaStatus::BadSector), bad);
    EXPECT_EQ(map.BytesToRead(), 0u);
    EXPECT_EQ(map.BytesWith(AreaStatus::Finished) + map.BytesWith(AreaStatus::BadSector),
              layout.size);
    std::uint64_t badCount = 0;
    for (const auto& [first, end] : layout.bad) badCount += end - first;
    EXPECT_EQ(report.badSectors, badCount);
    EXPECT_EQ(observer.last.badSectors, badCount);
    EXPECT_EQ(observer.last.doneBytes, layout.size);

    const std::uint64_t sectors = (layout.size + 511) / 512;
    for (std::uint64_t s = 0; s < sectors; ++s) {
      const int reads = disk->sectorReads[s];
      if (IsBad(*disk, s)) {
        EXPECT_LE(disk->badSectorReads[s], 2) << "bad sector " << s;
        continue;
      }
      bool blockFailed = false;
      for (std::uint64_t t = s / kBlockSectors * kBlockSectors;
           t < (s / kBlockSectors + 1) * kBlockSectors; ++t)
        blockFailed = blockFailed || IsBad(*disk, t);
      if (blockFailed) {
        EXPECT_LE(reads, 2) << "sector " << s;
      } else {
        EXPECT_EQ(reads, 1) << "sector " << s;
      }
    }
  }
}

// A copy stopped at any moment and carried on from its map gives the image
// and map of a copy made at once, and reads no sector it had read.
TEST(DriveImageTest, ACopyStoppedAndCarriedOnGivesTheSameImage) {
  const Layout& layout = kLayouts[4];
  for (const int stopAt : {1, 2, 5, 9, 20}) {
    SCOPED_TRACE(stopAt);
    ScratchFolder folder;
    FakeVolumeSource volumes;
    const auto disk = MakeCard(volumes, layout.size, layout.bad);
    std::atomic<bool> stop{false};
    StopAt stopping(stop, stopAt);
    const ImagingReport first = Copy(volumes, folder / "card.img", &stopping, stop);
    ASSERT_EQ(first.end, ImagingEnd::Stopped) << first.error;
    EXPECT_GT(ReadMap(folder / "card.img.map", layout.size).BytesToRead(), 0u);

    stop = false;
    StopAt going(stop, 0);
    const ImagingReport second = Copy(volumes, folder / "card.img", &going, stop);
    ASSERT_EQ(second.end, ImagingEnd::Completed) << second.error;
    EXPECT_TRUE(second.carriedOn);
    EXPECT_EQ(first.bytesRead + second.bytesRead, second.finishedBytes);
    EXPECT_EQ(test::ReadFileBytes(folder / "card.img"), Expected(*disk));
    const RescueMap map = ReadMap(folder / "card.img.map", layout.size);
    EXPECT_EQ(map.BytesWith(AreaStatus::BadSector) / 512, second.badSectors);
    EXPECT_EQ(second.badSectors, 14u);
    for (std::uint64_t s = 0; s < layout.size / 512; ++s) {
      if (!IsBad(*disk, s)) {
        EXPECT_LE(disk->sectorReads[s], 2) << "sector " << s;
      }
    }
  }
}

// A drive of which no large read succeeds is taken as dead before its
// sectors are tried one by one: the map leaves them all to be read later.
TEST(DriveImageTest, ADriveThatReadsNothingEndsTheCopyBeforeSectorBySector) {
  ScratchFolder folder;
  FakeVolumeSource volumes;
  MakeCard(volumes, 8 * kMiB, {{0, 8 * kMiB / 512}});
  const std::atomic<bool> stop{false};
  const ImagingReport report = Copy(volumes, folder / "card.img", nullptr, stop);
  EXPECT_EQ(report.end, ImagingEnd::Lost);
  EXPECT_EQ(report.error, "could not be read at all: every read failed");
  const RescueMap map = ReadMap(folder / "card.img.map", 8 * kMiB);
  EXPECT_EQ(map.BytesToRead(), 8 * kMiB);
  EXPECT_EQ(map.BytesWith(AreaStatus::BadSector), 0u);
}

// What is never written over, and a map that is not one.
TEST(DriveImageTest, AnImageIsNeverWrittenOver) {
  struct Case {
    const char* name;
    const char* image;  // the file's bytes there before; null: none
    const char* map;
    bool refused;  // else failed
  };
  const Case cases[] = {
      {"an image without its map", "mine", nullptr, true},
      {"a map whose image is gone", nullptr, "0x0 ?\n0x0 0x100000 +\n", false},
      {"a map of a larger drive", "mine", "0x0 ?\n0x0 0x10000000 +\n", false},
      {"a file that is no map", "mine", "holiday photos\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    FakeVolumeSource volumes;
    const auto disk = MakeCard(volumes, 2 * kMiB, {});
    if (c.image) test::WriteFileBytes(folder / "card.img", c.image);
    if (c.map) test::WriteFileBytes(folder / "card.img.map", c.map);
    const std::atomic<bool> stop{false};
    const ImagingReport report = Copy(volumes, folder / "card.img", nullptr, stop);
    EXPECT_EQ(report.end, c.refused ? ImagingEnd::Refused : ImagingEnd::Failed);
    EXPECT_FALSE((c.refused ? report.refusal : report.error).empty());
    EXPECT_EQ(disk->reads, 0);
    EXPECT_EQ(fs::exists(folder / "card.img"), c.image != nullptr);
    if (c.image) {
      const auto bytes = test::ReadFileBytes(folder / "card.img");
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.image);
    }
    EXPECT_EQ(fs::exists(folder / "card.img.map"), c.map != nullptr);
  }

  // Its map named as the image itself: the map would be renamed over it.
  ScratchFolder folder;
  FakeVolumeSource volumes;
  MakeCard(volumes, kMiB, {});
  const std::atomic<bool> stop{false};
  const ImagingReport report =
      CopyDriveToImage({volumes, 'F', folder / "card.img", folder / "card.img", stop, nullptr, {}});
  EXPECT_EQ(report.end, ImagingEnd::Failed);
  EXPECT_EQ(report.error,
            "the map must be another file than the image " + (folder / "card.img").string());
  EXPECT_FALSE(fs::exists(folder / "card.img"));
}

// GNU ddrescue reads the map: it carries a stopped copy on, reading only what
// the map leaves to read, and lists the bad sectors of a whole one.
TEST(DriveImageTest, DdrescueCarriesOnFromTheMap) {
  if (RunCommand("ddrescue --version && ddrescuelog --version") != 0) {
    GTEST_SKIP() << "GNU ddrescue is not installed (tools/install-deps.sh installs it)";
  }
  ScratchFolder folder;
  FakeVolumeSource volumes;
  const Layout& layout = kLayouts[4];
  const auto disk = MakeCard(volumes, layout.size, layout.bad);
  std::atomic<bool> stop{false};
  StopAt stopping(stop, 4);
  ASSERT_EQ(Copy(volumes, folder / "card.img", &stopping, stop).end, ImagingEnd::Stopped);
  const RescueMap stopped = ReadMap(folder / "card.img.map", layout.size);

  // ddrescue's source differs from the card where the copy is finished: it
  // must leave those areas alone.
  std::vector<std::uint8_t> source = Expected(*disk);
  for (const MapArea& area : stopped.Areas()) {
    if (area.status == AreaStatus::Finished) {
      std::fill_n(source.begin() + static_cast<std::ptrdiff_t>(area.position), area.size,
                  std::uint8_t{0xEE});
    }
  }
  test::WriteFileBytes(folder / "source.img", std::string(source.begin(), source.end()));
  std::string output;
  ASSERT_EQ(RunCommand("ddrescue -q -b 512 " + Quote((folder / "source.img").string()) + " " +
                           Quote((folder / "card.img").string()) + " " +
                           Quote((folder / "card.img.map").string()),
                       &output),
            0)
      << output;
  EXPECT_EQ(test::ReadFileBytes(folder / "card.img"), Expected(*disk));
  EXPECT_EQ(ReadMap(folder / "card.img.map", layout.size).BytesWith(AreaStatus::Finished),
            layout.size - stopped.BytesWith(AreaStatus::BadSector));

  // A whole copy: ddrescuelog lists the bad sectors, one a line.
  ScratchFolder whole;
  FakeVolumeSource again;
  MakeCard(again, layout.size, layout.bad);
  stop = false;
  ASSERT_EQ(Copy(again, whole / "card.img", nullptr, stop).end, ImagingEnd::Completed);
  ASSERT_EQ(
      RunCommand("ddrescuelog -b 512 --list-blocks=- " + Quote((whole / "card.img.map").string()),
                 &output),
      0)
      << output;
  std::string expected;
  for (const auto& [first, end] : layout.bad) {
    for (std::uint64_t s = first; s < end; ++s) expected += std::to_string(s) + "\n";
  }
  EXPECT_EQ(output, expected);
}

}  // namespace
}  // namespace brindlewick
