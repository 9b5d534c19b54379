#include <gtest/gtest.h>

#include "cli/CarveOptions.h"
#include "cli/FindOutput.h"

namespace brindlewick {
namespace {

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += item + " ";
  return text;
}

TEST(CarveOptionsTest, DefaultsTickEveryTypeWithTheCommonPrefixAndSize) {
  const ParsedCarveOptions parsed = ParseCarveOptions({"card.img"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.types.size(), 17u);
  EXPECT_EQ(parsed.options.prefix, "FoundFile");
  EXPECT_EQ(parsed.options.sizeText, "2000");
  EXPECT_FALSE(parsed.options.json);
  EXPECT_FALSE(parsed.options.recoverDir);
  EXPECT_EQ(parsed.options.source, "card.img");
}

TEST(CarveOptionsTest, TypesKeepTheCatalogueOrderWhateverOrderIsGiven) {
  const ParsedCarveOptions parsed =
      ParseCarveOptions({"--types", "mp3,AVI,riff,JPG", "--size=12kb", "--prefix", "Lost", "x"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(Join(parsed.options.types), "JPG RIFF AVI MP3 ");
  EXPECT_EQ(parsed.options.sizeText, "12kb");
  EXPECT_EQ(parsed.options.prefix, "Lost");
}

TEST(CarveOptionsTest, BadArgumentsAreNamed) {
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
      {{"a.img", "--recover"}, "--recover: a value is missing"},
      {{"--fast", "a.img"}, "--fast: unknown option"},
  };
  for (const auto& [arguments, error] : cases) {
    const std::string got = ParseCarveOptions(arguments).error;
    EXPECT_EQ(got.rfind(error, 0), 0u) << "got: " << got;
  }
}

TEST(FindOutputTest, JsonLinesHaveTheFixedShapeAndEscapeNames) {
  EXPECT_EQ(JsonFindLine({"FoundFileJPG1.JPG", "JPG", 123}),
            R"({"name": "FoundFileJPG1.JPG", "type": "JPG", "sector": 123})");
  EXPECT_EQ(JsonString("say \"hi\"\n"), R"("say \"hi\"\u000a")");
  EXPECT_EQ(PlainFindLine({"A1.PNG", "PNG", 7}), "A1.PNG\tPNG\t7");
}

}  // namespace
}  // namespace brindlewick
