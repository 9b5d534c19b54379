/*
 * Tests how the cluster layout of a volume is found. ClusterGeometry's lookup maps each sector to
 * its cluster. ReadPartitionTable and ReadClusterGeometry are run both on fake disks whose MBR,
 * GPT and boot sectors are written byte by byte, and on images made by the system's tools, where
 * the result is compared with what those tools report. InferClusterArea guesses a cluster grid
 * from the sectors where finds start. A tool-made case is skipped when one of its tools is
 * missing.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>

#include "platform/DriveTable.h"
#include "support/CardImages.h"
#include "support/FakeVolume.h"
#include "support/LoopMount.h"
#include "support/TestFiles.h"
#include "volume/ClusterGeometry.h"
#include "volume/PartitionTable.h"
#include "volume/SectorReader.h"

namespace brindlewick {

// Google Test finds these printers through the namespace of the type, so they sit in brindlewick
// and not in the unnamed namespace; they make a failing area or extent readable.
void PrintTo(const ClusterArea& a, std::ostream* os) {
  *os << "{" << a.firstSector << ".." << a.endSector << " clusters of " << a.sectorsPerCluster
      << " from " << a.clusterStart << " \"" << a.fileSystem << "\"}";
}
void PrintTo(const PartitionExtent& p, std::ostream* os) {
  *os << "{" << p.firstSector << ".." << p.endSector << "}";
}

namespace {

using test::FakeDisk;
using test::FakeVolumeSource;
using test::ScratchFolder;

// --- The lookup ---

TEST(ClusterGeometryTest, FindsTheClusterOfEachSectorByItsArea) {
  // The fields are first sector, end sector (one past the last), sector where the cluster grid
  // starts, sectors per cluster and file system. The areas are given out of order, and the check
  // on Areas().front() shows they are kept sorted by first sector.
  const ClusterGeometry geometry({{2048, 4096, 2048, 64, "ntfs"}, {100, 1000, 132, 8, "fat16"}});
  struct Case {
    std::uint64_t sector;
    std::uint32_t sectorsPerCluster;
    std::uint64_t clusterFirst;
  };
  // A sector outside both areas, or inside an area but before its cluster start (100 to 131),
  // counts as a one-sector cluster. Inside an area, 999 is (999 − 132) / 8 = 108 whole clusters
  // on, so its cluster starts at 132 + 864 = 996. Likewise 4095 gives 2048 + 31 × 64 = 4032. End
  // sectors are exclusive, so 1000 and 4096 fall outside.
  const Case cases[] = {
      {0, 1, 0},        {100, 1, 100},
      {131, 1, 131},    {132, 8, 132},
      {139, 8, 132},    {140, 8, 140},
      {999, 8, 996},    {1000, 1, 1000},
      {2047, 1, 2047},  {2048, 64, 2048},
      {2111, 64, 2048}, {4095, 64, 4032},
      {4096, 1, 4096},  {UINT64_MAX, 1, UINT64_MAX},
  };
  ASSERT_EQ(geometry.Areas().front().firstSector, 100u);
  for (const Case& c : cases) {
    EXPECT_EQ(geometry.SectorsPerClusterAt(c.sector), c.sectorsPerCluster) << c.sector;
    EXPECT_EQ(geometry.ClusterFirstSector(c.sector), c.clusterFirst) << c.sector;
    // IsClusterStart is true exactly where the cluster found begins at the sector itself.
    EXPECT_EQ(geometry.IsClusterStart(c.sector), c.clusterFirst == c.sector) << c.sector;
  }
}

TEST(ClusterGeometryTest, OverlappingAreasEndWhereTheNextBeginsAndEmptyOnesGo) {
  const ClusterGeometry geometry({
      {0, 10000, 0, 64, "a"},
      {100, 200, 100, 8, "b"},
      {100, 300, 104, 4, "c"},     // the same start: b is left without a sector
      {5000, 6000, 6000, 8, "d"},  // no sector past its first boundary
      {7000, 8000, 7000, 0, "e"},  // no cluster size
      {9000, 9500, 8000, 8, "f"},  // its clusters start before it
      {20000, 30000, 20000, 16, "g"},
  });
  // "a" is cut at 100, where "b" begins, and does not resume after "c" ends. "b" loses every
  // sector to "c", which starts at the same sector, and "d", "e" and "f" are dropped for the
  // reasons noted above.
  const std::vector<ClusterArea> expected = {
      {0, 100, 0, 64, "a"}, {100, 300, 104, 4, "c"}, {20000, 30000, 20000, 16, "g"}};
  EXPECT_EQ(geometry.Areas(), expected);
  // Sector 5000 lay in the dropped "d", so it counts as a one-sector cluster.
  EXPECT_EQ(geometry.SectorsPerClusterAt(5000), 1u);
  // Sector 263 lies in "c": (263 − 104) / 4 = 39 whole clusters, so its cluster starts at 104 +
  // 156 = 260.
  EXPECT_EQ(geometry.ClusterFirstSector(263), 260u);
}

// --- Tables and boot sectors made in code ---

// A disk of 40000 sectors with fields written at byte offsets.
struct Disk {
  std::shared_ptr<FakeDisk> disk;
  // Writes the value little-endian, low byte first; at() throws when a field runs past the disk's
  // end.
  void Put(std::uint64_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      disk->bytes.at(at + i) = static_cast<std::uint8_t>(value >> 8 * i);
  }
  void Text(std::uint64_t at, const std::string& text) {
    // Copies the characters only, with no terminating zero.
    std::copy(text.begin(), text.end(), disk->bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // 0xAA55 written little-endian puts 0x55 at byte 510 and 0xAA at byte 511, the boot-sector
  // signature.
  void Signature(std::uint64_t sector) { Put(sector * 512 + 510, 0xAA55, 2); }
  // zlib's CRC-32 from a seed of 0, the checksum that GPT headers and entry arrays carry.
  std::uint32_t Crc(std::uint64_t at, std::uint64_t length) {
    return static_cast<std::uint32_t>(crc32(0, disk->bytes.data() + at, static_cast<uInt>(length)));
  }
};

struct MbrEntry {
  std::uint8_t type;
  std::uint32_t start, sectors;
};

// Fills the 16-byte partition entries from byte 446 on: type at +4, first sector at +8, sector
// count at +12; the other fields stay zero.
void PutBootRecord(Disk& d, std::uint64_t sector, const std::vector<MbrEntry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint64_t at = sector * 512 + 446 + 16 * i;
    d.Put(at + 4, entries[i].type, 1);
    d.Put(at + 8, entries[i].start, 4);
    d.Put(at + 12, entries[i].sectors, 4);
  }
  d.Signature(sector);
}

// Settings of a FAT boot sector made in code; fatBits picks FAT12, FAT16 or FAT32.
struct Bpb {
  std::uint8_t sectorsPerCluster;
  std::uint32_t sectors;
  std::uint16_t rootEntries = 0;  // 0: FAT32
  std::uint16_t reserved = 32;
  std::uint16_t bytesPerSector = 512;
  int fatBits = 32;
  // The FAT's sectors for the clusters this leaves, less this many.
  std::uint32_t fatShortBy = 0;
};

// Returns the sector of cluster 2, counted from the boot sector.
std::uint64_t PutFat(Disk& d, std::uint64_t sector, const Bpb& b) {
  const std::uint64_t at = sector * 512;
  const std::uint32_t rootSectors = b.rootEntries * 32 / 512;
  const std::uint32_t clusters = b.sectorsPerCluster ? b.sectors / b.sectorsPerCluster : 0;
  // FAT sectors are the bytes that the clusters plus the two reserved entries need, rounded down
  // to whole sectors, plus one. For the first table case, 100000 / 8 = 12500 clusters, and 12502 ×
  // 32 / 8 / 512 = 97, so the FAT has 98 sectors.
  const std::uint32_t fat = (clusters + 2) * b.fatBits / 8 / 512 + 1 - b.fatShortBy;
  d.Put(at, 0x9058EB, 3);
  d.Text(at + 3, "MSWIN4.1");
  d.Put(at + 11, b.bytesPerSector, 2);
  d.Put(at + 13, b.sectorsPerCluster, 1);
  d.Put(at + 14, b.reserved, 2);
  // Two FATs, which is why the returned sector counts fat twice.
  d.Put(at + 16, 2, 1);
  d.Put(at + 17, b.rootEntries, 2);
  d.Put(at + 21, 0xF8, 1);
  // Only the 32-bit total at byte 32 is written; the 16-bit total stays zero.
  d.Put(at + 32, b.sectors, 4);
  // FAT32 keeps its FAT size at 36 and its type text at 82; FAT12 and FAT16 keep them at 22 and
  // 54.
  if (b.fatBits == 32) {
    d.Put(at + 36, fat, 4);
    d.Text(at + 82, "FAT32   ");
  } else {
    d.Put(at + 22, fat, 2);
    d.Text(at + 54, b.fatBits == 16 ? "FAT16   " : "FAT12   ");
  }
  d.Signature(sector);
  // For FAT12 and FAT16 the root directory's sectors also come before cluster 2. In the
  // extended-chain case that gives 4 + 2 × 4 + 32 = 44.
  return b.reserved + 2 * fat + rootSectors;
}

// Writes an exFAT boot sector: volume length at 72, a FAT of 8 sectors at sector 128, the cluster
// heap's offset, the cluster count, and both sizes as shifts, so that a cluster holds
// 2^clusterShift sectors.
void PutExfat(Disk& d, std::uint64_t sector, std::uint64_t length, std::uint32_t heap,
              std::uint8_t clusterShift, std::uint8_t sectorShift = 9) {
  const std::uint64_t at = sector * 512;
  d.Put(at, 0x9076EB, 3);
  d.Text(at + 3, "EXFAT   ");
  d.Put(at + 72, length, 8);
  d.Put(at + 80, 128, 4);
  d.Put(at + 84, 8, 4);
  d.Put(at + 88, heap, 4);
  // The cluster count is whatever fits in the heap; for the MBR case, (30000 − 256) >> 8 = 116.
  d.Put(at + 92, (length - heap) >> clusterShift, 4);
  d.Put(at + 108, sectorShift, 1);
  d.Put(at + 109, clusterShift, 1);
  d.Put(at + 110, 1, 1);
  d.Signature(sector);
}

// Writes an NTFS boot sector: 512-byte sectors, clusterCode at 13, the 64-bit sector count at 40
// and the two MFT cluster numbers at 48 and 56.
void PutNtfs(Disk& d, std::uint64_t sector, std::uint64_t sectors, std::uint8_t clusterCode) {
  const std::uint64_t at = sector * 512;
  d.Put(at, 0x9052EB, 3);
  d.Text(at + 3, "NTFS    ");
  d.Put(at + 11, 512, 2);
  d.Put(at + 13, clusterCode, 1);
  d.Put(at + 21, 0xF8, 1);
  d.Put(at + 40, sectors, 8);
  d.Put(at + 48, 4, 8);
  d.Put(at + 56, 8, 8);
  d.Signature(sector);
}

void PutExt(Disk& d, std::uint64_t sector, std::uint32_t blocks, std::uint32_t blockShift) {
  // The ext superblock sits 1024 bytes into the partition. Its block size is 1024 << blockShift,
  // so a shift of 2 gives 4096-byte blocks of 8 sectors; the magic 0xEF53 is at 56.
  const std::uint64_t at = sector * 512 + 1024;
  d.Put(at + 4, blocks, 4);
  d.Put(at + 24, blockShift, 4);
  d.Put(at + 32, 8192, 4);
  d.Put(at + 40, 2048, 4);
  d.Put(at + 56, 0xEF53, 2);
}

// Both first and last are sectors of the partition; the expected extents end one past last.
struct GptPart {
  std::uint64_t first, last;
};

// A GPT header at header with 128 entries of 128 bytes at array.
void PutGpt(Disk& d, std::uint64_t header, std::uint64_t array, const std::vector<GptPart>& parts,
            bool breakHeader = false, bool breakArray = false) {
  // Each entry gets 8 non-zero bytes of type GUID, its first sector at 32 and its last at 40.
  const std::uint64_t a = array * 512;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    d.Put(a + 128 * i, 0x4433221100AABBCC, 8);  // type GUID, first half
    d.Put(a + 128 * i + 32, parts[i].first, 8);
    d.Put(a + 128 * i + 40, parts[i].last, 8);
  }
  const std::uint64_t h = header * 512;
  d.Text(h, "EFI PART");
  d.Put(h + 8, 0x00010000, 4);
  d.Put(h + 12, 92, 4);
  d.Put(h + 24, header, 8);
  d.Put(h + 72, array, 8);
  d.Put(h + 80, 128, 4);
  d.Put(h + 84, 128, 4);
  // The CRC of the entries is taken once they are written and before the header's own CRC, which
  // covers this field.
  d.Put(h + 88, d.Crc(a, 128 * 128), 4);
  // The header CRC is taken over the 92-byte header while its own field at 16 is as yet unwritten;
  // breakHeader flips its low bit.
  d.Put(h + 16, d.Crc(h, 92) ^ (breakHeader ? 1 : 0), 4);
  // Changing an entry after its CRC was taken makes the array fail its check.
  if (breakArray) d.Put(a + 40, parts.front().last + 1, 8);
}

struct TableCase {
  const char* name;
  std::function<void(Disk&)> make;
  std::vector<PartitionExtent> partitions;
  std::vector<ClusterArea> areas;
};

// 40000 sectors of 512 bytes, 20480000 bytes in all.
constexpr std::uint64_t kDiskSectors = 40000;

// Each case writes its structures into a blank disk and gives the partitions and cluster areas the
// readers must report for it.
const TableCase kTables[] = {
    {"partition past the volume's end is cut, one starting past it left out",
     [](Disk& d) {
       // The first partition's length runs far past sector 40000 and is cut at the disk's end. The
       // second starts at 50000, past the end, and is dropped. The FAT claims 100000 sectors, yet
       // its area also ends at 40000.
       PutBootRecord(d, 0, {{0x0C, 2048, 0xFFFFFFF0}, {0x0C, 50000, 1000}});
       EXPECT_EQ(PutFat(d, 2048, {.sectorsPerCluster = 8, .sectors = 100000}), 228u);
     },
     {{2048, kDiskSectors}},
     {{2048, kDiskSectors, 2048 + 228, 8, "fat32"}}},
    {"extended partition whose chain loops",
     [](Disk& d) {
       // Links in the chain count from the extended partition at 10000 (16000 = 10000 + 6000,
       // 22000 = 10000 + 12000), while each partition counts from its own record (10100 = 10000 +
       // 100). The record at 22000 links back to 16000, so the chain loops, yet each partition is
       // listed once.
       PutBootRecord(d, 0, {{0x05, 10000, 20000}});
       PutBootRecord(d, 10000, {{0x01, 100, 5000}, {0x05, 6000, 1}});
       PutBootRecord(d, 16000, {{0x06, 100, 5000}, {0x05, 12000, 1}});
       PutBootRecord(d, 22000, {{0x00, 0, 0}, {0x05, 6000, 1}});
       const Bpb small = {.sectorsPerCluster = 4,
                          .sectors = 5000,
                          .rootEntries = 512,
                          .reserved = 4,
                          .fatBits = 12};
       EXPECT_EQ(PutFat(d, 10100, small), 44u);
       EXPECT_EQ(PutFat(d, 16100, small), 44u);
     },
     {{10100, 15100}, {16100, 21100}},
     {{10100, 15100, 10144, 4, "fat12"}, {16100, 21100, 16144, 4, "fat12"}}},
    {"GPT whose header fails its checksum, read from the backup",
     [](Disk& d) {
       PutBootRecord(d, 0, {{0xEE, 1, kDiskSectors - 1}});
       PutGpt(d, 1, 2, {{4096, 8191}}, /*breakHeader=*/true);
       // The backup header sits on the last sector, with its entries 32 sectors below it. Only the
       // backup is valid, so the partition runs from 2048 to 20000, and the FAT written at 4096,
       // which only the broken primary table names, gives no area.
       PutGpt(d, kDiskSectors - 1, kDiskSectors - 33, {{2048, 20000}});
       PutFat(d, 4096, {.sectorsPerCluster = 8, .sectors = 4096});
       // NTFS's 17952 sectors end at 20000, one short of the partition's end, and the area ends
       // there.
       PutNtfs(d, 2048, 17952, 0xF7);  // 512 sectors a cluster
     },
     {{2048, 20001}},
     {{2048, 20000, 2048, 512, "ntfs"}}},
    {"GPT whose entries fail their checksum and no backup",
     [](Disk& d) {
       PutBootRecord(d, 0, {{0xEE, 1, kDiskSectors - 1}});
       // With the primary's entries failing and no backup, no partition is found, and the FAT at
       // 2048 gives no area either.
       PutGpt(d, 1, 2, {{2048, 8191}}, false, /*breakArray=*/true);
       PutFat(d, 2048, {.sectorsPerCluster = 8, .sectors = 6144});
     },
     {},
     {}},
    {"FAT with zero sectors per cluster",
     [](Disk& d) { PutFat(d, 0, {.sectorsPerCluster = 0, .sectors = kDiskSectors}); },
     {},
     {}},
    {"FAT whose FATs are too short for its clusters",
     [](Disk& d) {
       // fatShortBy of 100 makes each FAT 100 sectors smaller than its clusters need.
       PutFat(d, 0, {.sectorsPerCluster = 1, .sectors = kDiskSectors, .fatShortBy = 100});
     },
     {},
     {}},
    {"FAT of 4096-byte sectors",
     [](Disk& d) {
       // Both cases with 4096-byte sectors, this one and the exFAT one below, expect no area at
       // all.
       PutFat(d, 0, {.sectorsPerCluster = 8, .sectors = 5000, .bytesPerSector = 4096});
     },
     {},
     {}},
    {"exFAT with 128 KiB clusters in an MBR partition",
     [](Disk& d) {
       PutBootRecord(d, 0, {{0x07, 2048, 30000}});
       // 256 sectors a cluster from a heap at 256, so the cluster start is 2048 + 256 = 2304.
       PutExfat(d, 2048, 30000, 256, 8);
     },
     {{2048, 32048}},
     {{2048, 32048, 2304, 256, "exfat"}}},
    {"exFAT of 4096-byte sectors", [](Disk& d) { PutExfat(d, 0, 4000, 256, 3, 12); }, {}, {}},
    {"ext with 4 KiB blocks in an MBR partition, and a second with 2^40-byte blocks",
     [](Disk& d) {
       PutBootRecord(d, 0, {{0x83, 4096, 20000}, {0x83, 24096, 10000}});
       // 2500 blocks of 8 sectors fill the 20000-sector partition exactly.
       PutExt(d, 4096, 2500, 2);
       // A shift of 30 gives blocks of 1024 << 30 bytes; the partition is still listed but yields
       // no area.
       PutExt(d, 24096, 100, 30);
     },
     {{4096, 24096}, {24096, 34096}},
     {{4096, 24096, 4096, 8, "ext4"}}},
    {"partitions that overlap",
     [](Disk& d) {
       // The second partition starts inside the first, so the first area ends at 8192, as in the
       // overlap test of the lookup.
       PutBootRecord(d, 0, {{0x0C, 2048, 20000}, {0x0C, 8192, 10000}});
       EXPECT_EQ(PutFat(d, 2048, {.sectorsPerCluster = 8, .sectors = 20000}), 72u);
       EXPECT_EQ(PutFat(d, 8192, {.sectorsPerCluster = 16, .sectors = 10000}), 42u);
     },
     {{2048, 22048}, {8192, 18192}},
     {{2048, 8192, 2120, 8, "fat32"}, {8192, 18192, 8234, 16, "fat32"}}},
};

