// Old directory entries: what a quick format leaves of a card's folders names
// the finds, and hostile sectors that look like folders name nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>

#include "carving/ScanEngine.h"
#include "extraction/Extraction.h"
#include "filesystem/LeftoverEntries.h"
#include "filesystem/LeftoverIndex.h"
#include "platform/DriveTable.h"
#include "support/CardImages.h"
#include "support/FileSamples.h"
#include "support/QuietObserver.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using test::CardFile;
using test::CardFormat;

// FAT keeps local time: read it as UTC, as the cards are written.
const bool kUtc = [] {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  return true;
}();

struct CardScan {
  FoundFileRegister found;
  ScanSummary summary;

  const FoundFile* Named(const std::string& path) const {
    for (const FoundFile& file : found.Files())
      if (file.original && file.original->path == path) return &file;
    return nullptr;
  }
};

CardScan ScanCard(VolumeSource& drives, bool deep, bool readFileSystem = true) {
  ScanRequest request{"A", {}};
  for (const char* type : {"JPG", "PNG"})
    request.entries.push_back({type, std::string("F") + type, 2000});
  request.deepCheck = deep;
  request.readFileSystem = readFileSystem;
  CardScan scan;
  QuietObserver observer;
  ScanFlags flags;
  scan.summary = ScanVolume({request, drives, scan.found, observer, flags});
  return scan;
}

// ---------------------------------------------------------------- a quick-formatted card

const std::vector<CardFile> kPhotos = {
    {"DCIM/100TEST/IMG_0001.JPG", test::SampleJpeg(3000), 1622542830, false},
    {"DCIM/100TEST/A long name for the bay at noon.jpg", test::SampleJpeg(7000), 1500000000, false},
    {"DCIM/100TEST/GONE.JPG", test::SampleJpeg(2000), 1400000000, true},
    {"DCIM/100TEST/Deleted long name.png", test::SamplePng(5000), 1300000000, true},
    {"DCIM/101TEST/IMG_0002.JPG", test::SampleJpeg(40000), 1600000000, false},
};

class FormattedCardTest : public ::testing::TestWithParam<CardFormat> {
 protected:
  test::ScratchFolder folder;
  fs::path image = folder / "card.img";
};

TEST_P(FormattedCardTest, FindsCarryTheOldNamesPathsSizesAndTimes) {
  const bool fat = GetParam() == CardFormat::Fat32, ntfs = GetParam() == CardFormat::Ntfs;
  test::CardLayout layout;
  layout.format = GetParam();
  layout.quickFormatted = true;
  const std::string why = test::MakeCard(image, layout, kPhotos);
  if (!why.empty()) GTEST_SKIP() << why;

  DriveTable drives = DriveTable::ForPath('A', image.string());
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "standard");
    const CardScan scan = ScanCard(drives, deep);
    // The new file system is empty but for NTFS's own files.
    if (!ntfs) {
      EXPECT_EQ(scan.summary.fileSystem.files, 0u);
    }
    // The photos and the two folders (the root, which named DCIM, is new).
    EXPECT_GE(scan.summary.fileSystem.oldEntries, kPhotos.size() + 2);
    for (const CardFile& photo : kPhotos) {
      // A FAT or exFAT root named DCIM, and it is new; NTFS's DCIM has a
      // record of its own. A deleted FAT short name lost its first letter.
      std::string path = ntfs ? photo.path : photo.path.substr(std::string("DCIM/").size());
      if (fat && path == "100TEST/GONE.JPG") path = "100TEST/_ONE.JPG";
      const FoundFile* find = scan.Named(path);
      ASSERT_NE(find, nullptr) << path;
      EXPECT_EQ(find->original->size, photo.bytes.size()) << path;
      EXPECT_EQ(find->original->modified, photo.modified) << path;
      EXPECT_TRUE(find->original->deleted) << path;
      if (!deep) {
        EXPECT_EQ(find->length, 0u) << "without the deep check the copy stays as it was";
        continue;
      }
      Extractor extractor(drives, "A");
      const fs::path copy = folder / "copy";
      ASSERT_EQ(extractor.Extract(*find, copy, ExistingFile::Truncate).result, ExtractResult::Done);
      EXPECT_EQ(test::ReadFileBytes(copy),
                std::vector<std::uint8_t>(photo.bytes.begin(), photo.bytes.end()))
          << path;
    }
  }

  // Without the file system read, the sectors are not asked either.
  const CardScan plain = ScanCard(drives, true, false);
  EXPECT_EQ(plain.summary.fileSystem.oldEntries, 0u);
  for (const FoundFile& file : plain.found.Files()) EXPECT_FALSE(file.original) << file.name;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormattedCardTest,
                         ::testing::Values(CardFormat::Fat32, CardFormat::Exfat, CardFormat::Ntfs),
                         [](const auto& paramInfo) {
                           switch (paramInfo.param) {
                             case CardFormat::Fat32:
                               return "Fat32";
                             case CardFormat::Exfat:
                               return "Exfat";
                             default:
                               return "Ntfs";
                           }
                         });

// ---------------------------------------------------------------- sectors made in code

