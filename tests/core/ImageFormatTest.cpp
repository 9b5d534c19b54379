#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <tuple>

#include "carving/FileTypes.h"
#include "carving/ScanEngine.h"
#include "platform/DriveTable.h"
#include "platform/ImageFormat.h"
#include "support/FileSamples.h"
#include "support/LoopMount.h"
#include "support/TestFiles.h"

// When The Sleuth Kit fails to open a damaged VHD, it and libvhdi leave the
// few bytes of their half-made handles behind: theirs, not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvhdi_file_initialize\nleak:libvhdi_io_handle_initialize\n"
         "leak:libcthreads_read_write_lock_initialize\nleak:vhdi_open\nleak:tsk_malloc\n";
}

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ScratchFolder;

constexpr std::uint64_t kCardBytes = 3 << 20;

// A card of noise (so that an EnCase image of it needs several 1 MiB
// segments) with real files planted at sector starts.
void MakeCard(const fs::path& path) {
  std::string bytes(kCardBytes, '\0');
  std::mt19937 noise(7);
  for (char& c : bytes) c = static_cast<char>(noise());
  const auto plant = [&](std::uint64_t sector, const std::string& file) {
    bytes.replace(sector * 512, file.size(), file);
  };
  plant(3, test::SampleJpeg(20000));
  plant(100, test::SamplePng(9000));
  plant(2047, test::SampleBmp(30000));
  plant(4100, test::SampleMp3(12, true));
  plant(6143, test::SampleJpeg(300, true));  // the last sector
  test::WriteFileBytes(path, bytes);
}

bool HasTool(const char* name) {
  return std::system(("command -v " + std::string(name) + " > /dev/null 2>&1").c_str()) == 0;
}

bool RunQuietly(const std::string& command) {
  return std::system(("(" + command + ") > /dev/null 2>&1").c_str()) == 0;
}

struct NullObserver final : ScanObserver {
  void ReportScanStarted() override {}
  void ReportProgress(int) override {}
  void ReportStatus(const std::string&) override {}
  void ReportTypeFound(const std::string&) override {}
  void ReportScanEnded(const ScanSummary&) override {}
};

using Finds = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>;

// Scans path with every type, as the command-line tool would.
std::pair<ScanSummary, Finds> Scan(const std::string& path, bool deep) {
  DriveTable drives = DriveTable::ForPath('F', path);
  ScanRequest request{"F", {}};
  for (const FileType& type : FileTypes()) {
    request.entries.push_back({std::string(type.extension), "Found", 2000});
  }
  request.deepCheck = deep;
  FoundFileRegister found;
  NullObserver observer;
  ScanFlags flags;
  const ScanSummary summary = ScanVolume({request, drives, found, observer, flags});
  Finds finds;
  for (const FoundFile& f : found.Files()) finds.emplace_back(f.name, f.startSector, f.length);
  return {summary, finds};
}

struct Container {
  const char* name;
  const char* tool;
  // Makes the image from $RAW into $OUT (without extension); the image is
  // then opened at $OUT + opened.
  const char* command;
  const char* opened;
  ImageFormat format;
};

const Container kContainers[] = {
    {"EnCase", "ewfacquire", "ewfacquire -u -q -c fast -t $OUT $RAW", ".E01", ImageFormat::EnCase},
    {"EnCaseSegmentsFromTheSecond", "ewfacquire",
     "ewfacquire -u -q -c fast -S 1MiB -t $OUT $RAW && test -e $OUT.E03", ".E02",
     ImageFormat::EnCase},
    {"EnCaseRenamed", "ewfacquire", "ewfacquire -u -q -c fast -t $OUT $RAW && mv $OUT.E01 $OUT.img",
     ".img", ImageFormat::EnCase},
    {"Aff", "affconvert", "affconvert -o $OUT.aff $RAW", ".aff", ImageFormat::Aff},
    {"Vmdk", "qemu-img", "qemu-img convert -f raw -O vmdk $RAW $OUT.vmdk", ".vmdk",
     ImageFormat::Vmdk},
    {"VhdFixed", "qemu-img",
     "qemu-img convert -f raw -O vpc -o subformat=fixed,force_size=on $RAW $OUT.vhd", ".vhd",
     ImageFormat::Vhd},
    {"VhdDynamic", "qemu-img",
     "qemu-img convert -f raw -O vpc -o subformat=dynamic,force_size=on $RAW $OUT.vhd", ".vhd",
     ImageFormat::Vhd},
    {"Vhdx", "qemu-img", "qemu-img convert -f raw -O vhdx $RAW $OUT.vhdx", ".vhdx",
     ImageFormat::Vhdx},
};