TEST(ReadClusterGeometryTest, TablesAndBootSectorsMadeInCode) {
  for (const TableCase& c : kTables) {
    SCOPED_TRACE(c.name);
    FakeVolumeSource source;
    // Each case gets a fresh disk, and both readers are given its size in sectors.
    Disk disk{source.AddDisk('A', kDiskSectors * 512)};
    c.make(disk);
    SectorReader reader(source);
    ASSERT_TRUE(reader.OpenVolume("A"));
    EXPECT_EQ(ReadPartitionTable(reader, kDiskSectors), c.partitions);
    EXPECT_EQ(ReadClusterGeometry(reader, kDiskSectors).Areas(), c.areas);
  }
}

// --- Images made by the system's tools, checked against the tools' own reports ---

// Runs commands chained with && and keeps what all of them print.
int Shell(const std::string& commands, std::string* output = nullptr) {
  // The subshell runs the whole && chain as one command and gathers everything it prints.
  return test::RunCommand("( " + commands + " )", output);
}

bool Have(const std::string& tool) { return Shell("command -v " + tool) == 0; }

// The number the first group of pattern catches in text; 0 when none.
std::uint64_t Catch(const std::string& text, const std::string& pattern) {
  std::smatch match;
  // Parses the first capture group as an unsigned number, or gives 0 when the pattern is not
  // found.
  return std::regex_search(text, match, std::regex(pattern)) ? std::stoull(match[1]) : 0;
}

