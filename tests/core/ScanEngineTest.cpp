#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <tuple>

#include "carving/FileTypes.h"
#include "carving/ScanEngine.h"
#include "support/AvcMovie.h"
#include "support/FakeVolume.h"
#include "support/FileSamples.h"

namespace brindlewick {
namespace {

using namespace std::string_literals;
using test::FakeDisk;
using test::FakeVolumeSource;

const std::string kJpg = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s;
const std::string kBmp = "BM"s;
const std::string kPng = "\x89PNG\r\n\x1A\n"s;
// A bitmap header the deep check believes: 1000 bytes, 10 x 10, 24 bits.
const std::string kRealBmp =
    "BM\xE8\x03\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x0A\0\0\0\x0A\0\0\0\x01\0\x18\0"s;

// Writes down every report, and can act on one (to raise the stop flag).
struct RecordingObserver final : ScanObserver {
  void ReportScanStarted() override { events.push_back("started"); }
  void ReportProgress(int percent) override { progress.push_back(percent); }
  void ReportStatus(const std::string& text) override { statuses.push_back(text); }
  void ReportPace(const ScanPaceReport& pace) override { paces.push_back(pace); }
  void ReportTypeFound(const std::string& type) override {
    events.push_back("found " + type + " after " + std::to_string(found->FoundCount()));
    if (onTypeFound) onTypeFound();
  }
  void ReportScanEnded(const ScanSummary& s) override {
    events.push_back("ended");
    summary = s;
  }

  const FoundFileRegister* found = nullptr;
  std::function<void()> onTypeFound;
  std::vector<std::string> events;
  std::vector<int> progress;
  std::vector<std::string> statuses;
  std::vector<ScanPaceReport> paces;
  ScanSummary summary;
};

ScanRequest RequestFor(std::vector<std::string> types) {
  ScanRequest request{"F", {}};
  for (const auto& type : types) request.entries.push_back({type, "FoundFile" + type, 2000});
  return request;
}

ScanRequest AllTypesRequest() {
  std::vector<std::string> types;
  for (const FileType& type : FileTypes()) types.emplace_back(type.extension);
  return RequestFor(types);
}

using FindList = std::vector<std::pair<std::string, std::uint64_t>>;

struct ScanFixture : ::testing::Test {
  std::shared_ptr<FakeDisk> AddDisk(std::uint64_t bytes) { return source.AddDisk('F', bytes); }

  ScanSummary Run(const ScanRequest& request) {
    observer.found = &found;
    ScanThreadMain({request, source, found, observer, flags, clock.Source()});
    return observer.summary;
  }

  FindList Finds() const {
    FindList finds;
    for (const FoundFile& f : found.Files()) finds.emplace_back(f.name, f.startSector);
    return finds;
  }