std::string Expand(std::string command, const fs::path& raw, const fs::path& out) {
  for (const auto& [key, value] : {std::pair{std::string("$RAW"), Quote(raw.string())},
                                   std::pair{std::string("$OUT"), Quote(out.string())}}) {
    for (std::size_t at; (at = command.find(key)) != std::string::npos;) {
      command.replace(at, key.size(), value);
    }
  }
  return command;
}

class ContainerTest : public ::testing::TestWithParam<Container> {};

// The same card in a container scans to the same finds, lengths included, as
// its raw image, with and without the deep check.
TEST_P(ContainerTest, ScansToTheFindsOfTheRawImage) {
  const Container& container = GetParam();
  if (!HasTool(container.tool)) {
    GTEST_SKIP() << container.tool << " is missing (tools/install-deps.sh installs it)";
  }
  ScratchFolder folder;
  const fs::path raw = folder / "card.raw";
  MakeCard(raw);
  ASSERT_TRUE(RunQuietly(Expand(container.command, raw, folder / "card"))) << container.command;
  const std::string image = (folder / "card").string() + container.opened;

  EXPECT_EQ(DetectImageFormat(image), container.format);
  EXPECT_EQ(DetectImageFormat(raw.string()), ImageFormat::Raw);
  EXPECT_EQ(DriveTable::ForPath('F', image).TotalBytes('F'), kCardBytes);
  for (const bool deep : {false, true}) {
    const auto [rawSummary, rawFinds] = Scan(raw.string(), deep);
    const auto [summary, finds] = Scan(image, deep);
    EXPECT_GE(rawFinds.size(), 5u);
    EXPECT_EQ(finds, rawFinds) << (deep ? "deep" : "standard");
    EXPECT_EQ(summary.end, ScanEnd::Completed);
    EXPECT_EQ(summary.sectorsTested, kCardBytes / 512);
    EXPECT_EQ(summary.unreadableSectors, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ContainerTest, ::testing::ValuesIn(kContainers),
                         [](const auto& info) { return std::string(info.param.name); });

class DamagedEnCaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasTool("ewfacquire")) GTEST_SKIP() << "ewfacquire is missing (ewf-tools)";
    MakeCard(folder_ / "card.raw");
    ASSERT_TRUE(RunQuietly("ewfacquire -u -q -c fast -S 1MiB -t " + Quote((folder_ / "card").string()) +
                    " " + Quote((folder_ / "card.raw").string())));
  }
  std::string Segment(int number) const {
    return (folder_ / ("card.E0" + std::to_string(number))).string();
  }
  ScratchFolder folder_;
};

TEST_F(DamagedEnCaseTest, ACutOrMissingSegmentIsRefusedWithTheReason) {
  fs::resize_file(Segment(3), fs::file_size(Segment(3)) / 2);
  const OpenResult cut = DriveTable::ForPath('F', Segment(1)).Open('F');
  EXPECT_FALSE(cut.volume);
  EXPECT_NE(cut.error.find("cannot open " + Segment(1) + ": the EnCase image is damaged"),
            std::string::npos)
      << cut.error;

  fs::remove(Segment(3));
  const OpenResult missing = DriveTable::ForPath('F', Segment(1)).Open('F');
  EXPECT_FALSE(missing.volume);
  EXPECT_NE(missing.error.find("damaged"), std::string::npos) << missing.error;
  EXPECT_EQ(DriveTable::ForPath('F', Segment(1)).TotalBytes('F'), std::nullopt);

  DriveTable table = DriveTable::Build(nullptr, {});
  const AttachResult attached = table.AttachImage(Segment(1));
  EXPECT_EQ(attached.letter, '\0');
  EXPECT_EQ(attached.error, missing.error);
}

