// Runs brindlewick-carve as a user would and checks what it prints, what it
// writes and how it exits.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "support/FileSamples.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::ReadFileBytes;
using test::ScratchFolder;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? "'\\''" : std::string(1, c);
  return quoted + "'";
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct CarveRun {
  int exitCode = -1;
  std::string out, err;
};

CarveRun Carve(const std::vector<std::string>& arguments, const std::string& environment = "") {
  static ScratchFolder outputs;
  std::string command = environment.empty() ? "" : "env " + environment + " ";
  command += CARVE_BINARY;
  for (const auto& argument : arguments) command += " " + Quote(argument);
  command += " >" + Quote((outputs / "out").string()) + " 2>" + Quote((outputs / "err").string());
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(outputs / "out"),
          ReadText(outputs / "err")};
}

const std::string kJpg = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s;
const std::string kAvi =
    "RIFF\x10\x00\x00\x00"
    "AVI LIST"s;

struct CarveCliTest : ::testing::Test {
  CarveCliTest() {
    test::WriteAt(image, 3 * 512, kAvi);
    test::WriteAt(image, 10 * 512, kJpg + "jpeg bytes");
    test::WriteAt(image, 64 * 512 - 1, "\0"s);
  }
  ScratchFolder folder;
  const fs::path image = folder / "card.img";
};