using Sector = std::array<std::uint8_t, kSectorSize>;

void Put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(std::uint8_t* at, std::uint32_t value) {
  Put16(at, static_cast<std::uint16_t>(value));
  Put16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

constexpr std::uint16_t kDate = (41 << 9) | (6 << 5) | 1;     // 2021-06-01
constexpr std::uint16_t kTime = (10 << 11) | (20 << 5) | 15;  // 10:20:30

// A FAT short entry: name of 11 bytes ("IMG_0001JPG"), attributes, cluster, size.
std::array<std::uint8_t, 32> ShortEntry(const std::string& name, std::uint8_t attributes,
                                        std::uint32_t cluster, std::uint32_t size) {
  std::array<std::uint8_t, 32> e{};
  std::copy(name.begin(), name.end(), e.begin());
  e[11] = attributes;
  Put16(&e[20], static_cast<std::uint16_t>(cluster >> 16));
  Put16(&e[22], kTime);
  Put16(&e[24], kDate);
  Put16(&e[26], static_cast<std::uint16_t>(cluster));
  Put32(&e[28], size);
  return e;
}

std::uint8_t Checksum(const std::array<std::uint8_t, 32>& shortEntry) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 11; ++i)
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortEntry[i]);
  return sum;
}

// The long-name pieces of name (ASCII), last piece first, as they stand
// before their short entry.
std::vector<std::array<std::uint8_t, 32>> LongName(const std::string& name, std::uint8_t checksum,
                                                   bool deleted = false) {
  static constexpr int kUnits[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  const std::size_t pieces = name.size() / 13 + 1;
  std::vector<std::array<std::uint8_t, 32>> out;
  for (std::size_t p = pieces; p-- > 0;) {
    std::array<std::uint8_t, 32> e{};
    e[0] = deleted ? 0xE5 : static_cast<std::uint8_t>((p + 1) | (p + 1 == pieces ? 0x40 : 0));
    e[11] = 0x0F;
    e[13] = checksum;
    for (int u = 0; u < 13; ++u) {
      const std::size_t k = p * 13 + u;
      const std::uint16_t unit = k < name.size() ? name[k] : k == name.size() ? 0 : 0xFFFF;
      Put16(&e[kUnits[u]], unit);
    }
    out.push_back(e);
  }
  return out;
}

Sector FatSector(const std::vector<std::array<std::uint8_t, 32>>& entries) {
  Sector s{};
  for (std::size_t i = 0; i < entries.size() && i < 16; ++i)
    std::copy(entries[i].begin(), entries[i].end(), s.begin() + 32 * i);
  return s;
}

// An exFAT entry set: File, Stream Extension, File Name entries; its checksum
// as it should be, plus spoil.
std::vector<std::array<std::uint8_t, 32>> ExfatSet(const std::u16string& name,
                                                   std::uint32_t cluster, std::uint64_t length,
                                                   bool contiguous, std::uint16_t spoil = 0) {
  const std::size_t nameEntries = (name.size() + 14) / 15;
  std::vector<std::array<std::uint8_t, 32>> set(2 + nameEntries);
  set[0][0] = 0x85;
  set[0][1] = static_cast<std::uint8_t>(1 + nameEntries);
  Put32(&set[0][12], std::uint32_t{kDate} << 16 | kTime);
  set[0][23] = 0x80;  // UTC
  set[1][0] = 0xC0;
  set[1][1] = contiguous ? 0x03 : 0x01;
  set[1][3] = static_cast<std::uint8_t>(name.size());
  Put32(&set[1][20], cluster);
  Put32(&set[1][24], static_cast<std::uint32_t>(length));
  for (std::size_t k = 0; k < nameEntries; ++k) {
    set[2 + k][0] = 0xC1;
    for (std::size_t u = 0; u < 15 && 15 * k + u < name.size(); ++u)
      Put16(&set[2 + k][2 + 2 * u], name[15 * k + u]);
  }
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < set.size() * 32; ++i) {
    if (i == 2 || i == 3) continue;
    sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + set[i / 32][i % 32]);
  }
  Put16(&set[0][2], static_cast<std::uint16_t>(sum + spoil));
  return set;
}

// A FAT32 area: cluster 2 at sector 100, 2 sectors a cluster, to sector 1000.
ClusterGeometry FatGeometry(const char* fileSystem = "fat32") {
  ClusterArea area;
  area.firstSector = 0;
  area.endSector = 1000;
  area.clusterStart = 100;
  area.sectorsPerCluster = 2;
  area.fileSystem = fileSystem;
  return ClusterGeometry({area});
}

struct Placed {
  std::uint64_t sector;
  Sector bytes;
};

LeftoverIndex Index(const std::vector<Placed>& sectors, const ClusterGeometry& geometry,
                    LeftoverEntries* kept = nullptr, std::span<const ExtInodeTables> ext4 = {}) {
  LeftoverEntries found;
  for (const Placed& placed : sectors) found.TestSector(SectorView(placed.bytes), placed.sector);
  found.Finish();
  LeftoverIndex index = IndexLeftoverEntries(found, geometry, 1000, ext4);
  if (kept) *kept = std::move(found);
  return index;
}

