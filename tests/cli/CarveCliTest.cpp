// Runs brindlewick-carve as a user would and checks what it prints, what it
// writes and how it exits.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "FindOutput.h"
#include "filesystem/DiskText.h"
#include "filesystem/SafeFileName.h"
#include "platform/OutputFolder.h"
#include "support/CardImages.h"
#include "support/FileSamples.h"
#include "support/LoopMount.h"
#include "support/TestFiles.h"

// The test process's environment, handed to posix_spawn so the tool started in the background sees
// the same variables.
extern char** environ;

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using namespace std::string_literals;
using test::ReadFileBytes;
using test::ScratchFolder;

// Reads the whole file; a file that cannot be opened yields an empty string rather than an error.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The code points of text, or none when a strict UTF-8 decoder refuses it:
// a stray or missing continuation byte, an overlong form, a surrogate.
std::optional<std::u32string> DecodeStrictUtf8(std::string_view text) {
  // The least code point each sequence length may carry, indexed by its count of continuation
  // bytes: a two-byte form whose value is below 0x80 is overlong and refused.
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  std::u32string codes;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    // Continuation bytes the lead announces: 0x80 to 0xBF can only continue a character, so as a
    // lead it is a stray byte (-1), and 0xF8 and above start no UTF-8 form.
    const int more = lead < 0x80   ? 0
                     : lead < 0xC0 ? -1
                     : lead < 0xE0 ? 1
                     : lead < 0xF0 ? 2
                     : lead < 0xF8 ? 3
                                   : -1;
    // Fewer bytes left than the lead announces means a character cut at the end of the text.
    if (more < 0 || text.size() - at < static_cast<std::size_t>(more)) return std::nullopt;
    // Keeps only the lead's payload bits: 0x3F >> more gives 0x1F for a two-byte lead, 0x0F for
    // three, 0x07 for four.
    char32_t code = more == 0 ? lead : lead & (0x3F >> more);
    for (int k = 0; k < more; ++k) {
      const auto next = static_cast<unsigned char>(text[at++]);
      // Each continuation byte must have the form 10xxxxxx; anything else makes the whole text
      // undecodable.
      if ((next & 0xC0) != 0x80) return std::nullopt;
      // Appends the continuation's six payload bits: a two-byte sequence yields 5 + 6 = 11 bits.
      code = code << 6 | (next & 0x3F);
    }
    // Refuses overlong forms, values past U+10FFFF, which a four-byte form can reach, and the
    // UTF-16 surrogates U+D800 to U+DFFF, which UTF-8 must not encode.
    if (code < kLeast[more] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
      return std::nullopt;
    codes += code;
  }
  return codes;
}

// Whether codes are one JSON object of strings, numbers and booleans as RFC
// 8259 has them: no raw control character inside a string, only known escapes.
bool IsJsonObject(const std::u32string& codes) {
  // The read position, shared by the lambdas below, each of which moves it forward as it matches.
  std::size_t at = 0;
  // Skips spaces only, not tabs or line breaks, then consumes c if it comes next; the comma
  // expression moves past it and yields true in one step.
  const auto next = [&](char32_t c) {
    while (at < codes.size() && codes[at] == ' ') ++at;
    return at < codes.size() && codes[at] == c && (++at, true);
  };
  // Matches one string, quotes included; running out of text before the closing quote falls
  // through to the final false.
  const auto string = [&] {
    if (!next('"')) return false;
    for (; at < codes.size(); ++at) {
      const char32_t c = codes[at];
      if (c == '"') return ++at, true;
      // A raw control character below 0x20 inside a string breaks RFC 8259: it must be escaped.
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (++at == codes.size()) return false;
      // A u escape needs four hex digits; the inner loop leaves at on the last of them and the
      // outer loop's ++at steps past it.
      if (codes[at] == 'u') {
        for (int k = 0; k < 4; ++k) {
          if (++at == codes.size() || !std::isxdigit(static_cast<int>(codes[at]))) return false;
        }
      } else if (std::u32string_view(U"\"\\/bfnrt").find(codes[at]) == std::u32string_view::npos) {
        // An escape other than the eight single-character ones JSON defines fails.
        return false;
      }
    }
    return false;
  };
  // Matches a literal word at the cursor; compare is nonzero when fewer characters remain, so a
  // word cut by the end fails.
  const auto word = [&](std::u32string_view text) {
    if (codes.compare(at, text.size(), text) != 0) return false;
    return at += text.size(), true;
  };
  // Accepts a string, true, false, null or a run of decimal digits: narrower than full JSON, so a
  // sign, fraction, exponent, array or nested object fails.
  const auto value = [&] {
    while (at < codes.size() && codes[at] == ' ') ++at;
    if (at < codes.size() && codes[at] == '"') return string();
    if (word(U"true") || word(U"false") || word(U"null")) return true;
    const std::size_t start = at;
    while (at < codes.size() && codes[at] >= '0' && codes[at] <= '9') ++at;
    // A value that matched nothing leaves the cursor where it started and fails.
    return at > start;
  };
  // An object must open with a brace and hold at least one pair, so an empty {} is refused.
  if (!next('{')) return false;
  // Pairs repeat only after a comma; a trailing comma then fails in string().
  do {
    if (!string() || !next(':') || !value()) return false;
  } while (next(','));
  // Nothing may follow the closing brace, not even a space.
  return next('}') && at == codes.size();
}

// The characters a name from a disk must not bring into a line, a message or
// a saved name raw: C0 and C1 controls, DEL, bidirectional marks, embeddings,
// overrides and isolates, line and paragraph separators.
bool IsHostile(char32_t c) {
  // Two ranges cover several of the listed kinds at once: 0x7F to 0x9F is DEL with the C1 block,
  // 0x2028 to 0x202E the two separators with the embeddings and overrides; 0x2066 to 0x2069 are
  // the isolates, the rest single marks.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Text that a terminal shows as it is: strict UTF-8 without hostile characters.
bool IsCleanText(std::string_view text) {
  // Text that does not decode counts as unclean, as does decoded text holding any hostile code
  // point.
  const auto codes = DecodeStrictUtf8(text);
  return codes && std::none_of(codes->begin(), codes->end(), IsHostile);
}

// What one run of the tool left: its exit code, -1 when it did not exit normally, and its whole
// standard output and error.
struct CarveRun {
  int exitCode = -1;
  std::string out, err;
};

// Runs the tool through the shell with stdout and stderr sent into two files, then reads them
// back. The files sit in one static folder shared by every call, so each run overwrites the
// previous run's output and runs must follow one another. A given environment goes after env as it
// stands, so its value must come quoted already.
CarveRun Carve(const std::vector<std::string>& arguments, const std::string& environment = "") {
  static ScratchFolder outputs;
  std::string command = environment.empty() ? "" : "env " + environment + " ";
  command += CARVE_BINARY;
  for (const auto& argument : arguments) command += " " + Quote(argument);
  command += " >" + Quote((outputs / "out").string()) + " 2>" + Quote((outputs / "err").string());
  // std::system returns a wait status: WEXITSTATUS gives the tool's code only when it exited, and
  // a death by signal maps to -1.
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(outputs / "out"),
          ReadText(outputs / "err")};
}

