#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <tuple>

#include "carving/FileTypes.h"
#include "carving/ScanEngine.h"
#include "platform/DriveTable.h"
#include "platform/images/ImageFormat.h"
#include "support/FileSamples.h"
#include "support/LoopMount.h"
#include "support/QuietObserver.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ScratchFolder;

constexpr std::uint64_t kCardBytes = 3 << 20;

// Sectors 2560 to 2687 hold text: the one stretch of the card that
// compresses, so that an AFF image of 64 KiB pages packs that page (page 20).
constexpr std::uint64_t kTextSector = 2560;

// A card of noise (so that an EnCase image of it needs several 1 MiB
// segments) with real files planted at sector starts.
void MakeCard(const fs::path& path) {
  std::string bytes(kCardBytes, '\0');
  std::mt19937 noise(7);
  for (char& c : bytes) c = static_cast<char>(noise());
  for (std::size_t i = 0; i < 64 * 1024; ++i) bytes[kTextSector * 512 + i] = "a card. "[i % 8];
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
  QuietObserver observer;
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
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

class DamagedEnCaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasTool("ewfacquire")) GTEST_SKIP() << "ewfacquire is missing (ewf-tools)";
    MakeCard(folder_ / "card.raw");
    ASSERT_TRUE(RunQuietly("ewfacquire -u -q -c fast -S 1MiB -t " +
                           Quote((folder_ / "card").string()) + " " +
                           Quote((folder_ / "card.raw").string())));
  }
  std::string Segment(int number) const {
    return (folder_ / ("card.E0" + std::to_string(number))).string();
  }
  ScratchFolder folder_;
};

// A first segment file libewf cannot open leaves nothing to read.
TEST_F(DamagedEnCaseTest, AnUnreadableFirstSegmentIsRefusedWithTheReason) {
  fs::resize_file(Segment(1), 1000);
  const OpenResult cut = DriveTable::ForPath('F', Segment(2)).Open('F');
  EXPECT_FALSE(cut.volume);
  EXPECT_NE(cut.error.find("cannot open " + Segment(2) + ": the EnCase image is damaged ("),
            std::string::npos)
      << cut.error;
  EXPECT_EQ(DriveTable::ForPath('F', Segment(1)).TotalBytes('F'), std::nullopt);

  DriveTable table = DriveTable::Build(nullptr, {});
  const AttachResult attached = table.AttachImage(Segment(1));
  EXPECT_EQ(attached.letter, '\0');
  EXPECT_NE(attached.error.find("the EnCase image is damaged ("), std::string::npos)
      << attached.error;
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
    const int code = test::RunCommand("(" + std::string(CARVE_BINARY) + " --json " + Quote(source) +
                                      " > " + Quote(lines) + ")");
    const auto bytes = test::ReadFileBytes(lines);
    finds->assign(bytes.begin(), bytes.end());
    return code;
  };
  std::string raw, e01;
  ASSERT_EQ(carve((folder_ / "card.raw").string(), &raw), 0);
  ASSERT_EQ(carve(Segment(3), &e01), 0);
  EXPECT_EQ(e01, raw);
  EXPECT_NE(raw.find("\"sector\": 2047"), std::string::npos) << raw;

  fs::resize_file(Segment(1), 1000);
  std::string error;
  EXPECT_EQ(test::RunCommand(std::string(CARVE_BINARY) + " " + Quote(Segment(1)), &error), 1);
  EXPECT_NE(
      error.find("brindlewick-carve: cannot open " + Segment(1) + ": the EnCase image is damaged"),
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

// What the code under test writes to the terminal's error stream (file
// descriptor 2, where the image libraries print) while it is alive.
class CapturedStderr {
 public:
  CapturedStderr() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    std::FILE* file = std::tmpfile();
    file_ = file;
    ::dup2(::fileno(file), 2);
  }
  ~CapturedStderr() { Restore(); }
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      text.append(buffer, got);
    }
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

// XORs length bytes of the file at offset.
void Spoil(const fs::path& path, std::size_t offset, std::size_t length) {
  const auto data = test::ReadFileBytes(path);
  std::string bytes(data.begin(), data.end());
  for (std::size_t i = 0; i < length && offset + i < bytes.size(); ++i) bytes[offset + i] ^= 0x5A;
  test::WriteFileBytes(path, bytes);
}