std::optional<OriginalFile> At(const LeftoverIndex& index, std::uint64_t sector) {
  const auto entry = index.files.AtFirstSector(sector);
  if (!entry) return std::nullopt;
  return index.files.Original(*entry);
}

// Cluster 3 (sector 102) holds the folder entry naming cluster 4 (sector
// 104), where the folder's "." and ".." and its files are.
std::vector<Placed> PhotoFolder(const std::vector<std::array<std::uint8_t, 32>>& files) {
  std::vector<std::array<std::uint8_t, 32>> folder = {ShortEntry(".          ", 0x10, 4, 0),
                                                      ShortEntry("..         ", 0x10, 0, 0)};
  folder.insert(folder.end(), files.begin(), files.end());
  return {{102, FatSector({ShortEntry("100TEST    ", 0x10, 4, 0)})}, {104, FatSector(folder)}};
}

TEST(FatEntriesTest, LongNamesFoldersAndDeletedEntriesArePlacedByTheGeometry) {
  const auto photo = ShortEntry("IMG_0001JPG", 0x20, 10, 3000);     // sector 116
  const auto longShort = ShortEntry("ALONGN~1JPG", 0x20, 20, 700);  // sector 136
  auto deleted = ShortEntry("SUNSET~1JPG", 0x20, 30, 1500);         // sector 156
  const std::uint8_t deletedSum = Checksum(deleted);
  deleted[0] = 0xE5;
  auto deletedShort = ShortEntry("GONE    JPG", 0x20, 40, 900);  // sector 176
  deletedShort[0] = 0xE5;
  std::vector<std::array<std::uint8_t, 32>> files = {photo};
  for (const auto& piece : LongName("A long name.jpg", Checksum(longShort))) files.push_back(piece);
  files.push_back(longShort);
  for (const auto& piece : LongName("Sunset.jpg", deletedSum, true)) files.push_back(piece);
  files.push_back(deleted);
  files.push_back(deletedShort);

  const LeftoverIndex index = Index(PhotoFolder(files), FatGeometry());
  const auto first = At(index, 116);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path, "100TEST/IMG_0001.JPG");
  EXPECT_EQ(first->size, 3000u);
  EXPECT_EQ(first->modified, 1622542830);
  EXPECT_TRUE(first->deleted);
  EXPECT_EQ(index.files.Runs(*index.files.AtFirstSector(116)),
            (std::vector<SectorRun>{{116, 6, false}}));
  EXPECT_EQ(At(index, 136)->path, "100TEST/A long name.jpg");
  EXPECT_EQ(At(index, 156)->path, "100TEST/Sunset.jpg") << "a deleted long name still chains";
  EXPECT_EQ(At(index, 176)->path, "100TEST/_ONE.JPG");
  EXPECT_FALSE(index.exactRuns[*index.files.AtFirstSector(116)]) << "FAT's one run is a guess";

  // Without a boot sector to tell the geometry, two folders' "." entries do.
  std::vector<Placed> sectors = PhotoFolder(files);
  sectors.push_back({110, FatSector({ShortEntry(".          ", 0x10, 7, 0),
                                     ShortEntry("..         ", 0x10, 0, 0)})});
  const LeftoverIndex inferred = Index(sectors, ClusterGeometry());
  ASSERT_TRUE(At(inferred, 136));
  EXPECT_EQ(At(inferred, 136)->path, "100TEST/A long name.jpg");

  // Formatted again with 8 sectors a cluster: the boot sector tells the new
  // grid, the "." entries the old one the entries were written on.
  ClusterArea regrown = FatGeometry().Areas()[0];
  regrown.sectorsPerCluster = 8;
  const LeftoverIndex regridded = Index(sectors, ClusterGeometry({regrown}));
  ASSERT_TRUE(At(regridded, 136));
  EXPECT_EQ(At(regridded, 136)->path, "100TEST/A long name.jpg");
}

// A folder that grew took the next free cluster, after the data of the file
// written last (its entry in the folder's first cluster), or of the file
// before that when the data went first: its entries in that cluster still
// have their path.
TEST(FatEntriesTest, AFoldersLaterClusterIsTheOneAfterTheDataWrittenLast) {
  const auto first = ShortEntry("A       JPG", 0x20, 10, 1024);  // cluster 10, sector 116
  for (const bool dataFirst : {false, true}) {
    SCOPED_TRACE(dataFirst ? "data before the entry" : "entry before the data");
    // Cluster 11 (sector 118) holds B's data, then cluster 12 (sector 120)
    // the folder's second cluster with B's entry; or B's data follows it.
    const std::uint32_t later = dataFirst ? 12 : 11, bData = dataFirst ? 11 : 12;
    std::vector<Placed> sectors = PhotoFolder({first});
    sectors.push_back(
        {100 + 2 * (later - 2), FatSector({ShortEntry("B       JPG", 0x20, bData, 1024)})});
    const LeftoverIndex index = Index(sectors, FatGeometry());
    const auto b = At(index, 100 + 2 * (bData - 2));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->path, "100TEST/B.JPG");
  }
}