struct ToolImage {
  const char* name;
  std::vector<const char*> tools;
  // Makes the image and says what the tools report of it: the area expected.
  std::function<ClusterArea(const std::filesystem::path& image)> make;
};

// Runs commands with each IMG in them standing for image; what they print.
std::string Report(std::string commands, const std::filesystem::path& image) {
  // Replaces each "IMG" with the quoted path; "IMG.part" becomes that path with ".part" after it.
  for (std::size_t at; (at = commands.find("IMG")) != std::string::npos;)
    commands.replace(at, 3, test::Quote(image.string()));
  std::string report;
  EXPECT_EQ(Shell(commands, &report), 0) << commands << "\n" << report;
  return report;
}

// fsck.fat's account of the FAT file system at sector of image, copied out.
ClusterArea FatReport(const std::filesystem::path& image, std::uint64_t sector, const char* name) {
  // Copies the file system from its sector into a sparse side file, so that fsck.fat -n reads it
  // from offset 0 without changing it. The totals it reports count from the copy, so sector is
  // added back.
  const std::string report =
      Report("dd if=IMG of=IMG.part bs=1M iflag=skip_bytes skip=" + std::to_string(sector * 512) +
                 " conv=sparse status=none && fsck.fat -n -v IMG.part",
             image);
  return {sector, sector + Catch(report, R"((\d+) sectors total)"),
          sector + Catch(report, R"(Data area starts at byte \d+ \(sector (\d+)\))"),
          static_cast<std::uint32_t>(Catch(report, R"((\d+) bytes per cluster)") / 512), name};
}

