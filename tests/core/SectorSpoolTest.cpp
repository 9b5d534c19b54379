/*
 * Checks SectorSpool, which copies chosen sector ranges of a Volume into a spool file, and
 * SpooledVolume, which reads from a volume but takes the kept sectors from the spool. A fixture
 * fills a 64-sector fake disk with bytes that depend on their position and counts the reads of
 * each sector. The tests can therefore tell where each byte came from and how often the disk was
 * touched. Keep takes a first sector and a count; KeptBytes, NextKept, Read and Ended report what
 * the spool holds, and a failed write ends the keeping.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/SectorSpool.h"
#include "platform/SpooledVolume.h"
#include "support/FakeVolume.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kSector = 512;

// A spool file seen by no one, as the recovery makes it.
FileDescriptor SpoolFile(const fs::path& folder) {
  const fs::path path = folder / "spool";
  // O_EXCL makes the open fail if the name already exists instead of reusing that file. Unlinking
  // right away leaves the file reachable only through this descriptor, and it is removed when the
  // descriptor closes.
  FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ::unlink(path.c_str());
  return file;
}

struct SectorSpoolTest : ::testing::Test {
  SectorSpoolTest() {
    for (std::size_t i = 0; i < disk->bytes.size(); ++i)
      disk->bytes[i] = static_cast<std::uint8_t>(i * 7 + i / kSector);
    disk->countSectorReads = true;
  }
  std::vector<std::uint8_t> Bytes(std::uint64_t first, std::uint64_t count) const {
    return {disk->bytes.begin() + static_cast<std::ptrdiff_t>(first * kSector),
            disk->bytes.begin() + static_cast<std::ptrdiff_t>((first + count) * kSector)};
  }
  // What a reader of the spooled volume gets from the sectors.
  std::vector<std::uint8_t> ReadSpooled(std::uint64_t first, std::uint64_t count) {
    // A fresh volume from the same source sends reads of unkept sectors to the counted disk. A
    // negative ReadAt result is clamped to an empty vector.
    SpooledVolume spooled(source.Open('F').volume, spool);
    std::vector<std::uint8_t> out(count * kSector);
    out.resize(static_cast<std::size_t>(
        std::max<std::ptrdiff_t>(0, spooled.ReadAt(first * kSector, out))));
    return out;
  }

  test::FakeVolumeSource source;
  std::shared_ptr<test::FakeDisk> disk = source.AddDisk('F', 64 * kSector);
  std::unique_ptr<Volume> volume = source.Open('F').volume;
  test::ScratchFolder folder;
  // Members are built in declaration order, and folder is declared before spool because the
  // spool's file is created in folder's path.
  SectorSpool spool{SpoolFile(folder.Path())};
};

TEST_F(SectorSpoolTest, KeepsEachSectorOnceAndReadsThemInsteadOfTheVolume) {
  // Asked for: [4,12), [8,16), [2,22) and [30,34).
  spool.Keep(*volume, 4, 8);
  spool.Keep(*volume, 8, 8);   // overlaps the first
  spool.Keep(*volume, 2, 20);  // around both
  spool.Keep(*volume, 30, 4);
  // The union is [2,22) and [30,34), which is 20 + 4 = 24 sectors, each counted once.
  EXPECT_EQ(spool.KeptBytes(), 24 * kSector);
  for (std::uint64_t sector = 0; sector < 64; ++sector) {
    const bool kept = (sector >= 2 && sector < 22) || (sector >= 30 && sector < 34);
    // Each kept sector is read from the disk exactly once, so overlapping requests do not read it
    // again.
    EXPECT_EQ(disk->sectorReads[sector], kept ? 1 : 0) << "sector " << sector;
  }
  EXPECT_EQ(spool.NextKept(0), 2 * kSector);
  EXPECT_EQ(spool.NextKept(22 * kSector), 30 * kSector);
  // UINT64_MAX means that no kept sector starts at or after the given offset.
  EXPECT_EQ(spool.NextKept(40 * kSector), UINT64_MAX);

  // Through the spooled volume, the kept sectors come from the spool and the
  // others from the volume, in one read that does not stop short between them.
  disk->sectorReads.clear();
  // Sectors 0 to 39 mix kept and unkept ranges, and the result must still equal the disk's bytes
  // in full.
  EXPECT_EQ(ReadSpooled(0, 40), Bytes(0, 40));
  for (std::uint64_t sector = 0; sector < 40; ++sector) {
    const bool kept = (sector >= 2 && sector < 22) || (sector >= 30 && sector < 34);
    EXPECT_EQ(disk->sectorReads[sector], kept ? 0 : 1) << "sector " << sector;
  }
  // Reads that start inside a sector.
  std::vector<std::uint8_t> middle(700);
  // Bytes 2660 to 3359 span the kept sectors 5 and 6, starting 100 bytes into sector 5.
  EXPECT_EQ(spool.Read(5 * kSector + 100, middle), middle.size());
  EXPECT_TRUE(std::equal(middle.begin(), middle.end(), disk->bytes.begin() + 5 * kSector + 100));
}

TEST_F(SectorSpoolTest, ASectorThatCannotBeReadIsLeftToTheVolume) {
  // Only sector 10 fails to read.
  disk->badSectors = {{10, 11}};
  spool.Keep(*volume, 8, 6);
  std::vector<std::uint8_t> sector(kSector);
  EXPECT_EQ(spool.Read(9 * kSector, sector), kSector);
  EXPECT_EQ(spool.Read(10 * kSector, sector), 0u);
  EXPECT_EQ(spool.Read(11 * kSector, sector), kSector);
  // Of the 6 sectors asked for, 5 are kept and the unreadable one is skipped.
  EXPECT_EQ(spool.KeptBytes(), 5 * kSector);
  EXPECT_EQ(ReadSpooled(8, 2), Bytes(8, 2));
}

TEST_F(SectorSpoolTest, AWriteThatFailsEndsTheKeepingAndKeepsWhatIsKept) {
  // Every write to /dev/full fails with ENOSPC, so the first sector cannot be stored.
  SectorSpool full{FileDescriptor(::open("/dev/full", O_RDWR | O_CLOEXEC))};
  full.Keep(*volume, 0, 8);
  EXPECT_TRUE(full.Ended());
  EXPECT_EQ(full.KeptBytes(), 0u);
  std::vector<std::uint8_t> sector(kSector);
  EXPECT_EQ(full.Read(0, sector), 0u);
}

}  // namespace
}  // namespace brindlewick