// A long name spills into the sector before its short entry: read with it
// when that sector came just before, never across a gap.
TEST(FatEntriesTest, ALongNameReachesBackIntoThePreviousSectorOnly) {
  const auto entry = ShortEntry("ALONGN~1JPG", 0x20, 20, 700);
  const auto pieces = LongName("A long name for the bay at noon.jpg", Checksum(entry));
  ASSERT_EQ(pieces.size(), 3u);
  std::vector<std::array<std::uint8_t, 32>> before(14, ShortEntry("OTHER   JPG", 0x20, 50, 10));
  before.push_back(pieces[0]);
  before.push_back(pieces[1]);
  for (const std::uint64_t second : {105u, 107u}) {
    const LeftoverIndex index =
        Index({{104, FatSector(before)}, {second, FatSector({pieces[2], entry})}}, FatGeometry());
    ASSERT_TRUE(At(index, 136));
    EXPECT_EQ(At(index, 136)->Name(),
              second == 105 ? "A long name for the bay at noon.jpg" : "ALONGN~1.JPG");
  }
}

// Sectors of hostile or random bytes that look like folders: what does not
// hold is never taken.
TEST(HostileEntriesTest, WhatDoesNotHoldNamesNothing) {
  const auto good = ShortEntry("GOOD    JPG", 0x20, 10, 3000);  // sector 116
  auto badAttributes = ShortEntry("BAD     JPG", 0x60, 12, 3000);
  auto badDate = ShortEntry("BAD     JPG", 0x20, 12, 3000);
  Put16(&badDate[24], (41 << 9) | (13 << 5) | 1);                      // month 13
  const auto pastTheEnd = ShortEntry("FAR     JPG", 0x20, 460, 3000);  // sector 1016
  const auto tooLong = ShortEntry("LONG    JPG", 0x20, 440, 100000);   // from 976, past 1000
  const auto mismatched = ShortEntry("ALONGN~1JPG", 0x20, 20, 700);

  struct Case {
    const char* what;
    std::vector<std::array<std::uint8_t, 32>> entries;
    std::uint64_t sector;
    std::optional<std::string> name;  // of the file at sector, none: nothing there
  } cases[] = {
      {"an entry with reserved attribute bits spoils its sector", {good, badAttributes}, 116, {}},
      {"a date that is no date spoils its sector", {good, badDate}, 116, {}},
      {"a file past the volume is left out", {good, pastTheEnd}, 1016, {}},
      {"so is one that runs past it", {good, tooLong}, 976, {}},
      {"its neighbours stay", {good, pastTheEnd, tooLong}, 116, "GOOD.JPG"},
      {"a long name whose checksum is another's gives the short name",
       [&] {
         auto entries = LongName("A long name.jpg", Checksum(mismatched) ^ 1);
         entries.push_back(mismatched);
         return entries;
       }(),
       136, "ALONGN~1.JPG"},
  };
  for (const Case& c : cases) {
    const LeftoverIndex index = Index({{200, FatSector(c.entries)}}, FatGeometry());
    const auto file = At(index, c.sector);
    ASSERT_EQ(file.has_value(), c.name.has_value()) << c.what;
    if (file) {
      EXPECT_EQ(file->path, *c.name) << c.what;
    }
  }
  // exFAT: a set counts only when its checksum holds.
  ClusterGeometry exfat = FatGeometry("exfat");
  for (const std::uint16_t spoil : {0, 1}) {
    const auto set = ExfatSet(u"Clip.mov", 10, 3000, true, spoil);
    const LeftoverIndex index = Index({{200, FatSector(set)}}, exfat);
    EXPECT_EQ(At(index, 116).has_value(), spoil == 0) << spoil;
  }
  // A FAT entry where the geometry says exFAT is not placed.
  EXPECT_FALSE(At(Index({{200, FatSector({good})}}, exfat), 116));
}

