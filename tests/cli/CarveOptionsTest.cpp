/*
 * Checks ParseCarveOptions, which turns an argument list into CarveOptions or an error text, and
 * the output helpers from FindOutput.h. The option cases cover the defaults, the --deep/--standard
 * switch, the order of types, the error for each kind of bad argument, the sizes accepted and the
 * longest name a recovered file can get. The FindOutput cases cover the message for a scan that
 * read nothing and the plain and JSON lines written for each find.
 */
#include <gtest/gtest.h>

#include "CarveOptions.h"
#include "FindOutput.h"

namespace brindlewick {
namespace {

// Puts a space after every item, including the last, so the expected strings below end in a space;
// an empty list gives "". It is used both to compare type lists and to name a failing case in a
// message.
std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += item + " ";
  return text;
}

TEST(CarveOptionsTest, DefaultsTickEveryTypeWithTheCommonPrefixAndSize) {
  // Only the SOURCE is given, so every other field keeps its default.
  const ParsedCarveOptions parsed = ParseCarveOptions({"card.img"});
  ASSERT_EQ(parsed.error, "");
  // With no --types given, all 17 types of the catalogue are chosen.
  EXPECT_EQ(parsed.options.types.size(), 17u);
  EXPECT_EQ(parsed.options.prefix, "FoundFile");
  // The size is kept as the text given, here the default "2000", and not as a number.
  EXPECT_EQ(parsed.options.sizeText, "2000");
  EXPECT_FALSE(parsed.options.json);
  EXPECT_FALSE(parsed.options.recoverDir);
  EXPECT_EQ(parsed.options.source, "card.img");
}

// The deep check is on unless --standard asks for the standard one; the last
// of the two given wins.
TEST(CarveOptionsTest, TheDeepCheckIsTheDefaultAndStandardTurnsItOff) {
  // Each case pairs an argument list with the deep flag expected after parsing.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"a.img"}, true},
      {{"--standard", "a.img"}, false},
      {{"--deep", "a.img"}, true},
      {{"--deep", "--standard", "a.img"}, false},
      {{"--standard", "--deep", "a.img"}, true},
  };
  for (const auto& [arguments, deep] : cases) {
    const ParsedCarveOptions parsed = ParseCarveOptions(arguments);
    ASSERT_EQ(parsed.error, "") << Join(arguments);
    EXPECT_EQ(parsed.options.deep, deep) << Join(arguments);
  }
}

TEST(CarveOptionsTest, TypesKeepTheCatalogueOrderWhateverOrderIsGiven) {
  // Types come in any case and order ("mp3", "riff"), and both the "--size=12" and the "--prefix
  // Lost" spellings are accepted.
  const ParsedCarveOptions parsed =
      ParseCarveOptions({"--types", "mp3,AVI,riff,JPG", "--size=12", "--prefix", "Lost", "x"});
  ASSERT_EQ(parsed.error, "");
  // Names come out upper-cased and in catalogue order, JPG, RIFF, AVI, MP3, whatever order was
  // typed.
  EXPECT_EQ(Join(parsed.options.types), "JPG RIFF AVI MP3 ");
  EXPECT_EQ(parsed.options.sizeText, "12");
  EXPECT_EQ(parsed.options.prefix, "Lost");
}