// mtools' account of the FAT32 file system on the SD card, whose partition
// it reads in place: cluster 2 follows the reserved sectors and the FATs.
ClusterArea SdCard(const std::filesystem::path& image, bool quickFormatted) {
  test::CardLayout layout = test::SdCardLayout();
  layout.quickFormatted = quickFormatted;
  const std::string photo = "IMG_0001 " + std::string(40000, 'Q');
  EXPECT_EQ(test::MakeCard(image, layout, {{"DCIM/100TEST/IMG_0001.JPG", photo}}), "");
  // The @@4194304 suffix makes mtools read the partition in place, 4 MiB in, which is sector 8192.
  const std::string report = Report(
      "MTOOLS_SKIP_CHECK=1 minfo -i " + test::Quote(image.string() + "@@4194304") + " ::", image);
  // Cluster 2 starts after the reserved sectors and every FAT: reserved + fats × fatlen.
  const std::uint64_t dataStart =
      Catch(report, R"(reserved \(boot\) sectors: (\d+))") +
      Catch(report, R"(fats: (\d+))") * Catch(report, R"(Big fatlen=(\d+))");
  const ClusterArea area{8192, 8192 + Catch(report, R"(big size: (\d+) sectors)"), 8192 + dataStart,
                         static_cast<std::uint32_t>(Catch(report, R"(cluster size: (\d+))")),
                         "fat32"};
  // A quick format leaves the photo's clusters as they were.
  std::string data(1 << 20, '\0');
  // Reads the first MiB from cluster 2 on and expects the photo's bytes there.
  std::ifstream in(image, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(area.clusterStart * 512));
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  EXPECT_NE(data.find(photo), std::string::npos);
  return area;
}