TEST_F(CarveCliTest, ExitCodesAndMessagesSayWhatWentWrong) {
  ::mkdir((folder / "dir").c_str(), 0755);
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  } cases[] = {
      {{}, 2, "SOURCE is missing"},
      {{"--types", "JPG,XYZ", image}, 2, "--types: unknown type XYZ"},
      {{"--prefix", "a:b", image}, 2, "--prefix: the prefix must not hold"},
      {{"--size", "0", image}, 2, "--size: 0 is not a number"},
      {{(folder / "missing.img").string()},
       1,
       "cannot open " + (folder / "missing.img").string() + ": No such file or directory"},
      {{(folder / "dir").string()}, 1, "not a disk image or block device"},
      {{"--help"}, 0, ""},
  };
  for (const auto& c : cases) {
    const CarveRun run = Carve(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST_F(CarveCliTest, PrintsOneJsonObjectPerFindInRequestOrder) {
  const CarveRun run = Carve({"--json", "--types", "AVI,JPG,RIFF", image.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // RIFF's row comes before AVI's, so an AVI file is a RIFF find.
  EXPECT_EQ(run.out,
            "{\"name\": \"FoundFileRIFF1.RIFF\", \"type\": \"RIFF\", \"sector\": 3}\n"
            "{\"name\": \"FoundFileJPG2.JPG\", \"type\": \"JPG\", \"sector\": 10}\n");
  EXPECT_NE(run.err.find("Scanned 64 of 64 sectors"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Unreadable sectors skipped: 0"), std::string::npos);
  EXPECT_NE(run.err.find("Found 2 files: 1 JPG, 1 RIFF"), std::string::npos);
}

TEST_F(CarveCliTest, ADriveLetterIsResolvedThroughTheDriveTable) {
  const CarveRun run =
      Carve({"--types", "JPG", "f:"}, "BRINDLEWICK_DRIVES=" + Quote("F=" + image.string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "FoundFileJPG1.JPG\tJPG\t10\n");
}

TEST_F(CarveCliTest, RecoveryNeverOverwritesAFile) {
  const fs::path out = folder / "out" / "deeper";
  ASSERT_TRUE(fs::create_directories(out));
  test::WriteFileBytes(out / "LostJPG1.JPG", "mine");
  const CarveRun run = Carve({"--types", "JPG", "--prefix", "Lost", "--size", "1", "--recover",
                              out.string(), image.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(test::ReadFileBytes(out / "LostJPG1.JPG").size(), 4u);
  const auto recovered = ReadFileBytes(out / "LostJPG1 (1).JPG");
  ASSERT_EQ(recovered.size(), 1024u);
  EXPECT_EQ(std::string(recovered.begin(), recovered.begin() + 21), kJpg + "jpeg bytes");
  EXPECT_NE(run.err.find("Recovered 1 files"), std::string::npos) << run.err;
}

TEST_F(CarveCliTest, AScanWithoutDeepSaysWhatOnlyDeepFinds) {
  const fs::path cameraCard = folder / "camera.img";
  test::WriteAt(cameraCard, 4 * 512, test::SampleJpeg(1000, true));
  test::WriteAt(cameraCard, 8 * 512, test::SampleMp3(2, true));
  test::WriteAt(cameraCard, 12 * 512, test::SampleJpeg(1000, true));
  test::WriteAt(cameraCard, 64 * 512 - 1, "\0"s);
  const struct {
    std::vector<std::string> arguments;
    std::string said;  // "": nothing said about --deep
  } cases[] = {
      {{cameraCard}, "2 camera JPEGs and 1 tagged MP3 are found only with --deep\n"},
      {{"--types", "JPG", cameraCard}, "2 camera JPEGs are found only with --deep\n"},
      {{"--types", "MP3", cameraCard}, "1 tagged MP3 is found only with --deep\n"},
      {{"--deep", cameraCard}, ""},
      {{image}, ""},
  };
  for (const auto& c : cases) {
    const CarveRun run = Carve(c.arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::size_t summary = run.err.find("Found ");
    ASSERT_NE(summary, std::string::npos) << run.err;
    const std::string after = run.err.substr(run.err.find('\n', summary) + 1);
    EXPECT_EQ(after, c.said) << c.arguments.front();
  }
}

// The demo card: files written to a FAT32 image, some deleted. Every one whose
// type has a test must be found where its data lies and recovered whole.
TEST(DemoCardTest, FindsAndRecoversThePlantedFiles) {
  ScratchFolder folder;
  const std::string make =
      std::string(DEMO_CARD_TOOL) + " " + Quote(folder.Path().string()) + " >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const CarveRun run = Carve(
      {"--json", "--recover", (folder / "recovered").string(), (folder / "card.img").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  std::map<std::string, std::vector<std::string>> recoveredByType;
  const std::regex line(R"re(\{"name": "([^"]+)", "type": "([A-Z0-9]+)", "sector": (\d+)\})re");
  std::istringstream lines(run.out);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    recoveredByType[match[2]].push_back(match[1]);
  }

  std::ifstream manifest(folder / "manifest.tsv");
  int checked = 0, deleted = 0;
  for (std::string name, type, state; manifest >> name >> type >> state;) {
    if (type == "-") continue;
    const auto planted = ReadFileBytes(folder / "files" / name);
    bool found = false;
    for (const std::string& recoveredName : recoveredByType[type]) {
      const auto recovered = ReadFileBytes(folder / "recovered" / recoveredName);
      found = found || (recovered.size() >= planted.size() &&
                        std::equal(planted.begin(), planted.end(), recovered.begin()));
    }
    EXPECT_TRUE(found) << name << " (" << state << ") was not recovered as " << type;
    ++checked;
    deleted += state == "deleted";
  }
  EXPECT_GE(checked, 15);
  EXPECT_GE(deleted, 8);

  // With the deep check: every planted file exactly once, under its own type,
  // recovered byte for byte, and nothing else.
  const CarveRun deep = Carve({"--deep", "--json", "--recover", (folder / "deep").string(),
                               (folder / "card.img").string()});
  ASSERT_EQ(deep.exitCode, 0) << deep.err;
  std::ifstream plantedList(folder / "manifest.tsv");
  int planted = 0;
  for (std::string name, type, state; plantedList >> name >> type >> state; ++planted) {
    const auto bytes = ReadFileBytes(folder / "files" / name);
    bool exact = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "deep")) {
      exact = exact || ReadFileBytes(entry.path()) == bytes;
    }
    EXPECT_TRUE(exact) << name << " was not recovered byte for byte";
  }
  EXPECT_EQ(std::count(deep.out.begin(), deep.out.end(), '\n'), planted);
}

}  // namespace
}  // namespace brindlewick