TEST(CarveOptionsTest, BadArgumentsAreNamed) {
  // Each expected text is only the start of the error, so a case need not spell out the whole
  // message. Control bytes in a type are shown escaped as \x1B, and one past the largest size is
  // refused with the limit named.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "SOURCE is missing"},
      {{"a.img", "b.img"}, "b.img: only one SOURCE"},
      {{"--types", "JPG,XYZ", "a.img"}, "--types: unknown type XYZ"},
      {{"--types", "JPG,,PNG", "a.img"}, "--types: unknown type (empty)"},
      {{"--prefix", "a/b", "a.img"}, "--prefix: the prefix must not hold"},
      {{"--prefix=", "a.img"}, "--prefix: the prefix is empty"},
      {{"--size", "0", "a.img"}, "--size: 0 is not a number of kilobytes greater than 0"},
      {{"--size", "abc", "a.img"}, "--size: abc is not"},
      {{"--size", "-3", "a.img"}, "--size: -3 is not"},
      {{"--size", "12abc", "a.img"}, "--size: 12abc is not a number of kilobytes"},
      {{"--size", "1e3", "a.img"}, "--size: 1e3 is not"},
      {{"--size", " 12", "a.img"}, "--size:  12 is not"},
      {{"--size", "+5", "a.img"}, "--size: +5 is not"},
      {{"--size", "000", "a.img"}, "--size: 000 is not"},
      {{"--size", "9007199254740992", "a.img"},
       "--size: 9007199254740992 is too large: at most 9007199254740991 kilobytes"},
      {{"--size", "99999999999999999999", "a.img"}, "--size: 99999999999999999999 is too large"},
      {{"--prefix", "Lost\nFound", "a.img"}, "--prefix: the prefix must not hold control"},
      {{"--prefix", "\x1B[31mRed", "a.img"}, "--prefix: the prefix must not hold control"},
      {{"--prefix", "a\x7F", "a.img"}, "--prefix: the prefix must not hold control"},
      {{"--types", "JPG,\x1B[2J", "a.img"}, "--types: unknown type \\x1B[2J"},
      {{"a.img", "--recover"}, "--recover: a value is missing"},
      {{"--fast", "a.img"}, "--fast: unknown option"},
      {{"--sectors", "10", "a.img"}, "--sectors: 10 is not a range of sectors FIRST-LAST"},
      {{"--sectors", "-5", "a.img"}, "--sectors: -5 is not a range"},
      {{"--sectors", "9-3", "a.img"}, "--sectors: 9-3: FIRST is past LAST"},
      {{"--sectors", "1-99999999999999999999", "a.img"},
       "--sectors: 1-99999999999999999999 is not"},
      {{"--margin", "4", "a.img"}, "--margin: a margin is read around a range only"},
      {{"--standard", "--sectors", "0-9", "--margin", "4", "a.img"},
       "--margin: only the deep check reads around the range"},
      {{"--merge"}, "--merge: the listings of the runs are missing"},
      {{"--merge", "--sectors", "0-9", "a.json"}, "--sectors: --merge takes only --recover DIR"},
      {{"--original-names", "a.img"}, "--original-names: names are given to recovered files only"},
      {{"--skip-damaged", "a.img"}, "--skip-damaged: finds are left out of a recovery only"},
      {{"--standard", "--skip-damaged", "--recover", "out", "a.img"},
       "--skip-damaged: only the deep check tells which finds may be damaged"},
      {{"--map", "a.map", "a.img"}, "--map: a map is kept for a copy only; add --image-to FILE"},
      {{"--image-to", "b.img", "--recover", "out", "a.img"},
       "--image-to: a copy is made instead of a search"},
      {{"--image-to", "b.img", "--json", "a.img"},
       "--image-to: a copy is made instead of a search"},
      {{"--image-to=", "a.img"}, "--image-to: the file name is empty"},
  };
  for (const auto& [arguments, error] : cases) {
    const std::string got = ParseCarveOptions(arguments).error;
    // rfind(error, 0) can match only at position 0, so the check passes only when got begins with
    // the expected text; an empty got never does.
    EXPECT_EQ(got.rfind(error, 0), 0u) << "got: " << got;
  }
}

TEST(CarveOptionsTest, SizesAreTakenOnlyAsWholeNumbersInRange) {
  // Leading zeros are accepted ("0012") and the text is kept as typed. The largest value accepted
  // is exactly the limit named in the "too large" error.
  for (const std::string size : {"1", "0012", "9007199254740991"}) {
    const ParsedCarveOptions parsed = ParseCarveOptions({"--size", size, "a.img"});
    EXPECT_EQ(parsed.error, "") << size;
    EXPECT_EQ(parsed.options.sizeText, size);
  }
}

TEST(CarveOptionsTest, TheLongestRecoveredNameHasTheHighestNumberAndAFreeNameSuffix) {
  // Only JPG and RIFF are chosen; the longer type name, RIFF, sets the length.
  CarveOptions options =
      ParseCarveOptions({"--types", "JPG,RIFF", "--prefix", "Lost", "a"}).options;
  // "LostRIFF2048 (100000).RIFF": a find in each of 2048 sectors, the last beside 100000 others.
  EXPECT_EQ(LongestRecoveredName(options, 2048), 26u);
  // Ten times as many sectors adds one digit: "LostRIFF20480 (100000).RIFF" is 27 characters.
  EXPECT_EQ(LongestRecoveredName(options, 20480), 27u);
  // With only JPG the type is one letter shorter both in the name and in the extension, so 26
  // drops by 2 to 24.
  options.types = {"JPG"};
  EXPECT_EQ(LongestRecoveredName(options, 2048), 24u);  // "LostJPG2048 (100000).JPG"
}

