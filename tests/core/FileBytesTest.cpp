#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "carving/FileBytes.h"
#include "carving/ReadAhead.h"
#include "support/FakeVolume.h"
#include "support/FileSamples.h"
#include "volume/SectorReader.h"

namespace brindlewick {
namespace {

constexpr std::uint64_t kDiskBytes = 1 << 20;
constexpr std::uint64_t kFirstSector = 3;  // where the find starts on the disk
constexpr std::uint64_t kWindow = 64 * 1024;
// The find's bytes before the disk ends.
constexpr std::uint64_t kOnDisk = kDiskBytes - kFirstSector * 512;
// A limit inside the second window, not on a sector's edge: the sector that
// holds it is loaded whole, the bytes past it in there are not the find's.
constexpr std::uint64_t kOddLimit = kWindow + 4465;
constexpr std::uint8_t kMarker = 0xFF;  // the disk's pattern never has it
constexpr std::uint64_t kMarkers[] = {5000, kOddLimit, kOddLimit + 7000};

// A find in pieces: a first run that ends inside the first window, a short
// one across the window's edge that holds the second marker, a sparse one,
// then the rest from a sector far behind them on the disk.
const SectorRun kPieces[] = {
    {kFirstSector, 120}, {kFirstSector + 135, 10}, {0, 4, true}, {kFirstSector + 400, 0}};
constexpr std::uint64_t kPiecesOpenAt = (120 + 10 + 4) * 512;  // the file offset of the last run
constexpr std::uint64_t kPiecesOnDisk = kPiecesOpenAt + kDiskBytes - (kFirstSector + 400) * 512;

class FileBytesFixture {
 protected:
  FileBytesFixture() : disk_(volumes_.AddDisk('F', kDiskBytes)) {
    for (std::uint64_t i = 0; i < kDiskBytes; ++i)
      disk_->bytes[i] = static_cast<std::uint8_t>(i % 251);
    for (const std::uint64_t at : kMarkers) disk_->bytes[kFirstSector * 512 + at] = kMarker;
    reader_.OpenVolume("F");
  }

  std::uint8_t Byte(std::uint64_t offset) const {
    if (!pieces_) return disk_->bytes[kFirstSector * 512 + offset];
    std::uint64_t fileSector = 0;
    for (const SectorRun& run : kPieces) {
      const std::uint64_t count = run.count ? run.count : UINT64_MAX;
      if (offset / 512 - fileSector < count) {
        if (run.sparse) return 0;
        return disk_->bytes[(run.first + offset / 512 - fileSector) * 512 + offset % 512];
      }
      fileSector += count;
    }
    return 0;
  }
  std::string Bytes(std::uint64_t offset, std::uint64_t length) const {
    std::string text;
    for (std::uint64_t i = 0; i < length; ++i) text += static_cast<char>(Byte(offset + i));
    return text;
  }
  std::uint64_t OnDisk() const { return pieces_ ? kPiecesOnDisk : kOnDisk; }
  // The first marker at or after offset, as a find of the pieces sees it.
  std::uint64_t NextMarker(std::uint64_t offset) const {
    while (offset < OnDisk() && Byte(offset) != kMarker) ++offset;
    return offset;
  }
  std::uint64_t BigEndian(std::uint64_t offset, int size) const {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | Byte(offset + i);
    return value;
  }
  std::uint64_t LittleEndian(std::uint64_t offset, int size) const {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | Byte(offset + i);
    return value;
  }