const ToolImage kToolImages[] = {
    {"SD card: MBR, FAT32 of 32 KiB clusters at 4 MiB",
     {"sfdisk", "mkfs.fat", "mcopy", "minfo"},
     [](const std::filesystem::path& image) { return SdCard(image, false); }},
    {"the same card quick-formatted",
     {"sfdisk", "mkfs.fat", "mcopy", "minfo"},
     [](const std::filesystem::path& image) { return SdCard(image, true); }},
    {"superfloppy FAT16",
     {"mkfs.fat", "fsck.fat"},
     [](const std::filesystem::path& image) {
       Report("truncate -s 20M IMG && mkfs.fat -F 16 -s 4 IMG", image);
       return FatReport(image, 0, "fat16");
     }},
    {"GPT disk, ext4 of 4 KiB blocks at 1 MiB",
     {"sgdisk", "mkfs.ext4", "dumpe2fs"},
     [](const std::filesystem::path& image) {
       const std::string report = Report(
           "truncate -s 64M IMG && sgdisk -n 1:2048:0 IMG && "
           "mkfs.ext4 -q -F -b 4096 -E offset=1048576 IMG 60M && dumpe2fs -h " +
               test::Quote(image.string() + "?offset=1048576"),
           image);
       // The block size in bytes over 512 gives sectors per block, which serve as the cluster
       // size.
       const std::uint64_t blockSectors = Catch(report, R"(Block size:\s+(\d+))") / 512;
       return ClusterArea{2048, 2048 + Catch(report, R"(Block count:\s+(\d+))") * blockSectors,
                          2048, static_cast<std::uint32_t>(blockSectors), "ext4"};
     }},
    {"exFAT of 128 KiB clusters",
     {"mkfs.exfat", "dump.exfat"},
     [](const std::filesystem::path& image) {
       const std::string report =
           Report("truncate -s 64M IMG && mkfs.exfat -c 128K IMG && dump.exfat IMG", image);
       // dump.exfat reports the cluster size as a shift, so 1 << bits gives sectors per cluster.
       return ClusterArea{0, Catch(report, R"(Volume Length\(sectors\):\s+(\d+))"),
                          Catch(report, R"(Cluster Heap Offset \(sector offset\):\s+(\d+))"),
                          1u << Catch(report, R"(Sector per Cluster bits:\s+(\d+))"), "exfat"};
     }},
    {"NTFS of 256 KiB clusters (written as F7)",
     {"mkntfs", "ntfsinfo"},
     [](const std::filesystem::path& image) {
       // A 256 MiB image is 256 × 2048 sectors; the expected end leaves out the last one.
       const std::string report =
           Report("truncate -s 256M IMG && mkntfs -Q -F -c 262144 IMG && ntfsinfo -m IMG", image);
       // mkntfs gives the volume all but the last sector, which keeps the
       // boot sector's copy.
       return ClusterArea{
           0, 256 * 2048 - 1, 0,
           static_cast<std::uint32_t>(Catch(report, R"(Cluster Size:\s+(\d+))") / 512), "ntfs"};
     }},
};