std::size_t Find(const fs::path& path, const std::string& needle) {
  const auto data = test::ReadFileBytes(path);
  return std::string(data.begin(), data.end()).find(needle);
}

struct Damage {
  const char* name;
  const char* tool;
  const char* command;  // makes the image from $RAW into $OUT, as in kContainers
  const char* opened;   // what is then scanned: $OUT + opened
  void (*spoil)(const fs::path& out);
  std::uint64_t fewestUnreadable, mostUnreadable;
  // Every find of the raw image before this sector is found in the damaged one.
  std::uint64_t intactBefore;
};

const Damage kDamages[] = {
    {"EnCaseCut", "ewfacquire", "ewfacquire -u -q -c fast -S 1MiB -t $OUT $RAW", ".E01",
     [](const fs::path& out) {
       const fs::path last = out.string() + ".E03";
       fs::resize_file(last, fs::file_size(last) / 2);
     },
     1, kCardBytes / 512, 2047},
    {"EnCaseSegmentMissing", "ewfacquire", "ewfacquire -u -q -c fast -S 1MiB -t $OUT $RAW", ".E01",
     [](const fs::path& out) { fs::remove(out.string() + ".E02"); }, 1, kCardBytes / 512, 2047},
    // The header of the section that holds the second segment's chunks, spoilt:
    // libewf flags the segment files as damaged.
    {"EnCaseFlagged", "ewfacquire", "ewfacquire -u -q -c fast -S 1MiB -t $OUT $RAW", ".E01",
     [](const fs::path& out) {
       const fs::path second = out.string() + ".E02";
       Spoil(second, Find(second, std::string("sectors\0", 8)) + 16, 8);
     },
     1, kCardBytes / 512, 2047},
    // One 64 KiB page, the packed one, spoilt in its middle. A segment: "AFF\0",
    // the lengths of its name and data and its flags (4 bytes each, big-endian),
    // the name, the data.
    {"AffPage", "affconvert", "affconvert -q -s64k -o $OUT.aff $RAW", ".aff",
     [](const fs::path& out) {
       const fs::path aff = out.string() + ".aff";
       const std::size_t name = Find(aff, "page20");
       const auto bytes = test::ReadFileBytes(aff);
       std::size_t length = 0;
       for (int i = 0; i < 4; ++i) length = length << 8 | bytes[name - 8 + i];
       Spoil(aff, name + 6 + length / 2, 16);
     },
     128, 128, kCardBytes / 512},
    // A copy cut short beside the image it was made from, whose name its
    // descriptor still carries.
    {"VmdkCutBesideItsOriginal", "qemu-img", "qemu-img convert -f raw -O vmdk $RAW $OUT.vmdk",
     ".cut.vmdk",
     [](const fs::path& out) {
       const fs::path cut = out.string() + ".cut.vmdk";
       fs::copy_file(out.string() + ".vmdk", cut);
       fs::resize_file(cut, fs::file_size(cut) / 2);
     },
     1, kCardBytes / 512, 2047},
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

using Starts = std::set<std::pair<std::uint64_t, std::string>>;

Starts StartsOf(const Finds& finds) {
  Starts starts;
  for (const auto& [name, sector, length] : finds) {
    starts.emplace(sector, name.substr(name.rfind('.') + 1));
  }
  return starts;
}

class DamagedImageTest : public ::testing::TestWithParam<Damage> {};

// The damaged part counts as unreadable sectors and the rest is scanned, and
// the image libraries print nothing on the terminal.
TEST_P(DamagedImageTest, ScansTheRestAndCountsTheDamageUnreadable) {
  const Damage& damage = GetParam();
  if (!HasTool(damage.tool)) {
    GTEST_SKIP() << damage.tool << " is missing (tools/install-deps.sh installs it)";
  }
  ScratchFolder folder;
  const fs::path raw = folder / "card.raw";
  MakeCard(raw);
  ASSERT_TRUE(RunQuietly(Expand(damage.command, raw, folder / "card"))) << damage.command;
  damage.spoil(folder / "card");
  const std::string image = (folder / "card").string() + damage.opened;

  for (const bool deep : {false, true}) {
    const Starts rawStarts = StartsOf(Scan(raw.string(), deep).second);
    CapturedStderr captured;
    const auto [summary, finds] = Scan(image, deep);
    EXPECT_EQ(captured.Text(), "") << (deep ? "deep" : "standard");
    EXPECT_EQ(summary.end, ScanEnd::Completed) << summary.error;
    EXPECT_GE(summary.unreadableSectors, damage.fewestUnreadable);
    EXPECT_LE(summary.unreadableSectors, damage.mostUnreadable);
    EXPECT_EQ(summary.sectorsTested + summary.unreadableSectors, kCardBytes / 512);
    const Starts starts = StartsOf(finds);
    for (const auto& start : rawStarts) {
      if (start.first < damage.intactBefore) {
        EXPECT_TRUE(starts.count(start)) << start.second << " at " << start.first;
      }
    }
    for (const auto& start : starts) {
      EXPECT_TRUE(rawStarts.count(start)) << start.second << " at " << start.first;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedImageTest, ::testing::ValuesIn(kDamages),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A VHD footer that claims 2 TiB for a card's image: the card is scanned, to
// its finds, within 1 GiB of address space (AddressSanitizer alone reserves
// more: there only in time).
#if defined(__SANITIZE_ADDRESS__)
const std::string kMemoryLimit = "";
#else
const std::string kMemoryLimit = "prlimit --as=" + std::to_string(1u << 30);
#endif

TEST(ImageFormatTest, AVhdThatClaimsMoreThanItHoldsIsScannedAsItsCard) {
  if (!HasTool("qemu-img") || !HasTool("prlimit")) GTEST_SKIP() << "qemu-img or prlimit missing";
  ScratchFolder folder;
  const fs::path raw = folder / "card.raw";
  MakeCard(raw);
  const std::string lines = (folder / "finds.json").string();
  const auto carve = [&](const fs::path& source, std::string* finds, std::string* messages) {
    const int code =
        test::RunCommand("(" + kMemoryLimit + " timeout 120 " + CARVE_BINARY + " --json " +
                             Quote(source.string()) + " > " + Quote(lines) + ")",
                         messages);
    const auto bytes = test::ReadFileBytes(lines);
    finds->assign(bytes.begin(), bytes.end());
    return code;
  };
  std::string rawFinds, messages;
  ASSERT_EQ(carve(raw, &rawFinds, &messages), 0) << messages;
  for (const char* kind : {"fixed", "dynamic"}) {
    const fs::path vhd = folder / (std::string(kind) + ".vhd");
    ASSERT_TRUE(RunQuietly("qemu-img convert -f raw -O vpc -o subformat=" + std::string(kind) +
                           ",force_size=on " + Quote(raw.string()) + " " + Quote(vhd.string())));
    // The footer (at the end, and its copy at the start of a dynamic VHD):
    // original and current size at 40 and 48, big-endian, and the one's
    // complement of the sum of its bytes at 64.
    const auto data = test::ReadFileBytes(vhd);
    std::string bytes(data.begin(), data.end());
    for (const std::size_t at : {bytes.size() - 512, std::size_t{0}}) {
      if (bytes.compare(at, 8, "conectix") != 0) continue;
      for (const std::size_t field : {40, 48}) {
        for (int i = 0; i < 8; ++i) bytes[at + field + i] = i == 2 ? '\x02' : '\0';
      }
      std::uint32_t sum = 0;
      for (std::size_t i = 0; i < 512; ++i) {
        if (i < 64 || i >= 68) sum += static_cast<std::uint8_t>(bytes[at + i]);
      }
      for (int i = 0; i < 4; ++i) bytes[at + 64 + i] = static_cast<char>(~sum >> (24 - 8 * i));
    }
    test::WriteFileBytes(vhd, bytes);
    std::string finds;
    EXPECT_EQ(carve(vhd, &finds, &messages), 0) << kind << ": " << messages;
    EXPECT_EQ(finds, rawFinds) << kind;
  }
}

}  // namespace
}  // namespace brindlewick