TEST(ExfatEntriesTest, SetsAcrossTwoSectorsDeletedSetsAndChainlessRuns) {
  // A set of 5 entries starting at the 14th of sector 300 ends in sector 301.
  std::vector<std::array<std::uint8_t, 32>> first;
  for (int i = 0; i < 4; ++i)
    for (const auto& e : ExfatSet(u"Filler", 60 + i, 512, true)) first.push_back(e);
  std::array<std::uint8_t, 32> guid{};
  guid[0] = 0xA0;
  first.push_back(guid);
  const auto longSet =
      ExfatSet(u"A name of more than thirty characters.mp4", 10, 70000, true);  // 5 entries
  ASSERT_EQ(longSet.size(), 5u);
  std::vector<std::array<std::uint8_t, 32>> tail(longSet.begin() + 3, longSet.end());
  first.insert(first.end(), longSet.begin(), longSet.begin() + 3);
  auto deleted = ExfatSet(u"Gone.jpg", 30, 3000, false);
  for (auto& e : deleted) e[0] &= 0x7F;
  tail.insert(tail.end(), deleted.begin(), deleted.end());

  LeftoverEntries kept;
  const LeftoverIndex index =
      Index({{300, FatSector(first)}, {301, FatSector(tail)}}, FatGeometry("exfat"), &kept);
  const auto clip = At(index, 116);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->path, "A name of more than thirty characters.mp4");
  EXPECT_EQ(clip->modified, 1622542830);
  EXPECT_TRUE(index.exactRuns[*index.files.AtFirstSector(116)]) << "NoFatChain: one exact run";
  const auto gone = At(index, 156);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->path, "Gone.jpg");
  EXPECT_FALSE(index.exactRuns[*index.files.AtFirstSector(156)]);
  const auto entry = std::find_if(kept.Entries().begin(), kept.Entries().end(),
                                  [](const LeftoverEntry& e) { return e.firstCluster == 30; });
  ASSERT_NE(entry, kept.Entries().end());
  EXPECT_TRUE(entry->Has(LeftoverEntry::kDeleted));

  // A folder's clusters apart, before or after each other, or a sector
  // between them unread: the two parts of the set join where its checksum
  // holds over them, and only there.
  auto spoiled = tail;
  spoiled[0][2] ^= 1;  // a character of the name
  const struct {
    std::uint64_t tailSector;
    std::vector<std::array<std::uint8_t, 32>> tail;
    bool joined;
  } apart[] = {{302, tail, true}, {200, tail, true}, {400, spoiled, false}};
  for (const auto& c : apart) {
    const LeftoverIndex joined = Index({{std::min<std::uint64_t>(300, c.tailSector),
                                         FatSector(c.tailSector < 300 ? c.tail : first)},
                                        {std::max<std::uint64_t>(300, c.tailSector),
                                         FatSector(c.tailSector < 300 ? first : c.tail)}},
                                       FatGeometry("exfat"));
    ASSERT_EQ(At(joined, 116).has_value(), c.joined) << c.tailSector;
    if (c.joined) {
      EXPECT_EQ(At(joined, 116)->path, "A name of more than thirty characters.mp4");
    }
    EXPECT_TRUE(At(joined, 156)) << "the set after it stays";
  }
  // The sector after the cut one opens a set of its own (another cluster of
  // the folder follows there): the cut set still finds its rest.
  const LeftoverIndex skipped = Index({{300, FatSector(first)},
                                       {301, FatSector(ExfatSet(u"Next.jpg", 40, 512, true))},
                                       {400, FatSector(tail)}},
                                      FatGeometry("exfat"));
  EXPECT_TRUE(At(skipped, 116));
  EXPECT_TRUE(At(skipped, 176));
}

// ---------------------------------------------------------------- NTFS records

struct NtfsFile {
  std::uint32_t record;
  std::uint32_t parent;
  std::u16string name;
  bool folder = false;
  bool inUse = true;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> runList;  // empty for a folder
};

void Put64(std::uint8_t* at, std::uint64_t value) {
  Put32(at, static_cast<std::uint32_t>(value));
  Put32(at + 4, static_cast<std::uint32_t>(value >> 32));
}

// A FILE record of 1024 bytes as NTFS writes it: header, update sequence at
// 0x30, $STANDARD_INFORMATION, $FILE_NAME, $DATA with its run list; the last
// word of each sector swapped for the update sequence number.
std::array<std::uint8_t, 1024> NtfsRecord(const NtfsFile& file) {
  std::array<std::uint8_t, 1024> r{};
  std::copy_n("FILE", 4, r.begin());
  Put16(&r[4], 0x30);
  Put16(&r[6], 3);
  Put16(&r[20], 0x38);
  Put16(&r[22], (file.inUse ? 1 : 0) | (file.folder ? 2 : 0));
  Put32(&r[28], 1024);
  Put32(&r[44], file.record);
  std::size_t at = 0x38;
  // 2021-06-01 10:20:30 UTC in 100 ns steps from 1601.
  const std::uint64_t time = (1622542830ull + 11644473600ull) * 10000000ull;
  Put32(&r[at], 0x10);
  Put32(&r[at + 4], 24 + 48);
  Put32(&r[at + 16], 48);
  Put16(&r[at + 20], 24);
  Put64(&r[at + 24 + 8], time);
  at += 24 + 48;
  const std::size_t nameValue = 66 + 2 * file.name.size();
  const std::size_t nameLength = (24 + nameValue + 7) / 8 * 8;
  Put32(&r[at], 0x30);
  Put32(&r[at + 4], static_cast<std::uint32_t>(nameLength));
  Put32(&r[at + 16], static_cast<std::uint32_t>(nameValue));
  Put16(&r[at + 20], 24);
  Put64(&r[at + 24], file.parent | std::uint64_t{1} << 48);
  r[at + 24 + 64] = static_cast<std::uint8_t>(file.name.size());
  r[at + 24 + 65] = 1;  // Win32
  for (std::size_t u = 0; u < file.name.size(); ++u) Put16(&r[at + 24 + 66 + 2 * u], file.name[u]);
  at += nameLength;
  if (!file.folder) {
    const std::size_t dataLength = (64 + file.runList.size() + 1 + 7) / 8 * 8;
    Put32(&r[at], 0x80);
    Put32(&r[at + 4], static_cast<std::uint32_t>(dataLength));
    r[at + 8] = 1;
    Put16(&r[at + 32], 64);
    Put64(&r[at + 48], file.size);
    std::copy(file.runList.begin(), file.runList.end(), r.begin() + at + 64);
    at += dataLength;
  }
  Put32(&r[at], 0xFFFFFFFF);
  Put32(&r[24], static_cast<std::uint32_t>(at + 8));
  Put16(&r[0x30], 0x0007);
  for (int s = 0; s < 2; ++s) {
    std::copy_n(&r[510 + 512 * s], 2, &r[0x32 + 2 * s]);
    Put16(&r[510 + 512 * s], 0x0007);
  }
  return r;
}