TEST(ReadClusterGeometryTest, ImagesMadeByTheSystemsTools) {
  int made = 0;
  for (const ToolImage& row : kToolImages) {
    SCOPED_TRACE(row.name);
    // A row is skipped when any tool it names is missing.
    if (std::any_of(row.tools.begin(), row.tools.end(),
                    [](const char* tool) { return !Have(tool); }))
      continue;
    ScratchFolder folder;
    const auto image = folder / "card.img";
    const ClusterArea expected = row.make(image);
    // Stops here if the make step's commands failed.
    ASSERT_FALSE(HasFailure());
    // Catch gives 0 when a report lacked the cluster size, and this check stops such a row here.
    ASSERT_GT(expected.sectorsPerCluster, 0u);
    DriveTable drives = DriveTable::ForPath('F', image.string());
    SectorReader reader(drives);
    ASSERT_TRUE(reader.OpenVolume("f"));
    // The volume's length in sectors is taken from the image file's size.
    const ClusterGeometry geometry =
        ReadClusterGeometry(reader, std::filesystem::file_size(image) / 512);
    EXPECT_EQ(geometry.Areas(), std::vector<ClusterArea>{expected});
    ++made;
  }
  // The test counts as skipped only when no row could run.
  if (made == 0) GTEST_SKIP() << "none of mkfs.fat, mkfs.ext4, mkfs.exfat and mkntfs is here";
}