// The tool started in the background, its output going into files.
class CarveProcess {
 public:
  // Starts the tool without a shell. argv points into the strings of all, which stay alive until
  // posix_spawn returns. Standard output goes to /dev/null and standard error to err, created or
  // truncated.
  CarveProcess(const std::vector<std::string>& arguments, const fs::path& err) {
    std::vector<std::string> all = {CARVE_BINARY};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed spawn leaves pid_ at -1, so Running returns false, Wait returns -1 and the
    // destructor kills nothing.
    if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  // Kills a child still running with SIGKILL and reaps it, so a test that fails midway leaves no
  // process behind.
  ~CarveProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  pid_t Pid() const { return pid_; }
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // WNOHANG returns 0 while the child runs; any other result, an exit reaped here or an error,
    // clears pid_, so that exit status is lost and a later Wait returns -1.
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  // The exit code, or -1 when it ended otherwise.
  int Wait() {
    int status = 0;
    // Counts as waited only when waitpid reaped this very pid; pid_ is cleared either way, so a
    // second Wait returns -1.
    const bool waited = pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

// A read-only folder, as a full or write-protected card is: a read-only mount
// for root, whom permissions do not stop; a folder without write permission
// for anyone else. Empty when it cannot be made here.
class ReadOnlyFolder {
 public:
  // Root gets a 64 KiB tmpfs mounted read-only, since permissions do not stop it; anyone else gets
  // mode 0555. path_ is set only once one of these succeeded, so an empty Path() tells the tests
  // to skip the cases that need it.
  explicit ReadOnlyFolder(const fs::path& path) {
    fs::create_directories(path);
    if (::geteuid() == 0) {
      if (::mount("none", path.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) return;
      mounted_ = true;
    } else if (::chmod(path.c_str(), 0555) != 0) {
      return;
    }
    path_ = path;
  }
  // MNT_DETACH unmounts even while the folder is in use; chmod 0755 gives back the write
  // permission that mode 0555 took away.
  ~ReadOnlyFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) ::chmod(path_.c_str(), 0755);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
  bool mounted_ = false;
};

// Signatures written at sector starts in the fixture image; the s suffix makes a std::string that
// keeps embedded zero bytes, where a plain literal would end at the first one.
const std::string kJpg = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s;
// The literal is split so that the escape x00 ends before the letters after it; written as one
// literal, the hex escape would take in the following A as well.
const std::string kAvi =
    "RIFF\x10\x00\x00\x00"
    "AVI LIST"s;

struct CarveCliTest : ::testing::Test {
  CarveCliTest() {
    test::WriteAt(image, 3 * 512, kAvi);
    test::WriteAt(image, 10 * 512, kJpg + "jpeg bytes");
    // The zero byte at offset 64 * 512 - 1 fixes the image's size at 32768 bytes, which the scan
    // reports as 64 sectors.
    test::WriteAt(image, 64 * 512 - 1, "\0"s);
  }
  ScratchFolder folder;
  // Declared after folder, so it is built from it; the constructor body that writes the image runs
  // after both.
  const fs::path image = folder / "card.img";
};

TEST_F(CarveCliTest, ExitCodesAndMessagesSayWhatWentWrong) {
  ::mkdir((folder / "dir").c_str(), 0755);
  test::WriteFileBytes(folder / "file", "not a folder");
  const ReadOnlyFolder readOnly(folder / "read-only");
  const std::string longPrefix(250, 'x');
  // A drive larger than the room left where its image goes.
  const fs::path big = folder / "big.img";
  // A sparse 1 MiB source: writing its last byte sets its size to 1 << 20 bytes.
  test::WriteAt(big, (1 << 20) - 1, "\x01"s);
  std::optional<test::Mount> tiny;
  // Only root can mount the 64 KiB tmpfs; elsewhere tinyImage stays empty and its case is skipped
  // below.
  if (::geteuid() == 0) tiny.emplace("none", folder / "tiny", "tmpfs", "size=64k");
  const fs::path tinyImage = tiny && tiny->Mounted() ? folder / "tiny" / "copy.img" : fs::path();
  // Each case gives the arguments, the exit code (2 where the arguments are refused, 1 where
  // opening, creating or writing fails, 0 for --help) and text that standard error must contain.
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  } cases[] = {
      {{}, 2, "SOURCE is missing"},
      {{"--types", "JPG,XYZ", image}, 2, "--types: unknown type XYZ"},
      {{"--prefix", "a:b", image}, 2, "--prefix: the prefix must not hold"},
      {{"--prefix", "a\x1B]0;title\x07", image}, 2, "--prefix: the prefix must not hold control"},
      {{"--size", "0", image}, 2, "--size: 0 is not a number"},
      {{"--size", "12abc", image}, 2, "--size: 12abc is not a number of kilobytes"},
      {{"--size", "99999999999999999999", image}, 2, "--size: 99999999999999999999 is too large"},
      // "x...xRIFF64 (999999).RIFF": 250 + 4 + 2 + 9 + 5 bytes.
      {{"--prefix", longPrefix, "--recover", folder / "out" / "new", image},
       2,
       "--prefix: with a prefix of 250 bytes a recovered file's name can be 270 bytes long, and " +
           (folder / "out" / "new").string() +
           " takes names of at most 255 bytes; use a prefix of at most 235 bytes"},
      {{"--recover", folder / "file" / "out", image},
       1,
       "cannot create " + (folder / "file" / "out").string() + ": Not a directory"},
      {{"--recover", readOnly.Path(), image},
       1,
       "cannot write into " + readOnly.Path().string() + ": " +
           (::geteuid() == 0 ? "Read-only file system" : "Permission denied")},
      {{"--image-to", readOnly.Path().empty() ? "" : readOnly.Path() / "copy.img", image},
       1,
       "cannot create " + (readOnly.Path() / "copy.img").string() + ": " +
           (::geteuid() == 0 ? "Read-only file system" : "Permission denied")},
      {{"--image-to", image, image},
       2,
       image.string() + " is the drive being copied; it is only ever read."},
      {{"--image-to", tinyImage, big},
       1,
       "not enough space for " + tinyImage.string() + ": the copy needs 1.0 MB, 0.1 MB are free"},
      {{(folder / "missing.img").string()},
       1,
       "cannot open " + (folder / "missing.img").string() + ": No such file or directory"},
      {{(folder / "dir").string()}, 1, "not a disk image or block device"},
      {{"--help"}, 0, ""},
  };
  for (const auto& c : cases) {
    // A case whose second argument is empty uses a path that could not be made here; the first
    // case, with no arguments at all, is never skipped.
    if (c.arguments.size() > 1 && c.arguments[1].empty()) continue;  // no read-only folder here
    const CarveRun run = Carve(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // The --help case expects an empty message, which find locates at position 0 of any output, so
    // only its exit code really counts.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Every refusal comes before the scan.
    if (c.exitCode != 0) {
      // The scan's summary starts with Scanned, so its absence shows the refusal came before any
      // sector was read.
      EXPECT_EQ(run.err.find("Scanned"), std::string::npos) << run.err;
    }
  }
  EXPECT_FALSE(fs::exists(folder / "out"));  // not made for a prefix too long for it
}

TEST_F(CarveCliTest, ASignalEndsARecoveryWithoutAPartialFile) {
  // A sparse card of 1 GiB with a JPG at its start, copied out whole: the copy
  // takes seconds, and the signal comes as soon as the file is there.
  const fs::path card = folder / "big.img";
  test::WriteAt(card, 512, kJpg);
  // Writing the last byte of 1 GiB makes a sparse file of that size.
  test::WriteAt(card, (1ull << 30) - 1, "\0"s);
  // Each expected code is 128 plus the signal's number: SIGHUP 1, SIGINT 2, SIGQUIT 3, SIGTERM 15.
  const struct {
    int signal;
    int exitCode;
    std::string name;
  } cases[] = {
      {SIGHUP, 129, "SIGHUP"},
      {SIGTERM, 143, "SIGTERM"},
      {SIGQUIT, 131, "SIGQUIT"},
      {SIGINT, 130, "SIGINT"},
  };
  for (const auto& c : cases) {
    const fs::path out = folder / c.name;
    const fs::path err = folder / (c.name + ".err");
    // --size 1048576 kilobytes is 1 GiB, so the copy of the find at sector 1 runs on towards the
    // end of the card and is still being written when the signal comes.
    CarveProcess carve(
        {"--standard", "--types", "JPG", "--size", "1048576", "--recover", out, card}, err);
    ASSERT_GT(carve.Pid(), 0);
    // The find being written, under its partial name until it is complete.
    const auto writing = [&] {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(out, error)) {
        if (entry.path().filename().string().starts_with(kPartialPrefix)) return true;
      }
      return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Polls every 2 ms until the partial file appears, the tool ends or 120 seconds pass.
    while (!writing() && carve.Running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A tool that ended without writing, or a timeout, stops this case here and shows what the
    // tool said.
    ASSERT_TRUE(writing()) << ReadText(err);
    ASSERT_EQ(::kill(carve.Pid(), c.signal), 0);
    EXPECT_EQ(carve.Wait(), c.exitCode) << c.name << ": " << ReadText(err);
    // With the partial file removed the folder is empty: no find was complete.
    EXPECT_TRUE(fs::is_empty(out)) << c.name;
    EXPECT_NE(ReadText(err).find("Stopped by " + c.name + ": recovered 0 of 1 files into " +
                                 out.string() + "; the file being written was removed"),
              std::string::npos)
        << ReadText(err);
  }
}

TEST_F(CarveCliTest, PrintsOneJsonObjectPerFindInRequestOrder) {
  // The number in each name counts the finds of every type together: the RIFF at sector 3 is 1,
  // the JPG at sector 10 is 2.
  const CarveRun run = Carve({"--standard", "--json", "--types", "AVI,JPG,RIFF", image.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // RIFF's row comes before AVI's, so an AVI file is a RIFF find.
  EXPECT_EQ(run.out,
            "{\"name\": \"FoundFileRIFF1.RIFF\", \"type\": \"RIFF\", \"sector\": 3}\n"
            "{\"name\": \"FoundFileJPG2.JPG\", \"type\": \"JPG\", \"sector\": 10}\n");
  // 64 of 64 because the fixture image is 32768 bytes.
  EXPECT_NE(run.err.find("Scanned 64 of 64 sectors"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Unreadable sectors skipped: 0"), std::string::npos);
  EXPECT_NE(run.err.find("Found 2 files: 1 JPG, 1 RIFF"), std::string::npos);
}

TEST_F(CarveCliTest, ADriveLetterIsResolvedThroughTheDriveTable) {
  // BRINDLEWICK_DRIVES maps F to the image, and the lower-case f: given here resolves to it too.
  const CarveRun run = Carve({"--standard", "--types", "JPG", "f:"},
                             "BRINDLEWICK_DRIVES=" + Quote("F=" + image.string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "FoundFileJPG1.JPG\tJPG\t10\n");
}

TEST_F(CarveCliTest, RecoveryNeverOverwritesAFile) {
  const fs::path out = folder / "out" / "deeper";
  ASSERT_TRUE(fs::create_directories(out));
  // A 4-byte file already holds the name the find would get.
  test::WriteFileBytes(out / "LostJPG1.JPG", "mine");
  // --size 1 caps the copy at 1 KiB, hence the 1024 bytes checked below.
  const CarveRun run = Carve({"--standard", "--types", "JPG", "--prefix", "Lost", "--size", "1",
                              "--recover", out.string(), image.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The existing file keeps its 4 bytes; the find is saved beside it with " (1)" before the
  // extension.
  EXPECT_EQ(test::ReadFileBytes(out / "LostJPG1.JPG").size(), 4u);
  const auto recovered = ReadFileBytes(out / "LostJPG1 (1).JPG");
  ASSERT_EQ(recovered.size(), 1024u);
  // 21 bytes: the 11 of kJpg and the 10 of "jpeg bytes".
  EXPECT_EQ(std::string(recovered.begin(), recovered.begin() + 21), kJpg + "jpeg bytes");
  EXPECT_NE(run.err.find("Recovered 1 files"), std::string::npos) << run.err;
}

// Recovering into the folder of an earlier recovery adds only the finds whose
// bytes are not there under their names, and says how many were.
TEST_F(CarveCliTest, ASecondRecoveryAddsOnlyWhatIsNotThere) {
  const fs::path out = folder / "out";
  const std::vector<std::string> recover = {"--standard", "--types",     "JPG,RIFF",
                                            "--size",     "1",           "--recover",
                                            out.string(), image.string()};
  // The first recovery fills out; its bytes are kept to show that later runs leave them alone.
  ASSERT_EQ(Carve(recover).exitCode, 0);
  const auto riff = ReadFileBytes(out / "FoundFileRIFF1.RIFF");
  const auto jpg = ReadFileBytes(out / "FoundFileJPG2.JPG");
  // The runs share out in order: the second edits FoundFileJPG2.JPG after the first left both
  // finds in place.
  const struct {
    std::string change;  // "": none; else the file given other bytes first
    std::string summary;
    std::set<std::string> files;
  } runs[] = {
      {"",
       "Recovered 0 files (0.0 MiB) into " + out.string() + "; 2 already in the folder\n",
       {"FoundFileRIFF1.RIFF", "FoundFileJPG2.JPG"}},
      {"FoundFileJPG2.JPG",
       "Recovered 1 files (0.0 MiB) into " + out.string() + "; 1 already in the folder\n",
       {"FoundFileRIFF1.RIFF", "FoundFileJPG2.JPG", "FoundFileJPG2 (1).JPG"}},
  };
  for (const auto& run : runs) {
    // Other bytes under the find's name mean the find is not there, so it is saved again under a "
    // (1)" name and the edited file stays.
    if (!run.change.empty()) test::WriteFileBytes(out / run.change, "another picture");
    const CarveRun carve = Carve(recover);
    EXPECT_EQ(carve.exitCode, 0) << carve.err;
    EXPECT_NE(carve.err.find(run.summary), std::string::npos) << carve.err;
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(out)) files.insert(entry.path().filename());
    EXPECT_EQ(files, run.files);
  }
  // Neither run rewrote the RIFF, and the new copy of the JPG holds the original find's bytes.
  EXPECT_EQ(ReadFileBytes(out / "FoundFileRIFF1.RIFF"), riff);
  EXPECT_EQ(ReadFileBytes(out / "FoundFileJPG2 (1).JPG"), jpg);
}

// A card reader is slow and a failing card wears with each read: a recovery
// after the scan copies what the scan read, not the card again.
TEST_F(CarveCliTest, ARecoveryFromADeviceReadsTheCardOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a loop device";
  const fs::path card = folder / "reader.img";
  constexpr std::uint64_t kMiB = 1 << 20;
  // Sixteen JPG headers, one 4096 bytes into each MiB; at --size 1000 KiB, 1024000 bytes, each
  // find ends before the next header 1048576 bytes on.
  for (std::uint64_t at = 0; at < 16; ++at) test::WriteAt(card, at * kMiB + 4096, kJpg);
  test::WriteAt(card, 16 * kMiB - 1, "\0"s);
  test::LoopDevice loop(card);
  if (!loop.Attached()) GTEST_SKIP() << loop.Error();

  // The device's read count before the run, so that only this run's reads are measured.
  const std::uint64_t before = test::SectorsReadFrom(loop.Path());
  const CarveRun run = Carve({"--standard", "--types", "JPG", "--size", "1000", "--recover",
                              (folder / "out").string(), loop.Path()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "out"), fs::directory_iterator()), 16);
  // The card is 16 MiB: a scan that reads it once and copies from what it read stays within that,
  // while reading the 16 finds of 1000 KiB again would add about 15.6 MiB.
  EXPECT_LE((test::SectorsReadFrom(loop.Path()) - before) * 512, 16 * kMiB);
}

TEST_F(CarveCliTest, AStandardScanSaysWhatOnlyTheDeepCheckFinds) {
  const fs::path cameraCard = folder / "camera.img";
  // Finds the standard check misses, as the expectations below show: JPEGs at sectors 4 and 12 and
  // an MP3 at sector 8.
  test::WriteAt(cameraCard, 4 * 512, test::SampleJpeg(1000, true));
  test::WriteAt(cameraCard, 8 * 512, test::SampleMp3(2, true));
  test::WriteAt(cameraCard, 12 * 512, test::SampleJpeg(1000, true));
  test::WriteAt(cameraCard, 64 * 512 - 1, "\0"s);
  // The notice counts only the types asked for and uses the singular for one file; it is absent
  // with the deep check, which is also the default, and where the standard check missed nothing,
  // as on the fixture image.
  const struct {
    std::vector<std::string> arguments;
    std::string said;  // "": nothing said about the deep check
  } cases[] = {
      {{"--standard", cameraCard},
       "2 camera JPEGs and 1 tagged MP3 are found only with the deep check (leave out "
       "--standard)\n"},
      {{"--standard", "--types", "JPG", cameraCard},
       "2 camera JPEGs are found only with the deep check (leave out --standard)\n"},
      {{"--standard", "--types", "MP3", cameraCard},
       "1 tagged MP3 is found only with the deep check (leave out --standard)\n"},
      {{"--deep", cameraCard}, ""},
      {{cameraCard}, ""},  // the deep check is the default
      {{"--standard", image}, ""},
  };
  for (const auto& c : cases) {
    const CarveRun run = Carve(c.arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Everything after the line holding the "Found " summary must be exactly the notice; an empty
    // said means nothing follows it.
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
  // DEMO_CARD_TOOL writes card.img, the planted files under files and manifest.tsv into the
  // folder; its own output is discarded.
  const std::string make =
      std::string(DEMO_CARD_TOOL) + " " + Quote(folder.Path().string()) + " >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const CarveRun run = Carve({"--standard", "--json", "--recover", (folder / "recovered").string(),
                              (folder / "card.img").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  std::map<std::string, std::vector<std::string>> recoveredByType;
  // A find where a file of the card's FAT starts names that file after these.
  const std::regex line(
      R"re(\{"name": "([^"]+)", "type": "([A-Z0-9]+)", "sector": (\d+)(, "file": .*)?)re"
      R"re(, "saved": "([^"]+)", "already": false\})re");
  std::istringstream lines(run.out);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    // Every line must match, and each must say already false, since the recovery folder was new.
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    recoveredByType[match[2]].push_back(match[5]);
  }

  std::ifstream manifest(folder / "manifest.tsv");
  int checked = 0, deleted = 0;
  // The manifest gives a name, a type and a state for each planted file, split on whitespace; a
  // type of - is skipped in this pass.
  for (std::string name, type, state; manifest >> name >> type >> state;) {
    if (type == "-") continue;
    const auto planted = ReadFileBytes(folder / "files" / name);
    bool found = false;
    for (const std::string& recoveredName : recoveredByType[type]) {
      const auto recovered = ReadFileBytes(folder / "recovered" / recoveredName);
      // A copy may run past the planted file's end when it is cut at a size rather than where the
      // file ends, so only its leading bytes must match.
      found = found || (recovered.size() >= planted.size() &&
                        std::equal(planted.begin(), planted.end(), recovered.begin()));
    }
    EXPECT_TRUE(found) << name << " (" << state << ") was not recovered as " << type;
    ++checked;
    deleted += state == "deleted";
  }
  // Floors on the manifest's size, so a short or empty manifest cannot pass by checking nothing.
  EXPECT_GE(checked, 15);
  EXPECT_GE(deleted, 8);

  // With the deep check: every planted file exactly once, under its own type,
  // recovered byte for byte, and nothing else.
  const CarveRun deep = Carve({"--deep", "--json", "--recover", (folder / "deep").string(),
                               (folder / "card.img").string()});
  ASSERT_EQ(deep.exitCode, 0) << deep.err;
  std::ifstream plantedList(folder / "manifest.tsv");
  int planted = 0;
  // Here every manifest entry counts, the - types included, and each must equal some recovered
  // file byte for byte.
  for (std::string name, type, state; plantedList >> name >> type >> state; ++planted) {
    const auto bytes = ReadFileBytes(folder / "files" / name);
    bool exact = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "deep")) {
      exact = exact || ReadFileBytes(entry.path()) == bytes;
    }
    EXPECT_TRUE(exact) << name << " was not recovered byte for byte";
  }
  // One --json line per planted file: any extra find would add a line.
  EXPECT_EQ(std::count(deep.out.begin(), deep.out.end(), '\n'), planted);
}

// What --json says of each find a recovery saved: the file it went into,
// relative to DIR, whatever name it ended under.
TEST(SavedNamesTest, EachJsonLineNamesTheFileItsFindWasSavedAs) {
  ScratchFolder folder;
  const fs::path image = folder / "card.img";
  const std::string jpeg = test::SampleJpeg(3000);
  // ext4 takes a ':' in a name, which FAT refuses.
  const std::string why =
      test::MakeCard(image, {.format = test::CardFormat::Ext4}, {{"DCIM/Party: noon.jpg", jpeg}});
  if (!why.empty()) GTEST_SKIP() << why;
  const std::vector<std::uint8_t> bytes(jpeg.begin(), jpeg.end());

  // A camera card's exFAT as a folder, which refuses the ':'.
  const fs::path out = folder / "out", fat = folder / "fat";
  const fs::path fatImage = folder / "fat.img";
  std::optional<test::LoopDevice> loop;
  std::string fatError = "needs root";
  // The exFAT folder needs root, a 16 MiB image, mkfs.exfat, a loop device and a FUSE mount;
  // fatError holds why a step failed and is cleared only once the mount succeeded.
  if (::geteuid() == 0 && test::RunCommand("truncate -s 16M " + Quote(fatImage.string()) +
                                               " && mkfs.exfat " + Quote(fatImage.string()),
                                           &fatError) == 0) {
    loop.emplace(fatImage);
    fs::create_directories(fat);
    if (!loop->Attached()) {
      fatError = loop->Error();
    } else if (test::RunCommand("mount.exfat-fuse " + loop->Path() + " " + Quote(fat.string()),
                                &fatError) == 0) {
      fatError.clear();
    }
  }
  // Declared after loop, so it is destroyed first and the folder is unmounted before the loop
  // device goes. It holds references, which fat and fatError, declared earlier, outlive.
  const struct Unmount {
    const fs::path& path;
    const std::string& error;
    ~Unmount() {
      if (error.empty()) test::RunCommand("umount " + Quote(path.string()));
    }
  } unmount{fat, fatError};
  // The cases share out and run in order: "already there" meets the copy "original name" saved,
  // and "clash" first replaces that copy's bytes.
  const struct {
    std::string what;
    fs::path dir;
    bool originalNames;
    std::string before;  // "": nothing; else a file written into dir first with other bytes
    std::string saved;
    bool already;
  } cases[] = {
      {"found name", out, false, "", "FoundFileJPG1.JPG", false},
      {"original name", out, true, "", "Party: noon.jpg", false},
      {"already there", out, true, "", "Party: noon.jpg", true},
      {"clash", out, true, "Party: noon.jpg", "Party: noon (1).jpg", false},
      {"name refused", fat, true, "", "FoundFileJPG1.JPG", false},
  };
  for (const auto& c : cases) {
    // Without the exFAT folder only the "name refused" case is skipped, and standard error says
    // why.
    if (c.dir == fat && !fatError.empty()) {
      std::cerr << "skipped \"" << c.what << "\": no exFAT folder here: " << fatError << "\n";
      continue;
    }
    fs::create_directories(c.dir);
    if (!c.before.empty()) test::WriteFileBytes(c.dir / c.before, "another picture");
    std::vector<std::string> arguments = {"--json", "--types", "JPG", "--recover", c.dir, image};
    // --original-names goes before the image, which stays the last argument.
    if (c.originalNames) arguments.insert(arguments.end() - 1, "--original-names");
    const CarveRun run = Carve(arguments);
    ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
    const std::string line = run.out.substr(0, run.out.find('\n'));
    // The card holds one file, so the output must be exactly one line.
    EXPECT_EQ(run.out, line + "\n") << c.what;
    const auto codes = DecodeStrictUtf8(line);
    ASSERT_TRUE(codes && IsJsonObject(*codes)) << line;
    // The expected saved name goes through the tool's own JsonString, so the tail is quoted the
    // way the line quotes it.
    const std::string said = ", \"saved\": " + JsonString(c.saved) +
                             ", \"already\": " + (c.already ? "true" : "false") + "}";
    ASSERT_TRUE(line.ends_with(said)) << c.what << ": " << line;
    // Whatever name it ended under, the file holds the whole JPEG.
    EXPECT_EQ(ReadFileBytes(c.dir / c.saved), bytes) << c.what;
  }
}

// A recovery that ends on a write that fails says so on that find's line, and
// the finds after it, never reached, have no "saved".
TEST_F(CarveCliTest, AFindThatCouldNotBeSavedSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  test::WriteAt(image, 30 * 512, kJpg + "more jpeg bytes");
  const fs::path out = folder / "small";
  fs::create_directories(out);
  // A 64 KiB tmpfs; the filler below takes 60 KiB of it.
  if (::mount("none", out.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "tmpfs does not mount here";
  const struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{out};
  // Leaves room for one page: the first find's copy.
  test::WriteFileBytes(out / "filler", std::string(60 * 1024, 'x'));

  // The fixture plus the JPG at sector 30 give three finds in sector order: the RIFF at 3 and JPGs
  // at 10 and 30.
  const CarveRun run = Carve(
      {"--standard", "--json", "--types", "JPG,RIFF", "--size", "1", "--recover", out, image});
  // A failed save makes the run exit 1, yet all three finds are still listed.
  EXPECT_EQ(run.exitCode, 1) << run.err;
  std::istringstream lines(run.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 3u) << run.out;
  EXPECT_EQ(got[0], R"({"name": "FoundFileRIFF1.RIFF", "type": "RIFF", "sector": 3, )"
                    R"("saved": "FoundFileRIFF1.RIFF", "already": false})");
  EXPECT_EQ(ReadFileBytes(out / "FoundFileRIFF1.RIFF").size(), 1024u);
  const std::string failed = R"({"name": "FoundFileJPG2.JPG", "type": "JPG", "sector": 10, )"
                             R"("saved": null, "error": ")";
  EXPECT_TRUE(got[1].starts_with(failed)) << got[1];
  EXPECT_NE(got[1].find("No space left on device"), std::string::npos) << got[1];
  // The third find has neither saved nor error: the recovery stopped at the failed write before
  // reaching it.
  EXPECT_EQ(got[2], R"({"name": "FoundFileJPG3.JPG", "type": "JPG", "sector": 30})");
}

// A card whose FAT still lists its files: --json names them, and
// --original-names saves them under those names with their times.
TEST(OriginalNamesTest, FindsAreNamedAndSavedAsTheFileSystemListsThem) {
  ScratchFolder folder;
  const fs::path image = folder / "card.img";
  const std::string party = test::SampleJpeg(9000), old = test::SampleJpeg(4000);
  // OLD.JPG ends up deleted on the card, as its line below says; the times are Unix seconds, shown
  // below in UTC.
  const std::string why = test::MakeCard(image, {},
                                         {{"DCIM/Party at noon.jpg", party, 1622542830, false},
                                          {"DCIM/OLD.JPG", old, 1500000000, true}});
  if (!why.empty()) GTEST_SKIP() << why;

  const fs::path out = folder / "out";
  // FAT keeps local time; the card was written in UTC.
  const CarveRun run = Carve({"--deep", "--json", "--types", "JPG", "--recover", out.string(),
                              "--original-names", image.string()},
                             "TZ=UTC");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(
      run.out.find(R"("file": "DCIM/Party at noon.jpg", "size": 9000, )"
                   R"("modified": "2021-06-01T10:20:30Z", "deleted": false, "complete": true, )"
                   R"("saved": "Party at noon.jpg", "already": false})"),
      std::string::npos)
      << run.out;
  // FAT overwrites the first byte of a deleted entry's name, so OLD.JPG comes back as _LD.JPG.
  EXPECT_NE(
      run.out.find(R"("file": "DCIM/_LD.JPG", "size": 4000, )"
                   R"("modified": "2017-07-14T02:40:00Z", "deleted": true, "complete": true, )"
                   R"("saved": "_LD.JPG", "already": false})"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("File system: fat32, 2 files listed in "), std::string::npos) << run.err;
  EXPECT_EQ(ReadFileBytes(out / "Party at noon.jpg"),
            std::vector<std::uint8_t>(party.begin(), party.end()));
  EXPECT_EQ(ReadFileBytes(out / "_LD.JPG"), std::vector<std::uint8_t>(old.begin(), old.end()));
  struct stat saved {};
  ASSERT_EQ(::stat((out / "Party at noon.jpg").c_str(), &saved), 0);
  // The saved file gets the modification time the FAT listed.
  EXPECT_EQ(saved.st_mtime, 1622542830);

  // Again into the same folder, cut at the standard check's size so that the
  // bytes differ: nothing is overwritten.
  ASSERT_EQ(Carve({"--standard", "--types", "JPG", "--recover", out.string(), "--original-names",
                   image.string()})
                .exitCode,
            0);
  // The standard check's shorter copy differs from the saved file, so it goes under a " (1)" name
  // and the first copy is unchanged.
  EXPECT_TRUE(fs::exists(out / "Party at noon (1).jpg"));
  EXPECT_EQ(ReadFileBytes(out / "Party at noon.jpg"),
            std::vector<std::uint8_t>(party.begin(), party.end()));
}

// A quick-formatted card: its new file system lists nothing, the old
// folder's entries still name the finds, and --original-names uses them.
TEST(OriginalNamesTest, AFormattedCardsOldEntriesNameTheFinds) {
  ScratchFolder folder;
  const fs::path image = folder / "card.img";
  const std::string party = test::SampleJpeg(9000);
  const std::string why =
      test::MakeCard(image, {}, {{"DCIM/100TEST/Party at noon.jpg", party, 1622542830, false}});
  if (!why.empty()) GTEST_SKIP() << why;
  // mkfs.fat writes a new, empty FAT32 over the card, as a quick format does; -s 1 sets one sector
  // per cluster.
  ASSERT_EQ(std::system(("mkfs.fat -F 32 -s 1 " + image.string() + " >/dev/null 2>&1").c_str()), 0);

  const fs::path out = folder / "out";
  const CarveRun run = Carve(
      {"--json", "--types", "JPG", "--recover", out.string(), "--original-names", image.string()},
      "TZ=UTC");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Only an old entry names the find, so it is reported as deleted, with its path starting at
  // 100TEST.
  EXPECT_NE(run.out.find(R"("file": "100TEST/Party at noon.jpg", "size": 9000, )"
                         R"("modified": "2021-06-01T10:20:30Z", "deleted": true, )"
                         R"("complete": true, "saved": "Party at noon.jpg", "already": false})"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("File system: fat32, 0 files listed in "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("; old entries found: 2; 1 finds start one of them"), std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFileBytes(out / "Party at noon.jpg"),
            std::vector<std::uint8_t>(party.begin(), party.end()));
}

// Text from a disk as a saved name, in a message and in a --json line.
TEST(HostileTextTest, NamesFromADiskComeOutClean) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // For each text from a disk: the name SafeFileName saves, the text ShownText prints and
  // JsonString's quoted form. A hostile character becomes _ in a name, U+FFFD when shown and an
  // escape in JSON; a byte that does not decode becomes one U+FFFD each when shown and in JSON. A
  // backslash is kept when shown but becomes _ in a name.
  const struct {
    std::string text, savedName, shown, json;
  } cases[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG", "IMG_0001.JPG", "\"IMG_0001.JPG\""},
      {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB7.jpg", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB7.jpg",
       "\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB7.jpg", "\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB7.jpg\""},
      {"say \"hi\"\\", "say \"hi\"_", "say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\x01\x1B[2J\n", "a__[2J_", "a" + r + r + "[2J" + r, R"("a\u0001\u001b[2J\u000a")"},
      {"del\x7F", "del_", "del" + r, R"("del\u007f")"},
      {"csi\xC2\x9B"
       "31m",
       "csi_31m", "csi" + r + "31m", R"("csi\u009b31m")"},
      {"photo\xE2\x80\xAEgpj.exe", "photo_gpj.exe", "photo" + r + "gpj.exe",
       R"("photo\u202egpj.exe")"},
      {"\xE2\x81\xA6x\xE2\x81\xA9\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C\xE2\x80\xA8", "_x_____",
       r + "x" + r + r + r + r + r, R"("\u2066x\u2069\u200e\u200f\u061c\u2028")"},
      // Not UTF-8: stray bytes, an overlong "/", a surrogate, a cut character.
      {"bad\xFF\xFE", "bad__", "bad" + r + r, "\"bad" + r + r + "\""},
      {"x\xC0\xAF\xED\xA0\x80\xE2\x80", "x_______", "x" + r + r + r + r + r + r + r,
       "\"x" + r + r + r + r + r + r + r + "\""},
  };
  for (const auto& c : cases) {
    // 255 is the longest name, in bytes, passed in.
    EXPECT_EQ(SafeFileName(c.text, 255), c.savedName) << c.text;
    EXPECT_EQ(ShownText(c.text), c.shown) << c.text;
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
    // Each output must pass this file's own strict decoder and hostile check as well.
    EXPECT_TRUE(IsCleanText(c.savedName) && IsCleanText(c.shown) && IsCleanText(c.json)) << c.text;
  }
}

// A reader that stops after the first line (`| head -1`) ends the listing,
// never the recovery: every find is saved, and standard error says so once.
TEST_F(CarveCliTest, AReaderThatStopsEndsTheListingNotTheRecovery) {
  // Every sector of 2 MiB starts a JPG: a listing far longer than a pipe holds.
  const fs::path card = folder / "full.img";
  // 4096 sectors of 512 bytes, each kJpg plus the 10 text bytes (21) and 491 zeros: 2 MiB, one
  // find per sector.
  std::string sectors;
  for (int i = 0; i < 4096; ++i) sectors += (kJpg + "jpeg bytes").append(512 - 21, '\0');
  test::WriteFileBytes(card, sectors);
  const struct {
    bool recover;
    std::string status, said;
  } cases[] = {
      {true, "0\n",
       "brindlewick-carve: the listing of finds stopped: cannot write to standard output: Broken "
       "pipe; the recovery goes on\n"},
      {false, "1\n",
       "brindlewick-carve: the listing of finds stopped: cannot write to standard output: Broken "
       "pipe\n"},
  };
  for (const auto& c : cases) {
    const fs::path out = folder / (c.recover ? "saved" : "none");
    // The braces group the tool with echo $?, so the status file gets the tool's exit code while
    // only the group's standard output goes to head.
    std::string command = "{ " CARVE_BINARY " --standard --json --types JPG --size 1 ";
    if (c.recover) command += "--recover " + Quote(out.string()) + " ";
    command += Quote(card.string()) + " 2>" + Quote((folder / "err").string()) + "; echo $? >" +
               Quote((folder / "status").string()) + "; } | head -1 >" +
               Quote((folder / "first").string());
    // The shell's status is head's, the pipeline's last command, so 0 says nothing about the tool.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string err = ReadText(folder / "err");
    // Listing only, the stopped reader ends the run with 1; with a recovery the tool goes on and
    // exits 0.
    EXPECT_EQ(ReadText(folder / "status"), c.status) << err;
    EXPECT_EQ(
        ReadText(folder / "first"),
        "{\"name\": \"FoundFileJPG1.JPG\", \"type\": \"JPG\", \"sector\": 0" +
            std::string(c.recover ? ", \"saved\": \"FoundFileJPG1.JPG\", \"already\": false" : "") +
            "}\n");
    const std::size_t said = err.find(c.said);
    EXPECT_NE(said, std::string::npos) << err;
    // No later mention of the listing follows the first message: it is said once.
    EXPECT_EQ(err.find("listing", said + c.said.size()), std::string::npos) << err;
    if (!c.recover) continue;
    EXPECT_NE(err.find("Recovered 4096 files"), std::string::npos) << err;
    // All 4096 finds were saved, though the listing stopped after one line.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 4096);
  }
}

// An ext4 card whose names hold what a file system takes and a terminal or a
// strict JSON reader does not: --json gives valid lines, --original-names
// clean names, and nothing hostile reaches standard error.
TEST(HostileNamesTest, NamesFromAnExt4CardComeOutClean) {
  ScratchFolder folder;
  const fs::path image = folder / "card.img";
  const std::string jpeg = test::SampleJpeg(3000);
  // Each card path with the name --original-names is expected to save it under: the folder part is
  // dropped, and each hostile character or undecodable byte becomes _.
  const std::map<std::string, std::string> savedAs = {
      {"DCIM/bad\xFF\xFEname.jpg", "bad__name.jpg"},
      {"DCIM/csi\xC2\x9B"
       "31m.jpg",
       "csi_31m.jpg"},
      {"DCIM/del\x7F.jpg", "del_.jpg"},
      {"DCIM/bell\x07.jpg", "bell_.jpg"},
      {"DCIM/photo\xE2\x80\xAEgpj.jpg", "photo_gpj.jpg"},
      {"DCIM/\xE2\x81\xA6isolated\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C.jpg", "_isolated___.jpg"},
      {"DCIM\xC2\x9B/in a folder\xE2\x80\xA8.jpg", "in a folder_.jpg"},
  };
  std::vector<test::CardFile> files;
  for (const auto& [path, saved] : savedAs) files.push_back({path, jpeg});
  const std::string why = test::MakeCard(image, {.format = test::CardFormat::Ext4}, files);
  if (!why.empty()) GTEST_SKIP() << why;

  // Deep check, listing only: each line is checked as strict UTF-8, as a JSON object and as clean
  // text.
  const CarveRun listed = Carve({"--deep", "--json", "--types", "JPG", image});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::istringstream lines(listed.out);
  std::size_t named = 0;
  for (std::string line; std::getline(lines, line);) {
    const auto codes = DecodeStrictUtf8(line);
    ASSERT_TRUE(codes) << line;
    EXPECT_TRUE(IsJsonObject(*codes)) << line;
    EXPECT_TRUE(IsCleanText(line)) << line;
    // Counts the lines naming a file under DCIM; one per card file shows that each was named.
    named += line.find("\"file\": \"DCIM") != std::string::npos;
  }
  EXPECT_EQ(named, savedAs.size()) << listed.out;

  const fs::path out = folder / "out";
  const CarveRun saved =
      Carve({"--deep", "--types", "JPG", "--recover", out, "--original-names", image});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  std::set<std::string> names, expected;
  for (const auto& entry : fs::directory_iterator(out)) {
    names.insert(entry.path().filename().string());
    EXPECT_TRUE(IsCleanText(entry.path().filename().string())) << entry.path();
  }
  for (const auto& [path, name] : savedAs) expected.insert(name);
  EXPECT_EQ(names, expected);
  // No line of standard error, in either run, may hold a hostile character.
  for (const CarveRun* run : {&listed, &saved}) {
    std::istringstream messages(run->err);
    for (std::string line; std::getline(messages, line);) EXPECT_TRUE(IsCleanText(line)) << line;
  }
}

// A deep scan says of each find whether its copy holds its whole file, and
// why not; --skip-damaged lists those that may not but saves only the others.
TEST(DamagedFindsTest, EachLineSaysWhetherItsFindIsWholeAndARecoveryMayLeaveThemOut) {
  ScratchFolder folder;
  const fs::path image = folder / "card.img";
  const std::string jpeg = test::SampleJpeg(3000);
  std::string png = test::SamplePng(3000);
  png[100] ^= 1;  // inside its IDAT chunk, which starts at byte 33
  test::WriteAt(image, 10 * 512, jpeg);
  test::WriteAt(image, 30 * 512, png);
  // The cut copy starts at sector 60 and is 4 * 512 bytes long, so the image ends at 60 * 512 +
  // 2048 = 32768 bytes, 64 sectors, before the JPEG's end.
  test::WriteAt(image, 60 * 512, jpeg.substr(0, 4 * 512));  // cut by the image's end
  // The JPEG at sector 10 is whole: the deep check adds "complete": true to its line, --standard
  // adds nothing.
  const std::string whole = R"({"name": "FoundFileJPG1.JPG", "type": "JPG", "sector": 10)";
  const std::string badChunk =
      R"({"name": "FoundFilePNG2.PNG", "type": "PNG", "sector": 30, "complete": false, )"
      R"("damage": "a chunk's checksum fails at byte 33")";
  const std::string cut =
      R"({"name": "FoundFileJPG3.JPG", "type": "JPG", "sector": 60, "complete": false, )"
      R"("damage": "cut at the end of the volume")";
  const std::string leftOut = R"(, "saved": null, "error": "left out: may be damaged"})";
  const fs::path out = folder / "out";
  // Each case gives the arguments, the exact lines of standard output and the summary line of
  // standard error; with PNG alone the numbering counts only PNG finds, so the PNG is 1.
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> lines;
    std::string said;  // a line of stderr; "" where none says "may be damaged"
  } cases[] = {
      {{"--json", "--types", "JPG,PNG", image},
       {whole + R"(, "complete": true})", badChunk + "}", cut + "}"},
       "2 files may be damaged"},
      {{"--json", "--types", "PNG", image},
       {R"({"name": "FoundFilePNG1.PNG", "type": "PNG", "sector": 30, "complete": false, )"
        R"("damage": "a chunk's checksum fails at byte 33"})"},
       "1 file may be damaged"},
      {{"--standard", "--json", "--types", "JPG,PNG", image},
       {whole + "}", R"({"name": "FoundFilePNG2.PNG", "type": "PNG", "sector": 30})",
        R"({"name": "FoundFileJPG3.JPG", "type": "JPG", "sector": 60})"},
       ""},
      {{"--json", "--types", "JPG,PNG", "--skip-damaged", "--recover", out, image},
       {whole + R"(, "complete": true, "saved": "FoundFileJPG1.JPG", "already": false})",
        badChunk + leftOut, cut + leftOut},
       "2 files may be damaged"},
  };
  for (const auto& c : cases) {
    const CarveRun run = Carve(c.arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream listed(run.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(listed, line);) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.arguments[0];
    // The notice appears exactly when one is expected, and then as a whole line.
    EXPECT_EQ(run.err.find("may be damaged\n") != std::string::npos, !c.said.empty()) << run.err;
    if (!c.said.empty()) {
      EXPECT_NE(run.err.find("\n" + c.said + "\n"), std::string::npos) << run.err;
    }
  }
  EXPECT_EQ(ReadFileBytes(out / "FoundFileJPG1.JPG"),
            std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
  std::error_code error;
  // Only the whole JPEG was saved; the two damaged finds are listed but left out.
  EXPECT_EQ(std::distance(fs::directory_iterator(out, error), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace brindlewick