  test::FakeVolumeSource volumes_;
  std::shared_ptr<test::FakeDisk> disk_;
  SectorReader reader_{volumes_};
  bool pieces_ = false;  // the find lies in kPieces
};

enum class Read { U8, U16Le, U16Be, U32Le, U32Be, U64Be, Is, Find, Crc32 };
enum class Outcome {
  Value,     // the disk's bytes, read right
  HitLimit,  // nothing, and the limit is why
  Failed,    // nothing, and the volume is why
};

struct EdgeCase {
  const char* name;
  std::uint64_t limit;
  Read read;
  std::uint64_t offset;
  std::uint64_t length = 0;  // of Is and Crc32
  Outcome outcome = Outcome::Value;
  std::optional<std::uint64_t> found = std::nullopt;  // what Find gives
  bool pieces = false;  // the find lies in kPieces; Find gives the next marker there
};

void PrintTo(const EdgeCase& row, std::ostream* out) { *out << row.name; }

class FileBytesEdgeTest : public FileBytesFixture, public testing::TestWithParam<EdgeCase> {
 protected:
  void Check(FileBytes& bytes, const EdgeCase& row);
  // The read's value as a number, or empty when it gave nothing.
  std::optional<std::uint64_t> Run(FileBytes& bytes, const EdgeCase& row) {
    const auto widen = [](auto value) -> std::optional<std::uint64_t> {
      if (!value) return std::nullopt;
      return *value;
    };
    switch (row.read) {
      case Read::U8:
        return widen(bytes.U8(row.offset));
      case Read::U16Le:
        return widen(bytes.U16(row.offset, false));
      case Read::U16Be:
        return widen(bytes.U16(row.offset, true));
      case Read::U32Le:
        return widen(bytes.U32(row.offset, false));
      case Read::U32Be:
        return widen(bytes.U32(row.offset, true));
      case Read::U64Be:
        return widen(bytes.U64Be(row.offset));
      case Read::Find:
        return widen(bytes.Find(row.offset, kMarker));
      case Read::Crc32:
        return widen(bytes.Crc32(row.offset, row.length));
      case Read::Is: {
        // The bytes the disk holds there, as far as it holds them.
        const std::uint64_t there =
            row.offset < OnDisk() ? std::min(row.length, OnDisk() - row.offset) : 0;
        const std::string text = Bytes(row.offset, there) + std::string(row.length - there, '\0');
        return bytes.Is(row.offset, text.data(), text.size()) ? std::optional<std::uint64_t>(1)
                                                              : std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::uint64_t Expected(const EdgeCase& row) const {
    switch (row.read) {
      case Read::U8:
        return Byte(row.offset);
      case Read::U16Le:
        return LittleEndian(row.offset, 2);
      case Read::U16Be:
        return BigEndian(row.offset, 2);
      case Read::U32Le:
        return LittleEndian(row.offset, 4);
      case Read::U32Be:
        return BigEndian(row.offset, 4);
      case Read::U64Be:
        return BigEndian(row.offset, 8);
      case Read::Is:
        return 1;
      case Read::Find:
        return row.pieces ? NextMarker(row.offset) : row.found.value_or(0);
      case Read::Crc32:
        return test::Crc32(Bytes(row.offset, row.length));
    }
    return 0;
  }
};

// Alone, and sharing the scan loop's read-ahead: with its block before the
// find (all of it read ahead), and with its block inside the find (what lies
// before is the find's own to load).
TEST_P(FileBytesEdgeTest, ReadsUpToTheLimitAndNeverPastIt) {
  const EdgeCase& row = GetParam();
  pieces_ = row.pieces;
  const struct {
    const char* name;
    std::optional<std::uint64_t> block;
  } sharings[] = {{"alone", std::nullopt},
                  {"the loop's block before the find", 0},
                  {"the loop's block inside the find", kFirstSector + 130}};
  for (const auto& sharing : sharings) {
    SCOPED_TRACE(sharing.name);
    ReadAhead ahead(reader_);
    FileBytes bytes(reader_, kFirstSector, row.limit);
    if (sharing.block) {
      std::uint32_t read = 0;
      ahead.Block(*sharing.block, 8, read);
      bytes.ShareWith(&ahead);
    }
    if (row.pieces) bytes.Restart(kPieces, row.limit);
    Check(bytes, row);
  }
}

void FileBytesEdgeTest::Check(FileBytes& bytes, const EdgeCase& row) {
  const auto value = Run(bytes, row);
  switch (row.outcome) {
    case Outcome::Value:
      ASSERT_TRUE(value);
      EXPECT_EQ(*value, Expected(row));
      EXPECT_FALSE(bytes.HitLimit());
      EXPECT_FALSE(bytes.Failed());
      break;
    case Outcome::HitLimit:
      EXPECT_FALSE(value) << *value;
      EXPECT_TRUE(bytes.HitLimit());
      EXPECT_FALSE(bytes.Failed());
      break;
    case Outcome::Failed:
      EXPECT_FALSE(value) << *value;
      EXPECT_FALSE(bytes.HitLimit());
      EXPECT_TRUE(bytes.Failed());
      break;
  }
}

constexpr std::uint64_t kMax = UINT64_MAX;
constexpr std::uint64_t kLimit = kOddLimit;

const EdgeCase kEdges[] = {
    {"a byte at the limit's last", kLimit, Read::U8, kLimit - 1},
    {"a byte at the limit", kLimit, Read::U8, kLimit, 0, Outcome::HitLimit},
    {"a byte far past the limit", kLimit, Read::U8, kMax, 0, Outcome::HitLimit},
    {"two bytes ending at the limit", kLimit, Read::U16Le, kLimit - 2},
    {"two bytes over the limit", kLimit, Read::U16Be, kLimit - 1, 0, Outcome::HitLimit},
    {"four bytes ending at the limit", kLimit, Read::U32Be, kLimit - 4},
    {"four bytes over the limit", kLimit, Read::U32Le, kLimit - 3, 0, Outcome::HitLimit},
    {"eight bytes ending at the limit", kLimit, Read::U64Be, kLimit - 8},
    {"eight bytes over the limit", kLimit, Read::U64Be, kLimit - 7, 0, Outcome::HitLimit},
    {"text ending at the limit", kLimit, Read::Is, kLimit - 5, 5},
    {"text over the limit", kLimit, Read::Is, kLimit - 5, 6, Outcome::HitLimit},

    {"little-endian four bytes across the window", kMax, Read::U32Le, kWindow - 2},
    {"big-endian four bytes across the window", kMax, Read::U32Be, kWindow - 1},
    {"eight bytes across the window", kMax, Read::U64Be, kWindow - 5},
    {"text across the window", kMax, Read::Is, kWindow - 300, 600},

    {"no limit: the first byte", kMax, Read::U8, 0},
    {"no limit: the disk's last byte", kMax, Read::U8, kOnDisk - 1},
    {"no limit: past the disk's end", kMax, Read::U8, kOnDisk, 0, Outcome::Failed},
    {"no limit: the last offset there is", kMax, Read::U8, kMax - 1, 0, Outcome::Failed},
    {"no limit: at the limit itself", kMax, Read::U8, kMax, 0, Outcome::HitLimit},
    {"no limit: two bytes from the limit on", kMax, Read::U16Le, kMax, 0, Outcome::HitLimit},
    {"no limit: text over the disk's end", kMax, Read::Is, kOnDisk - 2, 4, Outcome::Failed},

    {"find in the first window", kLimit, Read::Find, 0, 0, Outcome::Value, 5000},
    {"find just before the limit", 5001, Read::Find, 0, 0, Outcome::Value, 5000},
    {"find at the limit", 5000, Read::Find, 0, 0, Outcome::HitLimit},
    {"find in the next window", kLimit + 1, Read::Find, 5001, 0, Outcome::Value, kLimit},
    {"find running into the limit inside its sector", kLimit, Read::Find, 5001, 0,
     Outcome::HitLimit},
    {"find from the limit on", kLimit, Read::Find, kLimit, 0, Outcome::HitLimit},
    {"find with no limit", kMax, Read::Find, kLimit + 1, 0, Outcome::Value, kLimit + 7000},
    {"find past the last marker", kMax, Read::Find, kLimit + 7001, 0, Outcome::Failed},

    {"checksum up to the limit", kLimit, Read::Crc32, 0, kLimit},
    {"checksum of the limit's last byte", kLimit, Read::Crc32, kLimit - 1, 1},
    {"checksum one byte past the limit", kLimit, Read::Crc32, 0, kLimit + 1, Outcome::HitLimit},
    {"checksum from the limit on", kLimit, Read::Crc32, kLimit, 1, Outcome::HitLimit},
    {"checksum of nothing at the limit", kLimit, Read::Crc32, kLimit, 0},
    {"checksum across windows", kMax, Read::Crc32, kWindow - 700, 3 * kWindow},
    {"checksum of a length that wraps", kMax, Read::Crc32, 10, kMax, Outcome::Failed},

    {"pieces: the first run's last byte", kMax, Read::U8, 120 * 512 - 1, 0, Outcome::Value,
     std::nullopt, true},
    {"pieces: four bytes across two runs", kMax, Read::U32Be, 120 * 512 - 2, 0, Outcome::Value,
     std::nullopt, true},
    {"pieces: eight bytes across the short run's window edge", kMax, Read::U64Be, kWindow - 3, 0,
     Outcome::Value, std::nullopt, true},
    {"pieces: text over the sparse run into the last", kMax, Read::Is, kPiecesOpenAt - 2100, 4000,
     Outcome::Value, std::nullopt, true},
    {"pieces: checksum over every run", kMax, Read::Crc32, 100, 3 * kWindow, Outcome::Value,
     std::nullopt, true},
    {"pieces: find across the runs", kMax, Read::Find, 5001, 0, Outcome::Value, std::nullopt, true},
    {"pieces: the last run goes on to the disk's end", kMax, Read::U8, kPiecesOnDisk - 1, 0,
     Outcome::Value, std::nullopt, true},
    {"pieces: past the disk's end", kMax, Read::U8, kPiecesOnDisk, 0, Outcome::Failed, std::nullopt,
     true},
    {"pieces: the limit inside the short run", 120 * 512 + 700, Read::U16Le, 120 * 512 + 699, 0,
     Outcome::HitLimit, std::nullopt, true},
};

INSTANTIATE_TEST_SUITE_P(Edges, FileBytesEdgeTest, testing::ValuesIn(kEdges));

class FileBytesTest : public FileBytesFixture, public testing::Test {};

// A read that meets a bad sector gives nothing, and asking again does not
// read the sector again; the bytes before it, and those of other windows,
// still read right afterwards. The failure is kept until the next find.
TEST_F(FileBytesTest, AViewHoldsTheBytesToItsWindowsEndOrTheLimit) {
  FileBytes bytes(reader_, kFirstSector, kOddLimit);
  const struct {
    std::uint64_t offset, size;
  } rows[] = {{0, kWindow}, {kWindow - 3, 3}, {kWindow, kOddLimit - kWindow}, {kOddLimit - 1, 1}};
  for (const auto& row : rows) {
    const auto view = bytes.View(row.offset);
    ASSERT_EQ(view.size(), row.size) << row.offset;
    EXPECT_EQ(std::string(view.begin(), view.end()), Bytes(row.offset, row.size)) << row.offset;
  }
  EXPECT_FALSE(bytes.HitLimit());
  EXPECT_TRUE(bytes.View(kOddLimit).empty());
  EXPECT_TRUE(bytes.HitLimit());
}

TEST_F(FileBytesTest, ReadsGoOnRightAfterAFailedRead) {
  constexpr std::uint64_t kBad = 20;  // a sector of the find
  const std::uint64_t badOnDisk = kFirstSector + kBad;
  disk_->badSectors.push_back({badOnDisk, badOnDisk + 1});
  FileBytes bytes(reader_, kFirstSector, kMax);
  EXPECT_FALSE(bytes.U8(kBad * 512 + 3));
  EXPECT_TRUE(bytes.Failed());
  EXPECT_FALSE(bytes.HitLimit());
  const int badReads = disk_->badSectorReads[badOnDisk];
  EXPECT_GT(badReads, 0);
  EXPECT_EQ(bytes.U8(kBad * 512 - 1), Byte(kBad * 512 - 1));
  EXPECT_EQ(bytes.U32(kWindow + 2, true), BigEndian(kWindow + 2, 4));
  EXPECT_EQ(bytes.U8(5), Byte(5));
  EXPECT_FALSE(bytes.U16(kBad * 512 - 1, false));  // its second byte is on the bad sector
  EXPECT_FALSE(bytes.U8(kBad * 512 + 3));
  EXPECT_FALSE(bytes.Crc32(0, kWindow));
  EXPECT_EQ(bytes.Find(kWindow, kMarker), kLimit);
  EXPECT_TRUE(bytes.Failed());
  EXPECT_FALSE(bytes.HitLimit());
  EXPECT_EQ(disk_->badSectorReads[badOnDisk], badReads);

  bytes.Restart(badOnDisk + 1, kLimit);
  EXPECT_FALSE(bytes.Failed());
  EXPECT_EQ(bytes.U8(0), Byte((kBad + 1) * 512));
  EXPECT_FALSE(bytes.Failed());
}

// A stop, or the ceiling of loads, fails every read that needs bytes not
// loaded yet; what is loaded still reads.
TEST_F(FileBytesTest, AStopOrTheCeilingFailsTheReadsThatLoad) {
  std::atomic<bool> stop{false};
  FileBytes stopped(reader_, kFirstSector, kMax, &stop);
  ASSERT_EQ(stopped.U8(10), Byte(10));
  stop = true;
  EXPECT_FALSE(stopped.U8(kWindow + 10));
  EXPECT_TRUE(stopped.Failed());
  EXPECT_FALSE(stopped.HitLimit());

  FileBytes capped(reader_, kFirstSector, kMax);
  ASSERT_EQ(capped.U8(10), Byte(10));
  capped.SetLoadCeiling(capped.BytesLoaded());
  EXPECT_EQ(capped.U8(kWindow - 1), Byte(kWindow - 1));
  EXPECT_FALSE(capped.Failed());
  EXPECT_FALSE(capped.U8(2 * kWindow));
  EXPECT_TRUE(capped.Failed());
}

// A find in pieces reads the sectors of its runs only, and the windows hold
// volume sectors: moving to another find whose first piece is the same (the
// next candidate for its continuation) does not read that piece again.
TEST_F(FileBytesTest, PiecesReadTheirOwnSectorsAndShareWindows) {
  disk_->countSectorReads = true;
  FileBytes bytes(reader_);
  bytes.Restart(kPieces, kMax);
  ASSERT_TRUE(bytes.Crc32(0, kPiecesOpenAt + 512));
  for (const auto& [sector, reads] : disk_->sectorReads) {
    const bool inRun = (sector >= kFirstSector && sector < kFirstSector + 120) ||
                       (sector >= kFirstSector + 135 && sector < kFirstSector + 145) ||
                       sector >= kFirstSector + 400;
    EXPECT_TRUE(inRun) << "sector " << sector << " read";
  }
  const int readsBefore = disk_->reads;
  const SectorRun other[] = {{kFirstSector, 120}, {kFirstSector + 1500, 0}};
  bytes.Restart(other, kMax);
  EXPECT_EQ(bytes.U32(120 * 512 - 512, true), BigEndian(120 * 512 - 512, 4));
  EXPECT_EQ(disk_->reads, readsBefore);
  EXPECT_EQ(bytes.U8(120 * 512), disk_->bytes[(kFirstSector + 1500) * 512]);
  EXPECT_EQ(disk_->reads, readsBefore + 1);
  // A view of the bytes held ends with the run that holds them.
  const auto view = bytes.View(120 * 512 - 10);
  ASSERT_EQ(view.size(), 10u);
  EXPECT_EQ(view[9], Byte(120 * 512 - 1));
}

// The scan loop takes its blocks through the read-ahead while a find's bytes
// are read from each block on, megabytes past it: every sector of the disk
// is read once, the bytes are the disk's wherever the buffer has moved them,
// and reads beyond the read-ahead's reach are the find's own.
TEST(ReadAheadTest, TheLoopAndTheFindsReadEachSectorOnce) {
  constexpr std::uint64_t kSectors = 3 * ReadAhead::kReachSectors;
  test::FakeVolumeSource volumes;
  auto disk = volumes.AddDisk('F', kSectors * 512);
  for (std::uint64_t i = 0; i < disk->bytes.size(); i += 512)
    disk->bytes[i] = static_cast<std::uint8_t>(i / 512 % 253);
  SectorReader reader(volumes);
  ASSERT_TRUE(reader.OpenVolume("F"));
  ReadAhead ahead(reader);
  FileBytes bytes(reader);
  bytes.ShareWith(&ahead);
  disk->countSectorReads = true;
  for (std::uint64_t first = 0; first < kSectors; first += ReadAhead::kBlockSectors) {
    std::uint32_t read = 0;
    const auto block = ahead.Block(first, ReadAhead::kBlockSectors, read);
    ASSERT_EQ(read, ReadAhead::kBlockSectors);
    ASSERT_EQ(block[512], disk->bytes[(first + 1) * 512]);
    // A find at the block's middle sector that reads 3 MiB on, in steps.
    const std::uint64_t start = first + ReadAhead::kBlockSectors / 2;
    bytes.Restart(start, (kSectors - start) * 512);
    for (std::uint64_t s = 0; s < 6144 && start + s < kSectors; s += 97) {
      const auto byte = bytes.U8(s * 512);
      ASSERT_TRUE(byte) << "sector " << start + s;
      ASSERT_EQ(*byte, disk->bytes[(start + s) * 512]) << "sector " << start + s;
    }
  }
  EXPECT_EQ(disk->sectorReads.size(), kSectors);
  for (const auto& [sector, count] : disk->sectorReads) ASSERT_EQ(count, 1) << "sector " << sector;

  // Past its reach a find reads on by its own windows.
  std::uint32_t read = 0;
  ahead.Block(0, ReadAhead::kBlockSectors, read);
  bytes.Restart(0, kSectors * 512);
  const std::uint64_t far = ReadAhead::kReachSectors + 5;
  EXPECT_EQ(bytes.U8(far * 512), disk->bytes[far * 512]);
}

// A sector the read-ahead could not read fails the find that reads it, at
// that sector, without reading it again; the loop then reads it once more
// past the page cache, as it does any sector its block read stopped at, and
// the sectors after it serve the finds there.
TEST(ReadAheadTest, ASectorThatFailsAheadFailsTheFindThereAndTheLoopTriesItOnce) {
  constexpr std::uint64_t kBad = 3003;  // in the loop's second block
  test::FakeVolumeSource volumes;
  auto disk = volumes.AddDisk('F', 8192 * 512);
  for (std::size_t i = 0; i < disk->bytes.size(); ++i)
    disk->bytes[i] = static_cast<std::uint8_t>(i % 251 + 1);
  disk->pageCache = true;
  disk->badSectors = {{kBad, kBad + 1}};
  SectorReader reader(volumes);
  ASSERT_TRUE(reader.OpenVolume("F"));
  ReadAhead ahead(reader);
  FileBytes bytes(reader);
  bytes.ShareWith(&ahead);
  std::uint32_t read = 0;
  ahead.Block(0, ReadAhead::kBlockSectors, read);
  ASSERT_EQ(read, ReadAhead::kBlockSectors);
  bytes.Restart(100, 8000 * 512);
  EXPECT_EQ(bytes.U8((kBad - 1 - 100) * 512), disk->bytes[(kBad - 1) * 512]);
  EXPECT_FALSE(bytes.U8((kBad - 100) * 512));
  const int badReads = disk->badSectorReads[kBad];
  EXPECT_GT(badReads, 0);
  EXPECT_FALSE(bytes.U8((kBad - 100) * 512 + 7));
  EXPECT_TRUE(bytes.Failed());
  EXPECT_EQ(bytes.UnreadableAt(), (kBad - 100) * 512);
  EXPECT_EQ(disk->badSectorReads[kBad], badReads);

  constexpr std::uint64_t kBlockEnd = 2 * ReadAhead::kBlockSectors;
  const auto block = ahead.Block(ReadAhead::kBlockSectors, ReadAhead::kBlockSectors, read);
  EXPECT_EQ(read, kBad - ReadAhead::kBlockSectors);
  std::uint64_t heldUntil = 0;
  EXPECT_FALSE(ahead.Reread(kBad, kBlockEnd, heldUntil));
  EXPECT_EQ(heldUntil, kBlockEnd);
  EXPECT_EQ(block[(kBad - ReadAhead::kBlockSectors) * 512], 0);
  EXPECT_EQ(block[(kBad + 1 - ReadAhead::kBlockSectors) * 512], disk->bytes[(kBad + 1) * 512]);

  bytes.Restart(kBad + 1, 4000 * 512);
  EXPECT_EQ(bytes.U8(0), disk->bytes[(kBad + 1) * 512]);
  bytes.Restart(kBad - 1, 4000 * 512);
  EXPECT_TRUE(bytes.U8(0));
  EXPECT_FALSE(bytes.U8(512));
  EXPECT_EQ(bytes.UnreadableAt(), 512u);
}

}  // namespace
}  // namespace brindlewick
