/*
 * Checks DriveIndex and DriveLetterOf, and checks SectorReader reading whole sectors. The sectors
 * come either from an image file mapped to a drive letter through DriveTable or from a
 * FakeVolumeSource disk. The reader is opened by letter text with OpenVolume and reads with
 * ReadSectors(first, count, buffer), which returns the number of sectors it filled; the reason for
 * a failed open is kept in LastOpenError. The tests pin down offsets past 32-bit limits, reads
 * that only touch the sectors asked for, refusals with no open volume, short reads being
 * completed, a zero-padded partial last sector, and the messages of open failures.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/DriveTable.h"
#include "support/FakeVolume.h"
#include "support/TestFiles.h"
#include "volume/SectorReader.h"

namespace brindlewick {
namespace {

using test::FakeVolumeSource;
using test::ScratchFolder;

TEST(DriveIndexTest, NamesTheDriveOfALetterTextAndAOtherwise) {
  // Letters map to 0..25 in either case. Any text that is not exactly one letter gives 0, the same
  // index as "a".
  const std::pair<const char*, int> cases[] = {{"a", 0}, {"c", 2}, {"C", 2},  {"Z", 25}, {"z", 25},
                                               {"", 0},  {"1", 0}, {"cd", 0}, {"-", 0}};
  for (const auto& [text, index] : cases) {
    EXPECT_EQ(DriveIndex(text), index) << '"' << text << '"';
  }
  // The letter comes back in upper case whatever case the text has.
  EXPECT_EQ(DriveLetterOf("f"), 'F');
}

// One full sector of a single repeated character, which makes a misplaced read easy to spot.
std::string SectorOf(char fill) { return std::string(kSectorSize, fill); }

TEST(SectorReaderTest, AddressesOffsetsAbove2And4GiBExactly) {
  ScratchFolder folder;
  const auto image = folder / "big.img";
  // 4194304 × 512 is 2^31 and 8388608 × 512 is 2^32, so these sectors sit on both sides of the 2
  // GiB and 4 GiB offsets. Each sector gets its own letter, so a read that lands at a wrong offset
  // shows up in its content.
  const std::uint64_t sectors[] = {4194303, 4194304, 8388607, 8388608, 8388609};
  char fill = 'a';
  for (const std::uint64_t sector : sectors) test::WriteAt(image, sector * 512, SectorOf(fill++));

  DriveTable drives = DriveTable::ForPath('F', image.string());
  SectorReader reader(drives);
  // The image was mapped as 'F', and the lower-case text still finds it.
  ASSERT_TRUE(reader.OpenVolume("f"));
  std::vector<std::uint8_t> buffer(kSectorSize);
  fill = 'a';
  for (const std::uint64_t sector : sectors) {
    ASSERT_EQ(reader.ReadSectors(sector, 1, buffer), 1u) << sector;
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), SectorOf(fill++)) << sector;
  }
}

TEST(SectorReaderTest, OneSectorReadLeavesTheRestOfTheBufferAsItWas) {
  FakeVolumeSource source;
  source.AddDisk('A', 16 * 512)->Plant(3, SectorOf('x'));
  SectorReader reader(source);
  ASSERT_TRUE(reader.OpenVolume("A"));
  // 0xEE marks every byte that the one-sector read must leave alone.
  std::vector<std::uint8_t> buffer(8 * kSectorSize, 0xEE);
  ASSERT_EQ(reader.ReadSectors(3, 1, buffer), 1u);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 512, [](auto b) { return b == 'x'; }));
  EXPECT_TRUE(std::all_of(buffer.begin() + 512, buffer.end(), [](auto b) { return b == 0xEE; }));
}

TEST(SectorReaderTest, ReadWithoutAnOpenVolumeFailsAndTouchesNothing) {
  FakeVolumeSource source;
  auto disk = source.AddDisk('A', 16 * 512);
  SectorReader reader(source);
  std::vector<std::uint8_t> buffer(8 * kSectorSize, 0xEE);
  EXPECT_EQ(reader.ReadSectors(0, 8, buffer), 0u);
  ASSERT_TRUE(reader.OpenVolume("A"));
  reader.CloseVolume();
  EXPECT_EQ(reader.ReadSectors(0, 8, buffer), 0u);
  // reads counts calls on the fake disk, so a zero shows the reader refused both reads before it
  // reached the disk.
  EXPECT_EQ(disk->reads, 0);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0xEE; }));

  // No disk was added for Q, so the open fails, and the reader must hand on the source's own error
  // text.
  EXPECT_FALSE(reader.OpenVolume("Q"));
  EXPECT_EQ(reader.LastOpenError(), source.openError);
  EXPECT_EQ(reader.ReadSectors(0, 1, buffer), 0u);
}

TEST(SectorReaderTest, ShortReadsAreCompletedAndAPartialLastSectorIsPadded) {
  FakeVolumeSource source;
  auto disk = source.AddDisk('A', 10 * 512 + 300);  // a trailing part-sector
  for (int s = 0; s < 10; ++s) disk->Plant(s, SectorOf(static_cast<char>('a' + s)));
  // Each underlying read returns at most 700 bytes. Eight sectors (4096 bytes) therefore take
  // several reads, some of which end mid-sector, and the reader has to continue until the request
  // is filled.
  disk->maxBytesPerRead = 700;
  SectorReader reader(source);
  ASSERT_TRUE(reader.OpenVolume("A"));
  std::vector<std::uint8_t> buffer(8 * kSectorSize);
  ASSERT_EQ(reader.ReadSectors(1, 8, buffer), 8u);
  // Offset 7 × 512 is the eighth sector read, sector 8, which was planted with 'a' + 8 = 'i'.
  EXPECT_EQ(buffer[7 * 512], 'i');
  // Sectors 8, 9 and the 300-byte sector 10 exist, but sector 11 does not, so only 3 of the 4 are
  // returned.
  EXPECT_EQ(reader.ReadSectors(8, 4, buffer), 3u);
  buffer.assign(buffer.size(), 0xEE);
  EXPECT_EQ(reader.ReadSectors(10, 1, buffer), 1u);
  EXPECT_EQ(buffer[299], 0);
  // Sector 10 holds only 300 bytes of the volume, so the rest of that sector in the buffer is
  // zero-filled.
  EXPECT_EQ(buffer[511], 0);     // zeros past the volume's last byte
  EXPECT_EQ(buffer[512], 0xEE);  // and nothing beyond the sector
  // Sector 11 starts past the volume's last byte, so nothing is read.
  EXPECT_EQ(reader.ReadSectors(11, 1, buffer), 0u);
}

TEST(SectorReaderTest, OpenFailuresSayWhy) {
  ScratchFolder folder;
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer, so the reader must reject the pipe
  // without blocking. /dev/null is a character device and is refused like the folder.
  const std::pair<std::string, std::string> cases[] = {
      {(folder / "missing.img").string(), "No such file or directory"},
      {folder.Path().string(), "not a disk image or block device"},
      {(folder / "pipe").string(), "not a disk image or block device"},  // must not block
      {"/dev/null", "not a disk image or block device"},
  };
  for (const auto& [path, reason] : cases) {
    DriveTable drives = DriveTable::ForPath('A', path);
    SectorReader reader(drives);
    EXPECT_FALSE(reader.OpenVolume("A")) << path;
    // The message must name both the path and the reason.
    EXPECT_NE(reader.LastOpenError().find(path), std::string::npos) << reader.LastOpenError();
    EXPECT_NE(reader.LastOpenError().find(reason), std::string::npos) << reader.LastOpenError();
  }
}

}  // namespace
}  // namespace brindlewick
