/*
 * Checks the per-sector signature tests behind TestSignature, SignatureMatcher's choice among
 * selected types with and without its deep check, and the FileTypes catalogue. Sector pads a start
 * of bytes with zeros to one sector, so each case only spells out the bytes a test examines.
 * TestSignature judges one type on one sector. SignatureMatcher takes the selected types in order,
 * and Match returns the index of the winner or -1. With the deep flag it may also read on through
 * a FileBytes over the volume, which lets it accept files the sector test rejects and reject files
 * it accepts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "carving/FileTypes.h"
#include "carving/Signatures.h"
#include "support/FakeVolume.h"

namespace brindlewick {
namespace {

using namespace std::string_literals;

struct Sector {
  // At most one sector is copied; longer starts, such as four MP3 frames of 1668 bytes, are cut
  // off. The rest of bytes stays zero from its {} initializer.
  explicit Sector(const std::string& start) {
    std::copy_n(start.begin(), std::min<std::size_t>(start.size(), kSectorSize), bytes.begin());
  }
  SectorView View() const { return SectorView(bytes); }
  std::array<std::uint8_t, kSectorSize> bytes{};
};

// accepted is the expected TestSignature result for type on a sector that begins with start.
struct SignatureCase {
  std::string start;
  const char* type;
  bool accepted;
};

// clang-format off
const SignatureCase kCases[] = {
    {"\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s, "JPG", true},
    {"\xFF\xD8\xFF\xE0\x12\x34JFIF\x00"s, "JPG", true},   // segment length not examined
    {"\xFF\xD8\xFF\xE1\x00\x10JFIF\x00"s, "JPG", false},  // Exif
    {"\xFF\xD8\xFF\xE0\x00\x10JFIF\x01"s, "JPG", false},
    {"\xFF\xD8\xFF\xE0\x00\x10JFXX\x00"s, "JPG", false},
    {"BM"s, "BMP", true},
    {"BN"s, "BMP", false},
    {"bM"s, "BMP", false},
    {"II*\x00"s, "TIF", true},
    {"II*\xFF"s, "TIF", true},
    {"MM\x00*"s, "TIF", true},
    {"MM*\x00"s, "TIF", false},
    {"II\x00*"s, "TIF", false},
    {"\x89PNG\r\n\x1A\n"s, "PNG", true},
    {"\x89PNG\r\n\x1A\x0B"s, "PNG", false},
    {"GIF89a"s, "GIF", true},
    {"GIF87a"s, "GIF", true},
    {"GIE89a"s, "GIF", false},
    {"RIFF"s, "RIFF", true},
    {"RIFX"s, "RIFF", false},
    {"II\x1A\x00\x00\x00HEAPCCDR"s, "CRW", true},
    {"II\x1A\x00\x00\x00HEAPCCDX"s, "CRW", false},
    {"II\x1B\x00\x00\x00HEAPCCDR"s, "CRW", false},
    {"RIFF"
     "\x01\x02\x03\x04"
     "AVI LIST"s,
     "AVI", true},
    {"RIFF"
     "\x01\x02\x03\x04"
     "AVIXLIST"s,
     "AVI", true},  // byte 11 not examined
    {"RIFF"
     "\x01\x02\x03\x04"
     "AVI LISX"s,
     "AVI", false},
    {"RIFF"
     "\x01\x02\x03\x04"
     "WAVEfmt "s,
     "AVI", false},
    {"\x00\x00\x01\xBA"s, "MPG", true},
    {"\x00\x00\x01\xB3"s, "MPG", true},
    {"\x00\x00\x01\xBB"s, "MPG", false},
    {"RIFF"
     "\x10\x00\x00\x00"
     "CDXAfmt "s,
     "MPG", true},
    {"RIFF"
     "\x10\x00\x00\x00"
     "CDXB"s,
     "MPG", false},
    {"MThd\x00\x00\x00\x06"s, "MID", true},
    {"MThd\x00\x00\x00\x07"s, "MID", false},
    {"\xFF\xFB\x90\x44"s, "MP3", true},
    {"\xFF\xE3\x18\xC4"s, "MP3", true},   // high nibble E
    {"\xFF\xFF\xFF\xFF"s, "MP3", false},  // bitrate index 15
    {"\xFF\xF1\x50\x80"s, "MP3", false},  // layer code 0
    {"\xFF\xFB\x00\x00"s, "MP3", false},  // bitrate index 0
    {"\xFF\xFB\x9C\x00"s, "MP3", false},  // sampling-rate index 3
    {"\xFF\xDB\x90\x44"s, "MP3", false},  // high nibble D
    {"RIFF" "\x10\x00\x00\x00" "WAVEfmt "s, "WAV", true},
    {"RIFF" "\x10\x00\x00\x00" "AVI LIST"s, "WAV", false},
    {"\x00\x00\x00\x14" "ftypqt  "s, "MOV", true},
    {"\x00\x00\x00\x16" "ftypqt  "s, "MOV", false},  // not a multiple of 4
    {"\x00\x00\x01\x04" "ftypqt  "s, "MOV", false},  // too long for a QuickTime ftyp
    {"\x00\x00\x00\x14" "ftypisom"s, "MOV", false},  // an MP4, not QuickTime
    {"\x00\x00\x00\x08" "wide"s, "MOV", true},
    {"\x00\x00\x00\x09" "wide"s, "MOV", false},
    {"\x00\x00\x00\x14" "pnot"s, "MOV", true},
    {"\x00\x01\x00\x00" "mdat"s, "MOV", true},
    {"\x00\x00\x00\x04" "moov"s, "MOV", false},
    {"FUJIFILMCCD-RAW "s, "RAF", true},
    {"FUJIFILMCCD-RAW_"s, "RAF", false},
    {"\x00MRM\x00\x00\x10\x00\x00PRD"s, "MRW", true},
    {"\x00MRM\x00\x00\x10\x00\x00PRX"s, "MRW", false},
    {"\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s, "jpg", false},  // extensions are case-sensitive
    {"BM"s, "XYZ", false},
};
// clang-format on

TEST(SignaturesTest, EachTestAcceptsItsSignatureAndRejectsNearMisses) {
  // Each accepted start is paired with near misses that change a byte or two. The last cases show
  // that the type text must match in case and that an unknown type accepts nothing.
  for (const SignatureCase& c : kCases) {
    // The pointer difference gives the index of the failing case.
    EXPECT_EQ(TestSignature(Sector(c.start).View(), c.type), c.accepted)
        << c.type << " on case " << (&c - kCases);
  }
}

// A TIFF header whose first directory holds one Make entry pointing at text.
std::string TiffWithMake(bool little, const std::string& make) {
  // Little-endian ("II") puts the low byte first; big-endian ("MM") puts the high byte first.
  const auto u16 = [little](int v) {
    return little ? std::string{char(v & 255), char(v >> 8)}
                  : std::string{char(v >> 8), char(v & 255)};
  };
  const auto u32 = [little](std::uint32_t v) {
    std::string b{char(v & 255), char((v >> 8) & 255), char((v >> 16) & 255), char(v >> 24)};
    // The bytes are built low byte first and reversed for big-endian.
    return little ? b : std::string(b.rbegin(), b.rend());
  };
  const std::string header = little ? "II*\0"s : "MM\0*"s;
  // Layout: an 8-byte header whose offset 8 points at the directory, an entry count of 1, and one
  // 12-byte entry with tag 0x010F (the Make entry), type 2, a count equal to the text length and a
  // value offset of 26. A zero next-directory offset follows. 8 + 2 + 12 + 4 = 26, so the text
  // starts right after the directory.
  return header + u32(8) + u16(1) + u16(0x010F) + u16(2) +
         u32(static_cast<std::uint32_t>(make.size())) + u32(26) + u32(0) + make;
}

TEST(SignaturesTest, CameraRawsAreToldByTheMakeOfTheirTiffDirectory) {
  // Both byte orders must agree. DCR accepts "Kodak" and "KODAK DCS" but not "EASTMAN KODAK", so
  // the Make has to begin with Kodak, in either case. A NIKON directory is still a valid TIF.
  for (const bool little : {true, false}) {
    EXPECT_TRUE(TestSignature(Sector(TiffWithMake(little, "NIKON CORPORATION")).View(), "NEF"));
    EXPECT_FALSE(TestSignature(Sector(TiffWithMake(little, "EASTMAN KODAK")).View(), "DCR"));
    EXPECT_TRUE(TestSignature(Sector(TiffWithMake(little, "Kodak")).View(), "DCR"));
    EXPECT_TRUE(TestSignature(Sector(TiffWithMake(little, "KODAK DCS")).View(), "DCR"));
    EXPECT_FALSE(TestSignature(Sector(TiffWithMake(little, "Canon")).View(), "NEF"));
    EXPECT_TRUE(TestSignature(Sector(TiffWithMake(little, "NIKON")).View(), "TIF"));
  }
  // A Make text that would lie past the sector is not read.
  std::string far = TiffWithMake(true, "NIKON");
  // Bytes 18 to 21 hold the value offset. In little-endian these two bytes make it 0x01FE = 510,
  // so the five-byte NIKON text would end at 515, past the 512-byte sector.
  far[18] = '\xFE';
  far[19] = '\x01';
  EXPECT_FALSE(TestSignature(Sector(far).View(), "NEF"));
  // With TIF ticked too, the list order keeps a NEF a TIF.
  const SignatureMatcher matcher({"TIF", "NEF"});
  // Both TIF and NEF accept this sector, and index 0 is TIF because it is listed first.
  EXPECT_EQ(matcher.Match(Sector(TiffWithMake(true, "NIKON")).View()), 0);
}

TEST(SignaturesTest, AZeroSectorMatchesNoType) {
  for (const FileType& type : FileTypes()) {
    // An all-zero sector must be rejected by each type in the catalogue.
    EXPECT_FALSE(TestSignature(Sector("").View(), type.extension)) << type.extension;
  }
}

std::vector<std::string> AllTypes() {
  std::vector<std::string> types;
  // The extensions in catalogue order, used as a selection of every type.
  for (const FileType& type : FileTypes()) types.emplace_back(type.extension);
  return types;
}

TEST(SignaturesTest, TheFirstSelectedTypeThatAcceptsWins) {
  const std::string avi =
      "RIFF"
      "\x01\x02\x03\x04"
      "AVI LIST"s;
  const std::string cdxa =
      "RIFF"
      "\x01\x02\x03\x04"
      "CDXAfmt "s;
  struct {
    std::string start;
    std::vector<std::string> selected;
    // A null expected value means MatchSelectedType must return false.
    const char* expected;  // null: no match
  } cases[] = {
      {avi, {"RIFF", "AVI"}, "RIFF"},
      {avi, {"AVI"}, "AVI"},
      {avi, {"AVI", "MPG"}, "AVI"},
      {cdxa, {"RIFF", "MPG"}, "RIFF"},
      {cdxa, {"AVI", "MPG"}, "MPG"},
      {"II*\x00"s, AllTypes(), "TIF"},
      {"\xFF\xFB\x90\x44"s, {"JPG", "MP3"}, "MP3"},
      {"BM"s, {"WAV", "MOV"}, nullptr},
      {"BM"s, {}, nullptr},
  };
  for (const auto& c : cases) {
    const SignatureMatcher matcher(c.selected);
    // The sentinel shows that MatchSelectedType leaves type untouched when nothing matches.
    std::string type = "unchanged";
    const bool found = MatchSelectedType(matcher, Sector(c.start).View(), type);
    EXPECT_EQ(found, c.expected != nullptr);
    EXPECT_EQ(type, c.expected ? c.expected : "unchanged");
  }
}

// The matcher only tries the types whose signature can start with the sector's
// first byte; it must still give what a walk through every selected type gives.
TEST(SignaturesTest, MatcherAgreesWithAWalkThroughEveryType) {
  // The fixed seed lets a failing trial number be replayed.
  std::mt19937 random(20261214);
  std::vector<std::string> types = AllTypes();
  for (int trial = 0; trial < 20000; ++trial) {
    std::shuffle(types.begin(), types.end(), random);
    // Takes between 0 and 17 of the shuffled types, so empty selections, full selections and every
    // order in between occur.
    const std::vector<std::string> selected(types.begin(), types.begin() + random() % 18);
    std::array<std::uint8_t, kSectorSize> bytes{};
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(random());
    // In three trials out of four a known case start overwrites the random bytes, so that matches
    // are common and not only misses.
    if (random() % 4 != 0) {
      const std::string& start = kCases[random() % std::size(kCases)].start;
      std::copy(start.begin(), start.end(), bytes.begin());
    }
    const SectorView sector(bytes);

    int walked = -1;
    // The reference answer is the index of the first selected type that accepts, or -1 if none
    // does.
    for (std::size_t i = 0; i < selected.size() && walked < 0; ++i) {
      if (TestSignature(sector, selected[i])) walked = static_cast<int>(i);
    }
    ASSERT_EQ(SignatureMatcher(selected).Match(sector), walked) << "trial " << trial;
  }
}

std::string Frames(int count) {
  std::string out;
  // Each frame is a 4-byte header followed by 413 filler bytes, 417 bytes in all.
  for (int i = 0; i < count; ++i) out += "\xFF\xFB\x90\x00"s + std::string(413, 'm');
  return out;
}

// The deep matcher's pick among types for a file that starts with bytes: the
// sector's test, then its test past the sector.
std::string DeepPick(const std::vector<std::string>& types, const std::string& bytes) {
  test::FakeVolumeSource source;
  // 128 KiB holds the longest start with room left over for the deep check to read.
  auto disk = source.AddDisk('F', 128 * 1024);
  disk->Plant(0, bytes);
  SectorReader reader(source);
  if (!reader.OpenVolume("F")) return "not opened";
  // FileBytes over the whole disk from offset 0 is what lets the deep check read past the first
  // sector.
  FileBytes more(reader, 0, 128 * 1024);
  const SignatureMatcher matcher(types, true);
  const int index = matcher.Match(Sector(bytes).View(), &more);
  // An empty string means no match, which keeps it distinct from "not opened".
  return index < 0 ? "" : matcher.Type(index);
}

// clang-format off
const struct {
  std::string start;
  const char* type;
  // base is the sector-only matcher's expected verdict and deep is the expected DeepPick verdict
  // for the same start. The cases where they differ show the deep check both widening and
  // narrowing.
  bool base, deep;
} kDeepCases[] = {
    {"\xFF\xD8\xFF\xE1\x00\x10" "Exif\0\0"s + std::string(8, 'x') + "\xFF\xDB\x00\x04xx\xFF\xDA\x00\x02"s, "JPG", false, true},
    {"\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s + std::string(7, 'x') + "\x12\x34"s, "JPG", true, false},  // a broken segment
    {"ID3\x03\x00\x00\x00\x00\x10\x00"s, "MP3", false, true},
    {"ID3\x05\x00\x00\x00\x00\x10\x00"s, "MP3", false, false},
    {"\xFF\xFB\x90\x00"s + std::string(413, 'm') + "\xFF\xFB\x90\x00"s, "MP3", true, false},  // two frames
    {Frames(4), "MP3", true, true},
    {Frames(3) + "\xFF\xF3\x90\x00"s, "MP3", true, false},  // the fourth of another version
    {"\xFF\xFB\x90\x00"s + std::string(413, 'm') + "\x12\x34\x56\x78"s, "MP3", true, false},
    {"\0\0\0\x18" "ftypisom\0\0\x02\0" "isomiso2\0\0\0\x08" "free"s, "MOV", false, true},
    {"\0\0\0\x14" "ftyp3gp5\0\0\0\0" "3gp5\0\0\0\x08" "mdat"s, "MOV", false, true},
    {"\0\0\0\x14" "ftypqt  \0\0\0\0" "qt  \0\0\0\x08" "wide"s, "MOV", true, true},
    {"\0\0\0\x18" "ftypheic\0\0\0\0" "mif1heic\0\0\0\x08" "meta"s, "MOV", false, false},
    {"\0\0\0\x18" "ftypisom\0\0\x02\0" "isomiso2" "garbage!"s, "MOV", false, false},
    {"BM"s + "\xE8\x03\0\0" "\0\0\0\0" "\x36\0\0\0" "\x28\0\0\0" "\x0A\0\0\0" "\x0A\0\0\0" "\x01\0\x18\0"s, "BMP", true, true},
    {"BM\x12\x34garbage"s, "BMP", true, false},
    {"GIF89a"s, "GIF", true, true},
    {"GIF8"s, "GIF", true, false},
    {"II*\0\x08\0\0\0"s, "TIF", true, true},
    {"II*\0\x00\0\0\0"s, "TIF", true, false},
    {"\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8\x00\x00\x01\xBB"s, "MPG", true, true},
    {"\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8\x00\x00\x01\xE0"s, "MPG", true, false},  // a later pack
    {"\x00\x00\x01\xBA\x00\x00\x00\x00"s, "MPG", true, false},
    {"MThd\0\0\0\x06\0\x01\0\x02\0\x60MTrk"s, "MID", true, true},
    {"MThd\0\0\0\x06\0\x07\0\x02\0\x60MTrk"s, "MID", true, false},
};
// clang-format on

TEST(SignaturesTest, TheDeepCheckWidensAndNarrowsTheTests) {
  for (const auto& c : kDeepCases) {
    const Sector sector(c.start);
    // A result of 0 means the single selected type won.
    EXPECT_EQ(SignatureMatcher({c.type}, false).Match(sector.View()) == 0, c.base)
        << c.type << " " << (&c - kDeepCases);
    // Frames(4) is 1668 bytes, so only the deep check can see past the first sector to the later
    // frames.
    EXPECT_EQ(DeepPick({c.type}, c.start) == c.type, c.deep) << c.type << " " << (&c - kDeepCases);
  }
}

TEST(SignaturesTest, WithTheDeepCheckTheSpecificTypeWins) {
  const Sector avi(
      "RIFF"
      "\x01\x02\x03\x04"
      "AVI LIST"s);
  const Sector cdxa(
      "RIFF"
      "\x01\x02\x03\x04"
      "CDXAfmt "s);
  const std::vector<std::string> all = AllTypes();
  const SignatureMatcher deep(all, true), base(all, false);
  // RIFF comes before AVI in the list, yet the deep matcher picks AVI, while the sector-only
  // matcher keeps the first type that accepts, RIFF.
  EXPECT_EQ(deep.Type(deep.Match(avi.View())), "AVI");
  EXPECT_EQ(base.Type(base.Match(avi.View())), "RIFF");
  EXPECT_EQ(deep.Type(deep.Match(cdxa.View())), "MPG");
  // The deep check goes by the directory's Make: NIKON gives NEF, KODAK gives DCR, and Canon falls
  // back to TIF. With only NEF selected, Canon matches nothing.
  EXPECT_EQ(DeepPick(all, TiffWithMake(true, "NIKON")), "NEF");
  EXPECT_EQ(DeepPick(all, TiffWithMake(false, "KODAK")), "DCR");
  EXPECT_EQ(DeepPick(all, TiffWithMake(true, "Canon")), "TIF");
  EXPECT_EQ(DeepPick({"NEF"}, TiffWithMake(true, "Canon")), "");
  // The first directory past the first sector, and the maker's name after it.
  std::string far = "MM\0*\0\0\x03\xE8"s + std::string(992, '\0');  // the directory at 1000
  // One entry: the Make tag with type 2, a count of 0x12 = 18 bytes and its text at 0x400 = 1024,
  // followed by a zero next-directory offset.
  far +=
      "\0\x01"
      "\x01\x0F\0\x02"
      "\0\0\0\x12"
      "\0\0\x04\0"
      "\0\0\0\0"s;  // Make, 18 bytes at 1024
  // 1000 + 18 = 1018 bytes, so 6 zeros pad the data to 1024. The 17 letters plus a NUL equal the
  // count of 18.
  far += std::string(1024 - far.size(), '\0') + "NIKON CORPORATION\0"s;
  EXPECT_EQ(DeepPick(all, far), "NEF");
  // With no specific type selected, the deep matcher still gives the generic RIFF.
  const SignatureMatcher onlyGeneric({"RIFF", "TIF"}, true);
  EXPECT_EQ(onlyGeneric.Type(onlyGeneric.Match(avi.View())), "RIFF");
}

TEST(FileTypesTest, TheCatalogueListsSeventeenTypesInListOrder) {
  std::string order;
  for (const FileType& type : FileTypes()) order += std::string(type.extension) + " ";
  // This list order is the order the matcher's indexes follow.
  EXPECT_EQ(order, "JPG BMP TIF PNG GIF RIFF RAF NEF MRW DCR CRW AVI MPG MOV MID WAV MP3 ");
  EXPECT_EQ(FindFileType("RIFF")->displayName, "Unknown RIFF(*.RIFF)");
  EXPECT_EQ(FindFileType("MID")->group, TypeGroup::Multimedia);
  // Lookup by extension is case-sensitive.
  EXPECT_EQ(FindFileType("Jpg"), nullptr);
}

}  // namespace
}  // namespace brindlewick