// --- Cluster size told by where finds start ---

struct StartsCase {
  const char* name;
  std::vector<std::uint64_t> starts;
  // The expected sectors per cluster and cluster start, or nothing when no grid should be found.
  std::optional<std::pair<std::uint32_t, std::uint64_t>> clusterAndOffset;
};

// Puts count starts on first + step × k with k below 100000, and noise starts anywhere below
// 8000000, then shuffles them. The fixed seed makes each list the same on every run.
std::vector<std::uint64_t> OnGrid(std::uint64_t first, std::uint64_t step, int count, int noise,
                                  std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> starts;
  for (int i = 0; i < count; ++i) starts.push_back(first + step * (random() % 100000));
  for (int i = 0; i < noise; ++i) starts.push_back(random() % 8000000);
  std::shuffle(starts.begin(), starts.end(), random);
  return starts;
}

TEST(InferClusterAreaTest, TheLargestGridNearlyAllStartsLieOn) {
  // Each expected offset is first modulo step, e.g. 8191 = 127 × 64 + 63. In the 8-sector case
  // about half the starts also lie on the 16 grid, too few for it, so 8 is chosen.
  const StartsCase cases[] = {
      {"64-sector grid from 8191, 5 % noise", OnGrid(8191, 64, 190, 10, 1), {{64, 63}}},
      {"512-sector grid, clean", OnGrid(3, 512, 12, 0, 2), {{512, 3}}},
      {"8-sector grid, half of it off the 16 grid", OnGrid(0, 8, 60, 0, 3), {{8, 0}}},
      {"too few starts", OnGrid(0, 64, 7, 0, 4), std::nullopt},
      {"random starts", OnGrid(0, 1, 0, 500, 5), std::nullopt},
      {"half noise", OnGrid(0, 64, 100, 100, 6), std::nullopt},
      {"ten starts on even sectors are what chance gives", OnGrid(0, 2, 10, 0, 7), std::nullopt},
  };
  for (const StartsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 10000000 becomes the area's end, and an inferred area has an empty file-system name.
    const std::optional<ClusterArea> area = InferClusterArea(c.starts, 10000000);
    ASSERT_EQ(area.has_value(), c.clusterAndOffset.has_value());
    if (!area) continue;
    EXPECT_EQ(area->sectorsPerCluster, c.clusterAndOffset->first);
    EXPECT_EQ(area->clusterStart, c.clusterAndOffset->second);
    EXPECT_EQ(area->endSector, 10000000u);
    EXPECT_EQ(area->fileSystem, "");
  }
}

}  // namespace
}  // namespace brindlewick