TEST(FindOutputTest, AScanThatReadNoSectorSaysSo) {
  // Builds a summary whose total is the tested sectors plus the unreadable ones, so each case
  // below reads as a pair of tested and unreadable counts.
  const auto summary = [](ScanEnd end, std::uint64_t tested, std::uint64_t unreadable) {
    ScanSummary made;
    made.end = end;
    made.totalSectors = tested + unreadable;
    made.sectorsTested = tested;
    made.unreadableSectors = unreadable;
    return made;
  };
  // A completed scan that tested no sector gets the error; by default the message ends with advice
  // about the device's connection.
  EXPECT_EQ(NothingReadError("/dev/sdb1", summary(ScanEnd::Completed, 0, 131072)),
            "no sector of /dev/sdb1 could be read: all 131072 sectors failed; check that the "
            "device is still connected (its cable, card reader or card) and try again");
  // Passing false leaves the advice off and keeps only the first sentence.
  EXPECT_EQ(NothingReadError("card.E01", summary(ScanEnd::Completed, 0, 8), false),
            "no sector of card.E01 could be read: all 8 sectors failed");
  // One readable sector, a scan with no failures or a stopped scan each give "", which means there
  // is no error.
  EXPECT_EQ(NothingReadError("/dev/sdb1", summary(ScanEnd::Completed, 1, 131071)), "");
  EXPECT_EQ(NothingReadError("/dev/sdb1", summary(ScanEnd::Completed, 64, 0)), "");
  EXPECT_EQ(NothingReadError("/dev/sdb1", summary(ScanEnd::Stopped, 0, 8)), "");
}

TEST(FindOutputTest, JsonLinesHaveTheFixedShapeAndEscapeNames) {
  // The keys come in a fixed order, name, type, sector, and the sector is a bare number.
  EXPECT_EQ(JsonFindLine({"FoundFileJPG1.JPG", "JPG", 123}),
            R"({"name": "FoundFileJPG1.JPG", "type": "JPG", "sector": 123})");
  EXPECT_EQ(JsonString("say \"hi\"\n"), R"("say \"hi\"\u000a")");
  // The plain line holds the same three fields joined by tabs.
  EXPECT_EQ(PlainFindLine({"A1.PNG", "PNG", 7}), "A1.PNG\tPNG\t7");
}

// Where a file of the file system starts, its path, size, time (UTC) and
// state follow; a name from the disk is escaped like any other text.
TEST(FindOutputTest, JsonLinesNameTheFileSystemsFileWhereOneMatched) {
  FoundFile find{"FoundFileJPG1.JPG", "JPG", 123};
  // The path from the disk holds a quote and a newline, which come out escaped as JsonString
  // escapes them. The time is in seconds since the epoch and is written by UtcTimeText.
  find.original = OriginalFile{"DCIM/\"Odd\"\n.jpg", 4096, 1622542830, true};
  EXPECT_EQ(JsonFindLine(find),
            R"({"name": "FoundFileJPG1.JPG", "type": "JPG", "sector": 123, "file": )"
            R"("DCIM/\"Odd\"\u000a.jpg", "size": 4096, "modified": "2021-06-01T10:20:30Z", )"
            R"("deleted": true})");
  // With no time, the "modified" key is left out instead of being written empty.
  find.original = OriginalFile{"A.JPG", 1, std::nullopt, false};
  EXPECT_EQ(JsonFindLine(find), R"({"name": "FoundFileJPG1.JPG", "type": "JPG", "sector": 123, )"
                                R"("file": "A.JPG", "size": 1, "deleted": false})");
  EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00Z");
  // INT64_MAX gives an empty text instead of a time.
  EXPECT_EQ(UtcTimeText(INT64_MAX), "");
}

}  // namespace
}  // namespace brindlewick