// A chunk whose data no longer matches its checksum is unreadable, not zeros;
// the rest of the card is scanned as before.
TEST_F(DamagedEnCaseTest, ADamagedChunkIsCountedAsUnreadableSectors) {
  const auto [rawSummary, rawFinds] = Scan((folder_ / "card.raw").string(), false);
  {
    std::string bytes;
    const auto data = test::ReadFileBytes(Segment(2));
    bytes.assign(data.begin(), data.end());
    for (std::size_t i = 0; i < 64; ++i) bytes[bytes.size() / 2 + i] ^= 0x5A;
    test::WriteFileBytes(Segment(2), bytes);
  }
  const auto [summary, finds] = Scan(Segment(1), false);
  EXPECT_EQ(summary.end, ScanEnd::Completed);
  EXPECT_GT(summary.unreadableSectors, 0u);
  EXPECT_LE(summary.unreadableSectors, 128u);  // one or two chunks of 32 KiB
  EXPECT_EQ(summary.sectorsTested + summary.unreadableSectors, kCardBytes / 512);
  EXPECT_GE(finds.size() + 1, rawFinds.size());
}

TEST_F(DamagedEnCaseTest, AnAttachedImageIsOneDriveWhicheverSegmentNamesIt) {
  DriveTable table = DriveTable::Build(nullptr, {});
  EXPECT_EQ(table.AttachImage(Segment(2)).letter, 'C');
  const AttachResult again = table.AttachImage(Segment(1));
  EXPECT_TRUE(again.alreadyAttached);
  EXPECT_EQ(again.letter, 'C');
  EXPECT_EQ(table.TotalBytes('C'), kCardBytes);
}

// The command-line tool takes an E01 as SOURCE by its content, whatever its
// name, and says why it cannot read a damaged one.
TEST_F(DamagedEnCaseTest, TheCommandLineToolReadsItAsItsRawImageOrSaysWhyNot) {
  // The finds, one JSON line each; the summary on the other stream is left out.
  const auto carve = [&](const std::string& source, std::string* finds) {
    const std::string lines = (folder_ / "finds.json").string();
    const int code = test::RunCommand("(" + std::string(CARVE_BINARY) + " --json " +
                                      Quote(source) + " > " + Quote(lines) + ")");
    const auto bytes = test::ReadFileBytes(lines);
    finds->assign(bytes.begin(), bytes.end());
    return code;
  };
  std::string raw, e01;
  ASSERT_EQ(carve((folder_ / "card.raw").string(), &raw), 0);
  ASSERT_EQ(carve(Segment(3), &e01), 0);
  EXPECT_EQ(e01, raw);
  EXPECT_NE(raw.find("\"sector\": 2047"), std::string::npos) << raw;

  fs::resize_file(Segment(2), 1000);
  std::string error;
  EXPECT_EQ(test::RunCommand(std::string(CARVE_BINARY) + " " + Quote(Segment(1)), &error), 1);
  EXPECT_NE(error.find("brindlewick-carve: cannot open " + Segment(1) +
                       ": the EnCase image is damaged"),
            std::string::npos)
      << error;
}

TEST(ImageFormatTest, OtherContainersCutShortAreRefusedWithTheReason) {
  if (!HasTool("qemu-img")) GTEST_SKIP() << "qemu-img is missing (qemu-utils)";
  ScratchFolder folder;
  MakeCard(folder / "card.raw");
  ASSERT_TRUE(RunQuietly(Expand(kContainers[6].command, folder / "card.raw", folder / "card")));
  const std::string vhd = (folder / "card.vhd").string();
  fs::resize_file(vhd, 4096);
  const OpenResult opened = DriveTable::ForPath('F', vhd).Open('F');
  EXPECT_FALSE(opened.volume);
  EXPECT_NE(opened.error.find("cannot open " + vhd + ": the VHD image is damaged or not one ("),
            std::string::npos)
      << opened.error;
}

}  // namespace
}  // namespace brindlewick