std::vector<Placed> RecordSectors(const std::array<std::uint8_t, 1024>& record,
                                  std::uint64_t sector, std::uint64_t second = 0) {
  std::vector<Placed> placed(2);
  placed[0].sector = sector;
  placed[1].sector = second ? second : sector + 1;
  std::copy_n(record.begin(), 512, placed[0].bytes.begin());
  std::copy_n(record.begin() + 512, 512, placed[1].bytes.begin());
  return placed;
}

// An NTFS area: the partition at sector 0, 2 sectors a cluster.
ClusterGeometry NtfsGeometry() {
  ClusterArea area;
  area.endSector = 1000;
  area.sectorsPerCluster = 2;
  area.fileSystem = "ntfs";
  return ClusterGeometry({area});
}

TEST(NtfsRecordsTest, RunListsParentsAndDamagedRecords) {
  // Clusters 50 to 52 (sectors 100 to 105), then 20 and 21 (40 to 43).
  const std::vector<std::uint8_t> fragmented = {0x11, 3, 50, 0x11, 2, 0xE2, 0};
  const NtfsFile clip{70, 64, u"Clip at noon.mp4", false, true, 4196, fragmented};
  const NtfsFile folder{64, 5, u"DCIM", true, true, 0, {}};
  std::vector<Placed> sectors = RecordSectors(NtfsRecord(folder), 300);
  for (const Placed& p : RecordSectors(NtfsRecord(clip), 302)) sectors.push_back(p);
  const LeftoverIndex index = Index(sectors, NtfsGeometry());
  const auto file = At(index, 100);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path, "DCIM/Clip at noon.mp4");
  EXPECT_EQ(file->size, 4196u);
  EXPECT_EQ(file->modified, 1622542830);
  const std::size_t entry = *index.files.AtFirstSector(100);
  EXPECT_EQ(index.files.Runs(entry), (std::vector<SectorRun>{{100, 6, false}, {40, 4, false}}));
  EXPECT_TRUE(index.exactRuns[entry]);

  struct Case {
    const char* what;
    std::vector<Placed> sectors;
  };
  auto torn = NtfsRecord(clip);
  torn[1022] ^= 1;  // the second sector was not written with the first
  NtfsFile far = clip;
  far.runList = {0x21, 3, 0xF4, 0x01, 0};  // cluster 500: sector 1000, past the volume
  NtfsFile resident = clip;
  resident.runList = {0};
  const Case cases[] = {
      {"a torn record", RecordSectors(torn, 302)},
      {"a run past the volume", RecordSectors(NtfsRecord(far), 302)},
      {"a record whose second sector was not read", RecordSectors(NtfsRecord(clip), 302, 304)},
      {"an empty run list", RecordSectors(NtfsRecord(resident), 302)},
  };
  for (const Case& c : cases) {
    const LeftoverIndex hostile = Index(c.sectors, NtfsGeometry());
    EXPECT_EQ(hostile.files.Count(), 0u) << c.what;
  }
}

}  // namespace
}  // namespace brindlewick

