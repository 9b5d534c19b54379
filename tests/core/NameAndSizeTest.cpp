/*
 * Checks the size and prefix helpers used to set up a scan, the per-type lookups in a ScanRequest,
 * and the order a FoundFileRegister keeps. ParseSizeText reads leniently and ReadSizeKb strictly,
 * so the same text can give a number from one and nothing from the other.
 */
#include <gtest/gtest.h>

#include <limits>

#include "carving/FoundFileRegister.h"
#include "carving/NameAndSize.h"
#include "carving/ScanRequest.h"

namespace brindlewick {
namespace {

TEST(NameAndSizeTest, ParseSizeTextReadsALeadingSignedNumber) {
  // ParseSizeText skips leading blanks and takes one optional sign, which must be followed
  // directly by digits. It stops at the first other character and gives 0 when no digit is read.
  // Past the int64 range it clamps to the limit of that sign.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"2000", 2000},
      {" 12abc", 12},
      {"\t+7", 7},
      {"abc", 0},
      {"", 0},
      {"-5", -5},
      {"12kb", 12},
      {"- 5", 0},
      {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
      {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseSizeText(text), value) << text;
}

// Only a whole number of kilobytes in range is a size; a text ParseSizeText
// would read a part of is none.
TEST(NameAndSizeTest, ReadSizeKbTakesOnlyAWholeNumberInRange) {
  // ReadSizeKb allows blanks around the digits and leading zeros, but no sign, no other character
  // and nothing outside 1 to kMaxTypedSizeKb, which is 4194304 here. So "+5", "0" and a number too
  // long for int64 all give nullopt.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"2500", 2500},
      {" 2500", 2500},
      {"2500 \t", 2500},
      {"1", 1},
      {"4194304", kMaxTypedSizeKb},
      {"0004194304", kMaxTypedSizeKb},
      {"4194305", std::nullopt},
      {"99999999999", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"4.5", std::nullopt},
      {"3000 KB", std::nullopt},
      {"12kb", std::nullopt},
      {" 12abc", std::nullopt},
      {"2 500", std::nullopt},
      {"+5", std::nullopt},
      {"0", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [text, size] : cases) EXPECT_EQ(ReadSizeKb(text), size) << '"' << text << '"';
}

TEST(NameAndSizeTest, PrefixesMustBeFilledAndFreeOfNineCharacters) {
  EXPECT_EQ(CheckPrefix(""), PrefixCheck::Empty);
  for (const char* bad : {"a/b", "x:", "a\\b", "a|b", "a*", "a?", "a<", "a>", "it's"}) {
    EXPECT_EQ(CheckPrefix(bad), PrefixCheck::IllegalCharacter) << bad;
  }
  for (const char* good : {"Lost", "a b", "a.b", "say \"cheese\""}) {
    EXPECT_EQ(CheckPrefix(good), PrefixCheck::Ok) << good;
  }
}

TEST(ScanRequestTest, LookUpsTakeTheFirstEntryOfAType) {
  // Type lookup is case-sensitive, and the first entry of a type wins over a later one; a missing
  // type gives an empty prefix and size 0.
  const ScanRequest request{"F",
                            {{"JPG", "LostJPG", 500}, {"MP3", "Tune", 3000}, {"JPG", "Other", 1}}};
  EXPECT_EQ(PrefixForType(request, "JPG"), "LostJPG");
  EXPECT_EQ(MaxSizeForType(request, "MP3"), 3000);
  EXPECT_EQ(PrefixForType(request, "PNG"), "");
  EXPECT_EQ(MaxSizeForType(request, "PNG"), 0);
  EXPECT_EQ(MaxSizeForType(request, "jpg"), 0);
}

TEST(FoundFileRegisterTest, KeepsDiscoveryOrderUntilCleared) {
  FoundFileRegister found;
  found.AppendFoundFile("A1.JPG", "JPG", 10);
  found.AppendFoundFile("B2.BMP", "BMP", 20);
  found.AppendFoundFile("A3.JPG", "JPG", 30);
  ASSERT_EQ(found.FoundCount(), 3u);
  EXPECT_EQ(found.Files().front().name, "A1.JPG");
  EXPECT_EQ(found.Files().back().startSector, 30u);
  found.ClearFoundFiles();
  EXPECT_EQ(found.FoundCount(), 0u);
  found.AppendFoundFile("C1.PNG", "PNG", 5);
  EXPECT_EQ(found.Files().front().name, "C1.PNG");
}

}  // namespace
}  // namespace brindlewick