  FakeVolumeSource source;
  FoundFileRegister found;
  RecordingObserver observer;
  ScanFlags flags;
  test::FakeClock clock;
};

TEST_F(ScanFixture, ReportsStartProgressStatusAndEndInOrder) {
  AddDisk(1000 * 512)->Plant(21, kJpg);  // the sixth sector of the chunk at 16
  const ScanSummary summary = Run(AllTypesRequest());

  EXPECT_EQ(observer.events, (std::vector<std::string>{"started", "found JPG after 0", "ended"}));
  EXPECT_EQ(Finds(), (FindList{{"FoundFileJPG1.JPG", 21}}));
  // A status every third chunk: sectors 0, 24, ..., 984.
  ASSERT_EQ(observer.statuses.size(), 42u);
  EXPECT_EQ(observer.statuses.front(), "Searching sector 0 of 1000");
  EXPECT_EQ(observer.statuses.back(), "Searching sector 984 of 1000");
  // Progress before each of the 125 chunks, never going down, then 100.
  ASSERT_EQ(observer.progress.size(), 126u);
  EXPECT_TRUE(std::is_sorted(observer.progress.begin(), observer.progress.end()));
  EXPECT_EQ(observer.progress.front(), 0);
  EXPECT_EQ(observer.progress.back(), 100);
  EXPECT_EQ(summary.end, ScanEnd::Completed);
  EXPECT_EQ(summary.totalSectors, 1000u);
  EXPECT_EQ(summary.sectorsTested, 1000u);
  EXPECT_FALSE(flags.scanning);
}

// 16 MiB at 1 MiB/s: each status goes with the loop's pace, the time counted
// from before the first read.
TEST_F(ScanFixture, ReportsItsPaceWithEachStatus) {
  auto disk = AddDisk(16 << 20);
  disk->clock = &clock;
  disk->bytesPerSecond = 1 << 20;
  disk->Plant(100, kJpg);
  disk->Plant(5000, kJpg);
  disk->Plant(30000, kJpg);
  Run(RequestFor({"JPG"}));

  ASSERT_EQ(observer.paces.size(), observer.statuses.size());
  EXPECT_EQ(observer.paces.front().sector, 0u);
  EXPECT_EQ(observer.paces.front().elapsed, std::chrono::seconds(1));
  EXPECT_FALSE(observer.paces.front().bytesPerSecond);
  const auto at = std::find_if(observer.paces.begin(), observer.paces.end(),
                               [](const ScanPaceReport& pace) { return pace.sector == 24576; });
  ASSERT_NE(at, observer.paces.end());
  EXPECT_EQ(observer.statuses[at - observer.paces.begin()], "Searching sector 24576 of 32768");
  EXPECT_EQ(at->totalSectors, 32768u);
  EXPECT_EQ(at->found, 2u);
  EXPECT_EQ(at->elapsed, std::chrono::seconds(13));  // the 13th block has just been read
  ASSERT_TRUE(at->bytesPerSecond);
  EXPECT_NEAR(*at->bytesPerSecond, 1 << 20, 1);
  EXPECT_EQ(at->remaining, std::chrono::seconds(4));
}

// A range of 16 MiB: only its finds, numbered from 1; progress and pace over
// the sectors the loop reads, the deep check's margins around it included.
TEST_F(ScanFixture, ARangeListsItsFindsAndCountsItsProgressOverWhatItReads) {
  auto disk = AddDisk(16 << 20);
  disk->clock = &clock;
  disk->bytesPerSecond = 1 << 20;
  for (const std::uint64_t sector : {100, 8191, 8192, 12000, 16383, 16384})
    disk->Plant(sector, test::SampleJpeg(400));
  const struct {
    bool deep;
    std::uint64_t margin;  // sectors
    std::uint64_t readFirst, readEnd;
  } cases[] = {
      {false, 1000, 8192, 16384},  // the standard check needs no margin
      {true, 1000, 6144, 17384},   // from the start of the block the margin begins in
      {true, 0, 8192, 16384},
  };
  for (const auto& c : cases) {
    found.ClearFoundFiles();
    observer.progress.clear();
    observer.paces.clear();
    ScanRequest request = RequestFor({"JPG"});
    request.deepCheck = c.deep;
    request.sectors = SectorRange{8192, 16383};
    request.rangeMarginSectors = c.margin;
    const ScanSummary summary = Run(request);
    EXPECT_EQ(Finds(), (FindList{{"FoundFileJPG1.JPG", 8192},
                                 {"FoundFileJPG2.JPG", 12000},
                                 {"FoundFileJPG3.JPG", 16383}}))
        << c.deep << c.margin;
    EXPECT_EQ(summary.readFirst, c.readFirst);
    EXPECT_EQ(summary.readEnd, c.readEnd);
    EXPECT_EQ(summary.sectorsTested, c.readEnd - c.readFirst);
    EXPECT_EQ(observer.progress.front(), 0);
    EXPECT_TRUE(std::is_sorted(observer.progress.begin(), observer.progress.end()));
    EXPECT_EQ(observer.progress.back(), 100);
    ASSERT_FALSE(observer.paces.empty());
    EXPECT_EQ(observer.paces.back().totalSectors, c.readEnd - c.readFirst);
    EXPECT_GT(observer.paces.back().sector * 100 / observer.paces.back().totalSectors, 95u);
  }
}

TEST_F(ScanFixture, TestsEverySectorOnceAndNothingPastTheEnd) {
  // 1003 whole sectors and a part-sector that holds a signature.
  auto disk = AddDisk(1003 * 512 + 300);
  disk->Plant(0, kJpg);
  disk->Plant(1002, kPng);
  std::copy(kBmp.begin(), kBmp.end(), disk->bytes.begin() + 1003 * 512);
  const ScanSummary summary = Run(AllTypesRequest());
  EXPECT_EQ(Finds(), (FindList{{"FoundFileJPG1.JPG", 0}, {"FoundFilePNG2.PNG", 1002}}));
  EXPECT_EQ(summary.sectorsTested, 1003u);
  EXPECT_EQ(summary.unreadableSectors, 0u);
}

TEST_F(ScanFixture, NamesCarryOneRunningNumberAcrossTypes) {
  auto disk = AddDisk(64 * 512);
  disk->Plant(5, kJpg);
  disk->Plant(9, kBmp);
  disk->Plant(10, kBmp);  // two hits in one chunk
  disk->Plant(30, kJpg);
  Run(RequestFor({"JPG", "BMP"}));
  EXPECT_EQ(Finds(), (FindList{{"FoundFileJPG1.JPG", 5},
                               {"FoundFileBMP2.BMP", 9},
                               {"FoundFileBMP3.BMP", 10},
                               {"FoundFileJPG4.JPG", 30}}));
  EXPECT_EQ(observer.events[1], "found JPG after 0");
  EXPECT_EQ(observer.events[4], "found JPG after 3");
}

TEST_F(ScanFixture, OnlySelectedTypesAreFound) {
  auto disk = AddDisk(64 * 512);
  disk->Plant(5, kJpg);
  disk->Plant(9, kBmp);
  Run(RequestFor({"BMP", "WAV"}));
  EXPECT_EQ(Finds(), (FindList{{"FoundFileBMP1.BMP", 9}}));
}

// The same files placed further along the disk are found exactly that much later,
// across chunk and block boundaries.
TEST_F(ScanFixture, PlantedFilesMoveWithTheirOffset) {
  const std::pair<std::uint64_t, std::string> planted[] = {
      {0, kJpg}, {7, kBmp}, {8, kPng}, {2047, kJpg}, {2048, kBmp}};
  for (const std::uint64_t shift : {0u, 1u, 7u, 8u, 2041u, 2049u}) {
    FakeVolumeSource shifted;
    auto disk = shifted.AddDisk('F', 5000 * 512);
    for (const auto& [sector, bytes] : planted) disk->Plant(sector + shift, bytes);
    FoundFileRegister finds;
    ScanFlags scanFlags;
    RecordingObserver quiet;
    quiet.found = &finds;
    ScanVolume({RequestFor({"JPG", "BMP", "PNG"}), shifted, finds, quiet, scanFlags});
    ASSERT_EQ(finds.FoundCount(), std::size(planted)) << "shift " << shift;
    for (std::size_t i = 0; i < std::size(planted); ++i) {
      EXPECT_EQ(finds.Files()[i].startSector, planted[i].first + shift) << "shift " << shift;
    }
  }
}

TEST_F(ScanFixture, StopTakesEffectWithinOneSector) {
  auto disk = AddDisk(64 * 512);
  disk->Plant(3, kJpg);
  disk->Plant(4, kJpg);
  observer.onTypeFound = [&] { flags.stop = true; };
  const ScanSummary summary = Run(RequestFor({"JPG"}));
  EXPECT_EQ(Finds(), (FindList{{"FoundFileJPG1.JPG", 3}}));
  EXPECT_EQ(summary.end, ScanEnd::Stopped);
  EXPECT_EQ(summary.sectorsTested, 4u);  // sectors 0 to 3, and not 4
  EXPECT_EQ(observer.events.back(), "ended");
  EXPECT_NE(observer.progress.back(), 100);
  EXPECT_FALSE(flags.stop);  // cleared for the next scan
  EXPECT_FALSE(flags.scanning);
}

TEST_F(ScanFixture, AStopDuringASlowReadActsBeforeTheNextSector) {
  auto disk = AddDisk(6000 * 512);
  disk->Plant(0, kJpg);
  // The device answers only after the user has pressed Stop.
  disk->onRead = [this](std::uint64_t) {
    while (!flags.stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::thread user([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    flags.stop = true;
  });
  const ScanSummary summary = Run(RequestFor({"JPG"}));
  user.join();
  EXPECT_EQ(summary.end, ScanEnd::Stopped);
  EXPECT_EQ(summary.sectorsTested, 0u);
  EXPECT_EQ(found.FoundCount(), 0u);
}

// A find right after an unreadable sector is found, whether the volume fails
// reads of the bad sector only or, through the page cache, of its whole page.
TEST_F(ScanFixture, SkipsExactlyTheSectorsThatCannotBeRead) {
  for (const bool pageCache : {false, true}) {
    auto disk = AddDisk(3000 * 512);
    for (const std::uint64_t sector : {95, 96, 101, 104, 2047, 2052, 2056})
      disk->Plant(sector, kBmp);
    disk->badSectors = {{100, 101}, {2050, 2052}, {2996, 3000}};
    disk->pageCache = pageCache;
    found.ClearFoundFiles();
    const ScanSummary summary = Run(RequestFor({"BMP"}));
    std::vector<std::uint64_t> sectors;
    for (const FoundFile& f : found.Files()) sectors.push_back(f.startSector);
    EXPECT_EQ(sectors, (std::vector<std::uint64_t>{95, 96, 101, 104, 2047, 2052, 2056}));
    EXPECT_EQ(summary.unreadableSectors, 7u);
    EXPECT_EQ(summary.sectorsTested, 3000u - 7u);
    EXPECT_EQ(summary.end, ScanEnd::Completed);
  }
}

TEST_F(ScanFixture, ShortReadsLoseNothing) {
  auto disk = AddDisk(3000 * 512);
  disk->Plant(2999, kBmp);
  disk->maxBytesPerRead = 4096 + 100;
  const ScanSummary summary = Run(RequestFor({"BMP"}));
  EXPECT_EQ(Finds(), (FindList{{"FoundFileBMP1.BMP", 2999}}));
  EXPECT_EQ(summary.unreadableSectors, 0u);
}

// How a volume of 5000 sectors fails from sector 2048 on, and how its scan ends.
struct FailureFromAPoint {
  const char* name;
  bool cut;   // reads of the sectors before the point still succeed, as of a cut image
  bool told;  // the volume says its device has gone
  ScanEnd end;
  std::uint64_t tested, unreadable;
};

// A source that stops answering (a reader pulled out, a FUSE server killed)
// ends the scan where it went away, at once or after a run of failures; a
// cut or damaged image, which fails from a point to its end yet still reads
// what it read before, is scanned to the end with the rest counted unreadable.
TEST_F(ScanFixture, ASourceThatWentAwayEndsTheScanWhereACutImageIsScannedToItsEnd) {
  const FailureFromAPoint cases[] = {
      {"cut image", true, false, ScanEnd::Completed, 2048, 5000 - 2048},
      {"stops answering", false, false, ScanEnd::Lost, 2048, 0},
      {"says it is gone", false, true, ScanEnd::Lost, 2048, 0},
  };
  for (const FailureFromAPoint& c : cases) {
    for (const bool pageCache : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pageCache ? ", through a page cache" : ""));
      auto disk = AddDisk(5000 * 512);
      disk->pageCache = pageCache;
      disk->Plant(10, kBmp);
      disk->Plant(4000, kBmp);
      if (c.cut) {
        disk->badSectors = {{2048, 5000}};
      } else {
        disk->vanishAfterReads = 1;  // the first block is read, nothing after it
        disk->vanishingIsTold = c.told;
      }
      found.ClearFoundFiles();
      const ScanSummary summary = Run(RequestFor({"BMP"}));
      EXPECT_EQ(summary.end, c.end);
      EXPECT_EQ(Finds(), (FindList{{"FoundFileBMP1.BMP", 10}}));
      EXPECT_EQ(summary.sectorsTested, c.tested);
      EXPECT_EQ(summary.unreadableSectors, c.unreadable);
      if (c.end != ScanEnd::Lost) continue;
      EXPECT_EQ(summary.error,
                "went away at sector 2048 of 5000 (removed or disconnected); what was found "
                "before it is listed");
      EXPECT_LT(disk->reads, 5000 - 2048);  // not read on sector by sector to the end
      EXPECT_EQ(observer.events.back(), "ended");
    }
  }
}

// A PNG of 11 sectors whose sixth sector happens to start with "BM".
TEST_F(ScanFixture, WithTheDeepCheckAFindClaimsItsSectors) {
  auto disk = AddDisk(64 * 512);
  std::string png = test::SamplePng(0x1500);
  png.replace(5 * 512, kRealBmp.size(), kRealBmp);
  png = test::SamplePng(0).substr(0, 33) + png.substr(33);  // (a new CRC below)
  const std::size_t data = 8 + 25 + 8;                      // IDAT's data
  const std::size_t length = png.size() - data - 4 - 12;
  png.replace(data + length, 4, std::string{char(0), char(0), char(0), char(0)});
  const std::uint32_t crc = test::Crc32(png.substr(data - 4, length + 4));
  png.replace(
      data + length, 4,
      std::string{char(crc >> 24), char(crc >> 16 & 255), char(crc >> 8 & 255), char(crc & 255)});
  disk->Plant(10, png);
  disk->Plant(40, kBmp);
  ScanRequest request = RequestFor({"BMP", "PNG"});
  Run(request);
  EXPECT_EQ(
      Finds(),
      (FindList{{"FoundFilePNG1.PNG", 10}, {"FoundFileBMP2.BMP", 15}, {"FoundFileBMP3.BMP", 40}}));
  found.ClearFoundFiles();
  request.deepCheck = true;  // the stricter BMP test also wants a real header
  disk->Plant(40, kRealBmp);
  Run(request);
  EXPECT_EQ(Finds(), (FindList{{"FoundFilePNG1.PNG", 10}, {"FoundFileBMP2.BMP", 40}}));
  EXPECT_EQ(found.Files()[0].length, png.size());
}

// Finds with the deep check: start sector and length (0: end not known).
using DeepFinds = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>;

TEST_F(ScanFixture, WithTheDeepCheckNothingHidesAFileAndTheEndIsKnown) {
  auto disk = AddDisk(20000 * 512);
  // Random bytes everywhere, as on a used card; MPEG audio frame headers in it.
  std::uint32_t seed = 12345;
  for (auto& byte : disk->bytes) {
    seed = seed * 1103515245 + 12345;
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  for (std::uint64_t sector : {3000, 3001, 3100}) disk->Plant(sector, "\xFF\xFB\x90\x00"s);
  // A bitmap whose size claims 1200 sectors, written over by other files.
  disk->Plant(10, test::SampleBmp(600 * 1024));
  disk->Plant(20, test::SampleJpeg(20 * 1024));
  disk->Plant(100, test::SamplePng(5000));
  disk->Plant(200, test::SampleMp3(20));  // a bitmap holds no audio frames
  disk->Plant(300, test::SampleJpeg(30 * 1024, true));
  // A JPEG cut by a file written over it.
  disk->Plant(2000, test::SampleJpeg(50 * 1024));
  disk->Plant(2030, test::SamplePng(4000));
  // A camera JPEG cut short: its thumbnail, at a sector start inside its Exif
  // segment, is part of it.
  std::string cut =
      "\xFF\xD8\xFF\xE1\x04\x4A"
      "Exif\0\0"s;  // the segment ends at 1102
  cut += std::string(512 - cut.size(), '\0') + test::SampleJpeg(300);
  cut += std::string(1102 - cut.size(), '\0') + "\xFF\xE2\x23\x28"s + std::string(100, 'i');
  disk->Plant(14400, cut);
  // A MIDI file whose second track's length is garbage (it leads into the
  // random bytes), then a whole one: the first walk's break does not keep the
  // second from being walked.
  const std::string track =
      "MTrk\0\0\0\x04"
      "\0\xFF\x2F\0"s;
  disk->Plant(14500, "MThd\0\0\0\x06\0\x01\0\x03\0\x60"s + track + "MTrk\0\x01\0\0"s);
  disk->Plant(14600, "MThd\0\0\0\x06\0\x01\0\x02\0\x60"s + track + track);
  // A photograph larger than the size setting, then a bare and a tagged MP3.
  const std::string photo = test::SampleJpeg(5 * 1024 * 1024 + 7, true);
  disk->Plant(4000, photo);
  disk->Plant(15000, test::SampleMp3(50));
  disk->Plant(16000, test::SampleMp3(10, true));
  // A phone's video: ftyp, media data, movie box. Its sound may look like
  // audio frames.
  const std::string mp4 =
      "\0\0\0\x18"
      "ftypmp42\0\0\0\0"
      "mp42isom"s +
      "\0\x05\0\x08"
      "mdat"s +
      std::string(0x50000, 'v') +
      "\0\0\0\x10"
      "moov"
      "\0\0\0\x08"
      "mvhd"s;
  disk->Plant(17000, mp4);
  disk->Plant(17100, test::SampleMp3(20));

  ScanRequest request = AllTypesRequest();
  request.deepCheck = true;
  Run(request);
  DeepFinds finds;
  for (const FoundFile& f : found.Files()) finds.emplace_back(f.type, f.startSector, f.length);
  EXPECT_EQ(finds, (DeepFinds{{"BMP", 10, 600 * 1024},
                              {"JPG", 20, 20 * 1024},
                              {"PNG", 100, 5000},
                              {"MP3", 200, 20 * 417},
                              {"JPG", 300, 30 * 1024},
                              {"JPG", 2000, 0},
                              {"PNG", 2030, 4000},
                              {"JPG", 4000, photo.size()},
                              {"JPG", 14400, 0},
                              {"MID", 14500, 0},
                              {"MID", 14600, 14 + 2 * 12},
                              {"MP3", 15000, 50 * 417},
                              {"MP3", 16000, 110 + 10 * 417},
                              {"MOV", 17000, mp4.size()}}));
}

// Every type's sample, one after another with a gap of random bytes: each
// is found where it starts, as its own type (the specific one over the
// generic one it refines), and copied to its last byte; nothing inside is a
// find.
TEST_F(ScanFixture, WithTheDeepCheckEveryTypesSampleIsFoundAsItselfToItsEnd) {
  auto disk = AddDisk(8 << 20);
  DeepFinds planted;
  std::uint64_t sector = 16;
  std::uint32_t seed = 4242;
  for (const FileType& type : FileTypes()) {
    const std::string sample = test::SampleFile(type.extension);
    ASSERT_FALSE(sample.empty()) << type.extension << " has no sample";
    disk->Plant(sector, sample);
    planted.emplace_back(std::string(type.extension), sector, type.endWalk ? sample.size() : 0);
    const std::uint64_t end = sector * kSectorSize + sample.size();
    sector += (sample.size() + kSectorSize - 1) / kSectorSize;
    for (std::uint64_t i = end; i < (sector + 3) * kSectorSize; ++i) {
      seed = seed * 1103515245 + 12345;
      disk->bytes[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    sector += 3;
  }

  ScanRequest request = AllTypesRequest();
  request.deepCheck = true;
  Run(request);
  DeepFinds finds;
  for (const FoundFile& f : found.Files()) finds.emplace_back(f.type, f.startSector, f.length);
  EXPECT_EQ(finds, planted);
}

// Pictures inside pictures and movies: a camera JPEG (a real camera's Exif
// block with its thumbnail at a sector's start, a preview listed by its
// multi-picture index behind the photo) and a QuickTime movie whose sound has
// a sector that begins as a JPEG are one find each. A JPEG written over the
// tail of a deleted movie, whose movie box is gone, is a find of its own.
TEST_F(ScanFixture, WithTheDeepCheckPicturesInsideAFileThatHoldsToItsEndAreNotFinds) {
  std::ifstream sample(
      "/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif/samples/"
      "2006-11-11-19-17-56-sep-2006-11-11-19-17-56a.jpg",
      std::ios::binary);
  if (!sample) GTEST_SKIP() << "goexif samples not installed";
  const std::string real{std::istreambuf_iterator<char>(sample), {}};
  // Its APP1 segment, whose thumbnail starts at byte 4608, then the photo's
  // own APP2 (cut away): a comment after the index puts the thumbnail on a
  // sector's start again.
  const std::string exif = real.substr(2, 35399);
  ASSERT_EQ(exif.substr(0, 2), "\xFF\xE1"s);
  ASSERT_EQ(exif.substr(4606, 3), "\xFF\xD8\xFF"s);
  const std::string comment = "\xFF\xFE\x01\xA4"s + std::string(418, 'c');
  const std::string photo = test::SampleMultiPictureJpeg(71 * 512, 3000, comment + exif);
  ASSERT_EQ(photo.substr(5120, 3), "\xFF\xD8\xFF"s);

  std::string sound(300 << 10, 's');
  sound.replace(100 * 512 - 36, 3000, test::SampleJpeg(3000));
  const std::string movie = test::SampleCameraMovie(sound);
  auto disk = AddDisk(2048 * 512);
  disk->Plant(10, photo);
  disk->Plant(200, movie);
  disk->Plant(1000, movie.substr(0, 100 * 512) + test::SampleJpeg(3000));

  ScanRequest request = AllTypesRequest();
  request.deepCheck = true;
  Run(request);
  DeepFinds finds;
  for (const FoundFile& f : found.Files()) finds.emplace_back(f.type, f.startSector, f.length);
  EXPECT_EQ(finds, (DeepFinds{{"JPG", 10, photo.size()},
                              {"MOV", 200, movie.size()},
                              {"MOV", 1000, 36 + (300 << 10)},
                              {"JPG", 1100, 3000}}));

  // The standard check walks nothing: every start it takes is a find.
  found.ClearFoundFiles();
  request.deepCheck = false;
  Run(request);
  FindList standard;
  for (const FoundFile& f : found.Files()) standard.emplace_back(f.type, f.startSector);
  EXPECT_EQ(standard, (FindList{{"MOV", 200}, {"JPG", 300}, {"MOV", 1000}, {"JPG", 1100}}));
}

// A JPEG start where a find of its own type is still being walked is recorded
// but not walked again; an MPEG pack header in every sector costs one walk.
TEST_F(ScanFixture, HostileCardsCostOneWalk) {
  auto disk = AddDisk(16384 * 512);
  const std::string pack = "\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8"s;
  const std::string packet =
      "\x00\x00\x01\xBB"s + std::string{char((512 - 20) >> 8), char((512 - 20) & 255)};
  for (std::uint64_t s = 0; s < 16384; ++s) disk->Plant(s, pack + packet);
  int reads = 0;
  disk->onRead = [&](std::uint64_t) { ++reads; };
  ScanRequest request = RequestFor({"MPG"});
  request.deepCheck = true;
  const ScanSummary summary = Run(request);
  EXPECT_EQ(summary.end, ScanEnd::Completed);
  ASSERT_EQ(found.Files().size(), 1u);  // the packs are one stream, to the end of the card
  EXPECT_EQ(found.Files()[0].length, 16384u * 512);
  EXPECT_LT(reads, 200);  // the card once by the scan, once by the walk, in large reads
}

TEST_F(ScanFixture, AStopActsDuringAWalk) {
  auto disk = AddDisk(64 << 20);
  disk->Plant(0, test::SampleJpeg(60 << 20));
  int reads = 0;
  disk->onRead = [&](std::uint64_t) {
    if (++reads == 30) flags.stop = true;  // in the middle of the JPEG's walk
  };
  ScanRequest request = RequestFor({"JPG"});
  request.deepCheck = true;
  EXPECT_EQ(Run(request).end, ScanEnd::Stopped);
  EXPECT_LT(reads, 40);
}

// A PNG of chunks of odd sizes, about 40 KiB.
std::string ChunkedPng(std::uint32_t seed) {
  std::string png = "\x89PNG\r\n\x1A\n"s;
  std::uint32_t state = seed;
  const auto chunk = [&](const std::string& type, std::size_t size) {
    std::string body = type;
    for (std::size_t i = 0; i < size; ++i) {
      state = state * 1103515245 + 12345;
      body += static_cast<char>(state >> 16);
    }
    const auto be32 = [](std::uint32_t v) {
      return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    png += be32(static_cast<std::uint32_t>(size)) + body + be32(test::Crc32(body));
  };
  chunk("IHDR", 13);
  for (int i = 0; i < 40; ++i) chunk("IDAT", 997 + i);
  chunk("IEND", 0);
  return png;
}

// Whole files at clusters of 8 sectors, odd and even, so that the grid shows; a
// fragmented PNG among them when asked.
struct ClusterCard {
  static constexpr std::uint64_t kCluster = 8;
  static constexpr std::uint64_t kFragmented = 141;  // its first cluster
  static constexpr std::uint64_t kFirstPiece = 3, kGap = 4;

  explicit ClusterCard(FakeDisk& disk, bool fragmented) {
    for (const std::uint64_t cluster : {17, 30, 45, 58, 73, 86, 101, 114}) {
      disk.Plant(cluster * kCluster, ChunkedPng(static_cast<std::uint32_t>(cluster)));
    }
    disk.Plant(129 * kCluster, test::SampleAvi());
    if (!fragmented) return;
    png = ChunkedPng(5);
    const std::size_t first = kFirstPiece * kCluster * 512;
    disk.Plant(kFragmented * kCluster, png.substr(0, first));
    disk.Plant((kFragmented + kFirstPiece + kGap) * kCluster, png.substr(first));
  }

  std::string png;
};

TEST_F(ScanFixture, WithTheDeepCheckAFragmentedFileIsPiecedTogether) {
  auto disk = AddDisk(4 << 20);
  const ClusterCard card(*disk, true);
  ScanRequest request = RequestFor({"PNG", "AVI"});
  request.deepCheck = true;
  const ScanSummary summary = Run(request);
  EXPECT_EQ(summary.end, ScanEnd::Completed);
  const auto at = std::find_if(found.Files().begin(), found.Files().end(), [](const FoundFile& f) {
    return f.startSector == ClusterCard::kFragmented * ClusterCard::kCluster;
  });
  ASSERT_NE(at, found.Files().end());
  const std::uint64_t first = ClusterCard::kFragmented * ClusterCard::kCluster;
  const std::uint64_t pieceSectors = ClusterCard::kFirstPiece * ClusterCard::kCluster;
  ASSERT_EQ(at->runs.size(), 2u);
  EXPECT_EQ(at->runs[0], (SectorRun{first, pieceSectors}));
  EXPECT_EQ(at->runs[1].first, first + pieceSectors + ClusterCard::kGap * ClusterCard::kCluster);
  EXPECT_EQ(at->length, card.png.size());
  EXPECT_EQ(at->copyLength, card.png.size());
  ASSERT_EQ(summary.fragments.size(), 1u);
  EXPECT_TRUE(summary.fragments[0].pieced);
  EXPECT_EQ(summary.fragments[0].index, static_cast<std::size_t>(at - found.Files().begin()));
  EXPECT_NE(std::find(observer.statuses.begin(), observer.statuses.end(),
                      "Piecing together fragmented files: 1 of 1"),
            observer.statuses.end());
  EXPECT_EQ(observer.progress.back(), 100);
}

// Whole PNGs on clusters of 8 sectors show the grid. A camera's movie in two
// pieces, a PNG and a free cluster between them, its movie box in the second;
// and a whole movie. How the card is spoiled says the row.
struct MovieCard {
  static constexpr std::uint64_t kCluster = 8;
  static constexpr std::uint64_t kFragmented = 141, kFirstPiece = 5, kRest = 157, kWhole = 300;
  enum class Movie { WholeOnly, InTwoPieces, BoxLost };

  MovieCard(FakeDisk& disk, Movie movie) {
    for (const std::uint64_t cluster : {17, 30, 45, 58, 73, 86, 101, 114})
      disk.Plant(cluster * kCluster, ChunkedPng(static_cast<std::uint32_t>(cluster)));
    test::AvcMovieShape other;
    other.seed = 2;
    disk.Plant(kWhole * kCluster, test::SampleAvcMovie(other));
    if (movie == Movie::WholeOnly) return;
    mp4 = test::SampleAvcMovie();
    const std::size_t first = kFirstPiece * kCluster * 512;
    disk.Plant(kFragmented * kCluster, mp4.substr(0, first));
    disk.Plant((kFragmented + kFirstPiece) * kCluster, ChunkedPng(3));
    std::string rest = mp4.substr(first);
    // The movie box written over with zeros.
    const std::size_t box = rest.rfind("moov") - 4;
    if (movie == Movie::BoxLost) rest.replace(box, rest.size() - box, rest.size() - box, '\0');
    disk.Plant(kRest * kCluster, rest);
  }

  std::string mp4;
};

// PNGs and an AVI, or whole movies (their movie box last, filled by its own boxes).
TEST_F(ScanFixture, WithTheDeepCheckACardWithoutFragmentsReadsNothingMore) {
  for (const bool movies : {false, true}) {
    found.ClearFoundFiles();
    auto disk = AddDisk(4 << 20);
    if (movies) {
      MovieCard card(*disk, MovieCard::Movie::WholeOnly);
    } else {
      ClusterCard card(*disk, false);
    }
    std::vector<std::uint64_t> reads;
    disk->onRead = [&](std::uint64_t offset) { reads.push_back(offset); };
    ScanRequest request = RequestFor({"PNG", movies ? "MOV" : "AVI"});
    request.deepCheck = true;
    const ScanSummary summary = Run(request);
    EXPECT_EQ(summary.end, ScanEnd::Completed);
    ASSERT_EQ(found.Files().size(), 9u);
    EXPECT_EQ(found.Files().back().complete, true);
    EXPECT_TRUE(summary.fragments.empty());
    // The loop's reads and each find's walk, nothing after the last block.
    const auto lastBlock = std::find(reads.begin(), reads.end(), (4u << 20) - (1u << 20));
    ASSERT_NE(lastBlock, reads.end());
    EXPECT_EQ(reads.end() - lastBlock, 1);
  }
}

// The walks, the check of a JPEG's content and the loop share what is read:
// finds across the loop's blocks, a card's last block among them, are read
// once, as a failing card should be.
TEST_F(ScanFixture, WithTheDeepCheckACardWithoutFragmentsIsReadOnce) {
  constexpr std::uint64_t kSectors = (4u << 20) / 512;
  auto disk = AddDisk(kSectors * 512);
  ClusterCard card(*disk, false);
  disk->Plant(2000, test::SampleJpeg(300000));
  disk->Plant(4080, ChunkedPng(7));
  disk->Plant(kSectors - 200, ChunkedPng(9));
  disk->countSectorReads = true;
  ScanRequest request = RequestFor({"PNG", "AVI", "JPG"});
  request.deepCheck = true;
  const ScanSummary summary = Run(request);
  EXPECT_EQ(summary.end, ScanEnd::Completed);
  EXPECT_EQ(found.Files().size(), 12u);
  for (const FoundFile& file : found.Files()) EXPECT_EQ(file.complete, true) << file.name;
  EXPECT_EQ(disk->sectorReads.size(), kSectors);
  for (const auto& [sector, count] : disk->sectorReads) EXPECT_EQ(count, 1) << "sector " << sector;
}

// Thousands of PNGs that break at their first chunk: the pass reads about
// the card once, however many there are.
TEST_F(ScanFixture, HostileCardsCostTheFragmentPassOneReadOfTheCard) {
  constexpr std::uint64_t kSectors = 16384;
  auto disk = AddDisk(kSectors * 512);
  const std::string broken = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s + std::string(17, 'x');
  for (std::uint64_t s = 0; s < kSectors; s += 8) disk->Plant(s, broken);
  std::uint64_t sectorsRead = 0;
  disk->countSectorReads = true;
  ScanRequest request = RequestFor({"PNG"});
  request.deepCheck = true;
  const ScanSummary summary = Run(request);
  EXPECT_EQ(summary.end, ScanEnd::Completed);
  EXPECT_EQ(found.Files().size(), kSectors / 8);
  EXPECT_FALSE(summary.fragments.empty());
  for (const auto& [sector, count] : disk->sectorReads) sectorsRead += count;
  // The loop once, the walks once (their windows overlap), the pass within
  // the card and 16 MiB more.
  EXPECT_LE(sectorsRead, 3 * kSectors + (16u << 20) / 512 + 1024);
}

TEST_F(ScanFixture, WithTheDeepCheckAFragmentedMovieIsPiecedTogetherByItsSamples) {
  struct Row {
    MovieCard::Movie movie;
    bool pieced;
    const char* damage;
  };
  for (const Row& row :
       {Row{MovieCard::Movie::InTwoPieces, true, ""},
        Row{MovieCard::Movie::BoxLost, false, "its movie box (moov) was not found"}}) {
    found.ClearFoundFiles();
    auto disk = AddDisk(4 << 20);
    const MovieCard card(*disk, row.movie);
    ScanRequest request = RequestFor({"PNG", "MOV"});
    request.deepCheck = true;
    const ScanSummary summary = Run(request);
    EXPECT_EQ(summary.end, ScanEnd::Completed);
    const std::uint64_t first = MovieCard::kFragmented * MovieCard::kCluster;
    const auto at = std::find_if(found.Files().begin(), found.Files().end(),
                                 [&](const FoundFile& f) { return f.startSector == first; });
    ASSERT_NE(at, found.Files().end()) << row.damage;
    EXPECT_EQ(at->type, "MOV");
    EXPECT_EQ(at->complete, row.pieced) << row.damage;
    EXPECT_EQ(at->damage, row.damage);
    // The whole movie is not looked at again.
    ASSERT_EQ(summary.fragments.size(), 1u) << row.damage;
    EXPECT_EQ(summary.fragments[0].pieced, row.pieced);
    if (!row.pieced) continue;
    const std::uint64_t pieceSectors = MovieCard::kFirstPiece * MovieCard::kCluster;
    ASSERT_EQ(at->runs.size(), 2u);
    EXPECT_EQ(at->runs[0], (SectorRun{first, pieceSectors}));
    EXPECT_EQ(at->runs[1].first, MovieCard::kRest * MovieCard::kCluster);
    EXPECT_EQ(at->length, card.mp4.size());
    EXPECT_EQ(at->copyLength, card.mp4.size());
  }
}

std::string Be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// Thousands of movies whose movie box is not where their media data ends,
// and in every other cluster, at that offset, a movie box whose tables claim
// billions of entries or hold none: the pass reads about the card once,
// however many there are.
TEST_F(ScanFixture, HostileMoviesCostTheFragmentPassOneReadOfTheCard) {
  constexpr std::uint64_t kSectors = 16384;
  auto disk = AddDisk(kSectors * 512);
  // The media data ends at 2048 bytes into the cluster after next.
  const std::string start =
      Be32(24) + "ftypisom"s + Be32(512) + "isomavc1"s + Be32(2 * 4096 + 2048 - 24) + "mdat"s;
  const auto box = [](const std::string& kind, const std::string& content) {
    return Be32(static_cast<std::uint32_t>(8 + content.size())) + kind + content;
  };
  const std::string table = box("stsd", Be32(0) + Be32(1) + box("avc1", std::string(78, '\0'))) +
                            box("stsz", Be32(0) + Be32(0) + Be32(0xFFFFFFFF)) +
                            box("stco", Be32(0) + Be32(0xFFFFFFF0));
  const std::string track =
      box("trak", box("mdia", box("hdlr", Be32(0) + Be32(0) + "vide"s + std::string(12, '\0')) +
                                  box("minf", box("stbl", table))));
  const std::string movie = box("moov", box("mvhd", std::string(100, '\0')) + track);
  // Or a table of a few chunks and sizes whose samples-to-chunk table is empty.
  const std::string few = box("stsd", Be32(0) + Be32(1) + box("avc1", std::string(78, '\0'))) +
                          box("stsz", Be32(0) + Be32(100) + Be32(2)) +
                          box("stco", Be32(0) + Be32(2) + Be32(0) + Be32(8)) +
                          box("stsc", Be32(0) + Be32(0));
  const std::string emptyTable = box(
      "moov",
      box("mvhd", std::string(100, '\0')) +
          box("trak", box("mdia", box("hdlr", Be32(0) + Be32(0) + "vide"s + std::string(12, '\0')) +
                                      box("minf", box("stbl", few)))));
  for (std::uint64_t s = 0; s < kSectors; s += 16) {
    disk->Plant(s, start);
    disk->Plant(s + 8 + 4, s % 32 == 0 ? movie : emptyTable);
  }
  // What the loop and the walks read is counted up to the pass's first read.
  disk->countSectorReads = true;
  const auto sectorsRead = [&] {
    std::uint64_t sectors = 0;
    for (const auto& [sector, count] : disk->sectorReads) sectors += count;
    return sectors;
  };
  std::optional<std::uint64_t> beforePass;
  disk->onRead = [&](std::uint64_t) {
    if (!beforePass && !observer.statuses.empty() &&
        observer.statuses.back().starts_with("Piecing"))
      beforePass = sectorsRead();
  };
  ScanRequest request = RequestFor({"MOV"});
  request.deepCheck = true;
  const ScanSummary summary = Run(request);
  EXPECT_EQ(summary.end, ScanEnd::Completed);
  EXPECT_GE(found.Files().size(), kSectors / 16);
  EXPECT_FALSE(summary.fragments.empty());
  ASSERT_TRUE(beforePass);
  // The pass reads within the card and 16 MiB more.
  EXPECT_LE(sectorsRead() - *beforePass, kSectors + (16u << 20) / 512 + 1024);
}

TEST_F(ScanFixture, WithoutTheDeepCheckTheStartsOnlyItTakesAreCounted) {
  auto disk = AddDisk(64 * 512);
  disk->Plant(1, test::SampleJpeg(1000, true));
  disk->Plant(3, test::SampleJpeg(1000, true));
  disk->Plant(5, test::SampleJpeg(1000));
  disk->Plant(7, test::SampleMp3(2, true));
  disk->Plant(9,
              "\0\0\0\x18"
              "ftypisom\0\0\0\0"
              "isommp42\0\0\0\x08"
              "free"s);
  const ScanSummary all = Run(AllTypesRequest());
  EXPECT_EQ(all.deepOnly.cameraJpegs, 2u);
  EXPECT_EQ(all.deepOnly.taggedMp3s, 1u);
  EXPECT_EQ(all.deepOnly.isoVideos, 1u);
  EXPECT_EQ(DescribeDeepOnly(all.deepOnly), "2 camera JPEGs, 1 MP4 video and 1 tagged MP3");
  EXPECT_EQ(Run(RequestFor({"BMP", "MP3"})).deepOnly.Total(), 1u);  // only the types asked for
  ScanRequest deep = AllTypesRequest();
  deep.deepCheck = true;
  EXPECT_EQ(Run(deep).deepOnly.Total(), 0u);
}

TEST_F(ScanFixture, AVolumeThatCannotBeOpenedOrSizedIsAFailureNotAnEmptySuccess) {
  source.openError = "cannot open /dev/sdz: Permission denied";
  source.AddDisk('G', 4096);
  ScanSummary summary = Run(RequestFor({"JPG"}));  // drive F has no disk: no size
  EXPECT_EQ(summary.end, ScanEnd::NoSize);
  EXPECT_TRUE(observer.progress.empty());
  EXPECT_EQ(observer.events, (std::vector<std::string>{"started", "ended"}));

  auto disk = AddDisk(4096);
  disk->reportedSize = 511;
  EXPECT_EQ(Run(RequestFor({"JPG"})).end, ScanEnd::NoSize);

  struct NoOpen final : VolumeSource {
    OpenResult Open(char) override { return {nullptr, "cannot open X: Permission denied", 13}; }
    std::optional<std::uint64_t> TotalBytes(char) override { return 4096; }
  } refusing;
  RecordingObserver quiet;
  quiet.found = &found;
  ScanThreadMain({RequestFor({"JPG"}), refusing, found, quiet, flags});
  EXPECT_EQ(quiet.summary.end, ScanEnd::NotOpened);
  EXPECT_EQ(quiet.summary.error, "cannot open X: Permission denied");
  EXPECT_TRUE(quiet.progress.empty());
}

}  // namespace
}  // namespace brindlewick