namespace brindlewick {
namespace {

// ---------------------------------------------------------------- ext4

// A card of ext4 whose photo was written into the hole a deleted file left
// and on past the file after it, then formatted again with the same
// geometry: the photo's old inode, still in the inode table, and its folder's
// old block give it back whole under its name, by its extents.
struct Ext4Sizes {
  std::uint32_t block, inode;
};

class FormattedExt4Test : public ::testing::TestWithParam<Ext4Sizes> {};

TEST_P(FormattedExt4Test, TheOldInodeNamesAFragmentedPhotoAndItsExtentsCopyIt) {
  test::ScratchFolder folder;
  const fs::path image = folder / "card.img";
  test::CardLayout layout;
  layout.format = CardFormat::Ext4;
  layout.mib = 16;
  layout.quickFormatted = true;
  layout.ext4BlockSize = GetParam().block;
  layout.ext4InodeSize = GetParam().inode;
  // Inodes 12 and 13 are the folders, 14 on the files: the photo takes the
  // gap's inode, 18, past those a format writes anew.
  std::vector<CardFile> first;
  for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"})
    first.push_back(
        {std::string("DCIM/100TEST/") + name, test::SampleJpeg(2000), 1500000000, false});
  first.push_back({"DCIM/100TEST/GAP.JPG", test::SampleJpeg(3000), 1500000000, true});
  first.push_back({"DCIM/100TEST/IMG_0005.JPG", test::SampleJpeg(2000), 1500000000, false});
  const CardFile photo{"DCIM/100TEST/IMG_0006.JPG", test::SampleJpeg(40000), 1622542830, false};
  const std::string why = test::MakeCard(image, layout, first, {photo});
  if (!why.empty()) GTEST_SKIP() << why;

  DriveTable drives = DriveTable::ForPath('A', image.string());
  const CardScan scan = ScanCard(drives, true);
  EXPECT_EQ(scan.summary.fileSystem.files, 0u);
  // The root, which named DCIM, is new.
  const FoundFile* find = scan.Named("100TEST/IMG_0006.JPG");
  ASSERT_NE(find, nullptr);
  EXPECT_GT(find->runs.size(), 1u) << "the photo lies in pieces";
  EXPECT_EQ(find->original->size, photo.bytes.size());
  EXPECT_EQ(find->original->modified, photo.modified);
  Extractor extractor(drives, "A");
  const fs::path copy = folder / "copy";
  ASSERT_EQ(extractor.Extract(*find, copy, ExistingFile::Truncate).result, ExtractResult::Done);
  EXPECT_EQ(test::ReadFileBytes(copy),
            std::vector<std::uint8_t>(photo.bytes.begin(), photo.bytes.end()));
  EXPECT_TRUE(scan.Named("100TEST/IMG_0005.JPG"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FormattedExt4Test,
                         ::testing::Values(Ext4Sizes{4096, 256}, Ext4Sizes{1024, 128}),
                         [](const auto& paramInfo) {
                           return "Block" + std::to_string(paramInfo.param.block) + "Inode" +
                                  std::to_string(paramInfo.param.inode);
                         });

// An ext4 file system at sector 0 of 1 KiB blocks and 256-byte inodes, its
// one inode table at block 10. Block 40 is the root's (naming 100TEST, inode
// 12), block 50 100TEST's (naming IMG.JPG, inode 13), whose data lies at
// blocks 200 and 201, then 300.
struct Ext4Card {
  std::map<std::uint64_t, Sector> sectors;

  void Put(std::uint64_t byte, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i, ++byte)
      sectors[byte / kSectorSize][byte % kSectorSize] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  static std::uint64_t InodeByte(std::uint32_t number) { return 10 * 1024 + (number - 1) * 256; }
  // extents: logical block, blocks, first block; at depth 1, logical block and leaf block.
  void PutInode(std::uint32_t number, std::uint16_t mode, std::uint32_t size,
                const std::vector<std::array<std::uint32_t, 3>>& extents, std::uint16_t depth = 0) {
    const std::uint64_t at = InodeByte(number);
    Put(at, mode, 2);
    Put(at + 4, size, 4);
    Put(at + 16, 1622542830, 4);
    Put(at + 26, 1, 2);
    Put(at + 32, 0x80000, 4);
    PutExtentHeader(at + 40, static_cast<std::uint16_t>(extents.size()), 4, depth);
    PutExtents(at + 52, extents, depth);
  }
  void PutExtentHeader(std::uint64_t at, std::uint16_t entries, std::uint16_t room,
                       std::uint16_t depth) {
    Put(at, 0xF30A, 2);
    Put(at + 2, entries, 2);
    Put(at + 4, room, 2);
    Put(at + 6, depth, 2);
  }
  void PutExtents(std::uint64_t at, const std::vector<std::array<std::uint32_t, 3>>& extents,
                  std::uint16_t depth) {
    for (const auto& [logical, blocks, first] : extents) {
      Put(at, logical, 4);
      if (depth == 0) {
        Put(at + 4, blocks, 2);
        Put(at + 8, first, 4);
      } else {
        Put(at + 4, blocks, 4);  // the leaf
        Put(at + 8, 0, 4);
      }
      at += 12;
    }
  }
  void PutLeaf(std::uint32_t block, const std::vector<std::array<std::uint32_t, 3>>& extents) {
    PutExtentHeader(block * 1024, static_cast<std::uint16_t>(extents.size()), 84, 0);
    PutExtents(block * 1024 + 12, extents, 0);
  }
  // Entries: inode, file type, name; the last one runs to the block's end.
  void PutDirectory(
      std::uint32_t block,
      const std::vector<std::tuple<std::uint32_t, std::uint8_t, std::string>>& entries) {
    std::uint64_t at = block * 1024;
    sectors[at / kSectorSize + 1];  // the block's second sector, zeros where no entry reaches
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& [inode, type, name] = entries[i];
      const std::uint64_t length =
          i + 1 == entries.size() ? (block + 1) * 1024 - at : (8 + name.size() + 3) / 4 * 4;
      Put(at, inode, 4);
      Put(at + 4, length, 2);
      Put(at + 6, name.size(), 1);
      Put(at + 7, type, 1);
      for (std::size_t c = 0; c < name.size(); ++c)
        Put(at + 8 + c, static_cast<std::uint8_t>(name[c]), 1);
      at += length;
    }
  }
  std::vector<Placed> Sectors() const {
    std::vector<Placed> placed;
    for (const auto& [number, bytes] : sectors) placed.push_back({number, bytes});
    return placed;
  }
};

ExtInodeTables Ext4Tables() {
  ExtInodeTables tables;
  tables.endSector = 1000;
  tables.blockSize = 1024;
  tables.inodeSize = 256;
  tables.inodesPerGroup = 16;
  tables.tableBlocks = {10};
  tables.byStart = {{10, 0}};
  return tables;
}

// Inodes and folder blocks that do not hold name nothing; whole ones, by
// extents in the inode or in a leaf block, name the file at its first extent.
TEST(Ext4EntriesTest, InodesExtentsAndFolderBlocksThatHoldNameTheirFile) {
  using Extents = std::vector<std::array<std::uint32_t, 3>>;
  const Extents whole = {{0, 2, 200}, {2, 1, 300}};
  struct Case {
    const char* what;
    std::function<void(Ext4Card&)> spoil;
    bool named;
  } cases[] = {
      {"a whole inode", [](Ext4Card&) {}, true},
      {"its extents in a leaf block",
       [&](Ext4Card& card) {
         card.PutInode(13, 0x81A4, 3000, {{0, 70, 0}}, 1);
         card.PutLeaf(70, whole);
       },
       true},
      {"a leaf not read",
       [](Ext4Card& card) {
         card.PutInode(13, 0x81A4, 3000, {{0, 70, 0}}, 1);
       },
       false},
      {"a deleted inode",
       [](Ext4Card& card) { card.Put(Ext4Card::InodeByte(13) + 20, 1622542900, 4); }, false},
      {"no links", [](Ext4Card& card) { card.Put(Ext4Card::InodeByte(13) + 26, 0, 2); }, false},
      {"a symbolic link", [](Ext4Card& card) { card.Put(Ext4Card::InodeByte(13), 0xA1FF, 2); },
       false},
      {"more entries than room",
       [](Ext4Card& card) { card.Put(Ext4Card::InodeByte(13) + 42, 5, 2); }, false},
      {"a tree of depth 2", [](Ext4Card& card) { card.Put(Ext4Card::InodeByte(13) + 46, 2, 2); },
       false},
      {"an extent of no blocks",
       [](Ext4Card& card) {
         card.PutInode(13, 0x81A4, 3000, {{0, 0, 200}, {2, 1, 300}});
       },
       false},
      {"extents out of order",
       [](Ext4Card& card) {
         card.PutInode(13, 0x81A4, 3000, {{2, 1, 300}, {0, 2, 200}});
       },
       false},
      {"extents short of the size",
       [](Ext4Card& card) {
         card.PutInode(13, 0x81A4, 5000, {{0, 2, 200}, {2, 1, 300}});
       },
       false},
      {"an extent past the file system",
       [](Ext4Card& card) {
         card.PutInode(13, 0x81A4, 3000, {{0, 2, 200}, {2, 1, 600}});
       },
       false},
      {"an inode outside the inode table",
       [](Ext4Card& card) {
         for (std::uint64_t i = 0; i < 256; ++i) {
           card.sectors[460][i] = card.sectors[Ext4Card::InodeByte(13) / kSectorSize][i];
           card.sectors[Ext4Card::InodeByte(13) / kSectorSize][i] = 0;
         }
       },
       false},
      {"a name with a slash", [](Ext4Card& card) { card.Put(50 * 1024 + 24 + 8 + 3, '/', 1); },
       false},
      {"a record length not a multiple of 4",
       [](Ext4Card& card) { card.Put(50 * 1024 + 24 + 4, 998, 2); }, false},
      {"a chain past the block's end",
       [](Ext4Card& card) { card.Put(50 * 1024 + 24 + 4, 1024, 2); }, false},
      {"the block's second sector not read",
       [](Ext4Card& card) { card.sectors.erase(50 * 1024 / kSectorSize + 1); }, false},
  };
  for (const Case& c : cases) {
    Ext4Card card;
    card.PutDirectory(40, {{2, 2, "."}, {2, 2, ".."}, {12, 2, "100TEST"}});
    card.PutDirectory(50, {{12, 2, "."}, {2, 2, ".."}, {13, 1, "IMG.JPG"}});
    card.PutInode(12, 0x41ED, 1024, {{0, 1, 50}});
    card.PutInode(13, 0x81A4, 3000, whole);
    c.spoil(card);
    const ExtInodeTables tables[] = {Ext4Tables()};
    const LeftoverIndex index = Index(card.Sectors(), ClusterGeometry(), nullptr, tables);
    const auto entry = index.files.AtFirstSector(400);
    ASSERT_EQ(entry.has_value(), c.named) << c.what;
    if (!entry) continue;
    EXPECT_EQ(index.files.Original(*entry).path, "100TEST/IMG.JPG") << c.what;
    EXPECT_EQ(index.files.Original(*entry).size, 3000u) << c.what;
    EXPECT_EQ(index.files.Original(*entry).modified, 1622542830) << c.what;
    EXPECT_EQ(index.files.Runs(*entry), (std::vector<SectorRun>{{400, 4}, {600, 2}})) << c.what;
    EXPECT_TRUE(index.exactRuns[*entry]) << c.what;
  }
}

}  // namespace
}  // namespace brindlewick
