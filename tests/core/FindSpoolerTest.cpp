/*
 * Checks that a scan observed by the FindSpooler leaves the recovery nothing to read from the
 * card, while the copied bytes stay the same. Each pass scans a fake 4 MiB card holding three
 * planted files. It then recovers the finds through SpooledVolumes, which gets the sector spool
 * only in the pass where the spooler observed the scan, and compares the disk's read count and the
 * saved files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "carving/ScanEngine.h"
#include "extraction/FindSpooler.h"
#include "extraction/RecoveryRun.h"
#include "platform/SpooledVolume.h"
#include "support/FakeVolume.h"
#include "support/FileSamples.h"
#include "support/QuietObserver.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A card read once: the recovery after a scan that kept its finds reads
// nothing from the card, and copies the same bytes.
TEST(FindSpoolerTest, TheRecoveryAfterAKeepingScanReadsNothingFromTheCard) {
  test::FakeVolumeSource volumes;
  const std::shared_ptr<test::FakeDisk> disk = volumes.AddDisk('F', 4 << 20);
  disk->Plant(16, test::SampleJpeg(300000, true));
  disk->Plant(2048, test::SamplePng(5000));
  disk->Plant(4000, test::SampleJpeg(20000));
  test::ScratchFolder folder;

  for (const bool keeping : {false, true}) {
    SCOPED_TRACE(keeping ? "kept" : "not kept");
    const fs::path spoolPath = folder / "spool";
    // Unlinking right after opening leaves the spool reachable only through its descriptor, so
    // nothing is left in the folder.
    SectorSpool spool(FileDescriptor(::open(spoolPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600)));
    ::unlink(spoolPath.c_str());
    const std::unique_ptr<Volume> volume = volumes.Open('F').volume;
    QuietObserver quiet;
    FoundFileRegister found;
    FindSpooler spooler(quiet, found, spool, *volume, disk->bytes.size());
    ScanFlags flags;
    ScanRequest request{"F", {{"JPG", "FoundFileJPG", 2000}, {"PNG", "FoundFilePNG", 2000}}};
    request.deepCheck = true;
    // Only the kept pass hands the scan to the spooler; in the other, the spooler is built but
    // observes nothing.
    ScanVolume(
        {request, volumes, found, keeping ? static_cast<ScanObserver&>(spooler) : quiet, flags});
    ASSERT_EQ(found.FoundCount(), 3u);

    // The count is reset so that the check below sees only the recovery's reads.
    disk->reads = 0;
    const fs::path out = folder / (keeping ? "kept" : "read");
    fs::create_directories(out);
    SpooledVolumes spooled(volumes, 'F', keeping ? &spool : nullptr);
    const std::atomic<bool> stop = false;
    const RecoveryReport report = RunRecovery(spooled, "F", found.Files(), out, stop);
    EXPECT_EQ(report.saved, 3u) << report.refusal << report.error;
    // With the spool the disk must see no read at all; without it, the recovery must have read it.
    EXPECT_EQ(disk->reads > 0, !keeping);
    EXPECT_EQ(test::ReadFileBytes(out / "FoundFileJPG1.JPG"),
              Bytes(test::SampleJpeg(300000, true)));
    EXPECT_EQ(test::ReadFileBytes(out / "FoundFilePNG2.PNG"), Bytes(test::SamplePng(5000)));
  }
}

}  // namespace
}  // namespace brindlewick
