// Whether a find's copy holds its whole file: the judgement from the walk of
// its structure and the file system's word, and what a deep scan records.

#include <gtest/gtest.h>

#include "carving/Completeness.h"
#include "carving/ScanEngine.h"
#include "support/FakeVolume.h"
#include "support/FileSamples.h"
#include "support/QuietObserver.h"

namespace brindlewick {
namespace {

using namespace std::string_literals;

// How the file system knows a find: not at all, as a live file, or as a deleted one whose name it
// still lists.
enum class Listed { No, Live, Deleted };

// Every find is a 20000-byte JPG starting at sector 100. A listed one also gets an original file
// of the same size, and runs that default to one run of 40 sectors from 100. That run is 20480
// bytes, enough to hold the file.
FoundFile Find(Listed listed, std::vector<SectorRun> runs = {}) {
  FoundFile file{"FoundFileJPG1.JPG", "JPG", 100};
  file.length = 20000;
  if (listed != Listed::No) {
    file.original =
        OriginalFile{"DCIM/IMG_0001.JPG", 20000, std::nullopt, listed == Listed::Deleted};
    file.runs = runs.empty() ? std::vector<SectorRun>{{100, 40}} : std::move(runs);
  }
  return file;
}

// The result of walking a find's structure. The end is where the walk found the file to stop, or
// nullopt when it found none. Checked counts the bytes it verified, which may be far fewer than
// the end when a size field declares it.
FileEnd Walk(std::optional<std::uint64_t> end, std::uint64_t checked) {
  FileEnd walk;
  walk.end = end;
  walk.checked = checked;
  return walk;
}

TEST(CompletenessTest, AFindIsWholeOnlyWhenNothingIsMissing) {
  FileEnd cut = Walk(5000, 5000);
  cut.cutAt = 5000;
  // Cut at kLargestFind, the damage text names the 4 GiB cap rather than the volume's end.
  FileEnd cutAtTheCap = Walk(kLargestFind, kLargestFind);
  cutAtTheCap.cutAt = kLargestFind;
  FileEnd unreadable = Walk(std::nullopt, 0);
  unreadable.unreadableAt = 4096;
  // The unreadable sector at 65536 lies past the end at 4000, so it does not spoil the find, as
  // the table expects.
  FileEnd unreadableAfter = Walk(4000, 4000);
  unreadableAfter.unreadableAt = 65536;  // met looking for a second picture
  // A cut at 9000 beyond the end found at 4000 leaves the find whole.
  FileEnd readPastItsEnd = Walk(4000, 4000);
  readPastItsEnd.cutAt = 9000;
  // The walk stops checking at the failing chunk, so checked and checksumFailsAt agree on 33 and
  // the damage names that byte.
  FileEnd badChunk = Walk(2000, 33);
  badChunk.checksumFailsAt = 33;
  const SectorRun apart[] = {{100, 20}, {300, 20}};
  const struct {
    const char* name;
    FoundFile file;
    FileEnd walk;
    std::optional<bool> complete;
    std::string damage;
  } cases[] = {
      {"checked to its end", Find(Listed::No), Walk(20000, 20000), true, ""},
      {"an end declared by a size field", Find(Listed::No), Walk(20000, 512), true, ""},
      {"cut by the volume's end", Find(Listed::No), cut, false, "cut at the end of the volume"},
      {"cut at the most a find is copied", Find(Listed::No), cutAtTheCap, false,
       "cut at 4 GiB, the most a find is copied"},
      {"a walk that looked past its end", Find(Listed::No), readPastItsEnd, true, ""},
      {"an unreadable sector inside", Find(Listed::No), unreadable, false,
       "unreadable sectors inside"},
      {"an unreadable sector past its end", Find(Listed::No), unreadableAfter, true, ""},
      {"a chunk's checksum fails", Find(Listed::No), badChunk, false,
       "a chunk's checksum fails at byte 33"},
      {"its structure breaks", Find(Listed::No), Walk(std::nullopt, 700), false,
       "its structure breaks at byte 700"},
      {"not walked", Find(Listed::No), FileEnd{}, false, "its end was not found"},
      {"a live file, its walk broken", Find(Listed::Live), Walk(std::nullopt, 700), true, ""},
      {"a live file with an unreadable sector", Find(Listed::Live), unreadable, false,
       "unreadable sectors inside"},
      {"a deleted file in one run, walked to its end", Find(Listed::Deleted), Walk(20000, 20000),
       true, ""},
      {"a deleted file in one run, its walk broken", Find(Listed::Deleted), Walk(std::nullopt, 700),
       false, "its structure breaks at byte 700"},
      {"a deleted file in runs apart", Find(Listed::Deleted, {apart[0], apart[1]}),
       Walk(std::nullopt, 700), std::nullopt, ""},
  };
  // The table sets out the order of the judgement. An unreadable sector inside makes any find
  // incomplete. A live file is otherwise whole even when its walk breaks. A deleted file in one
  // run is judged by its walk like an unlisted find. A deleted file in runs apart is left unjudged
  // with no damage.
  for (const auto& c : cases) {
    const Completeness judged = JudgeCompleteness(c.file, c.walk);
    EXPECT_EQ(judged.complete, c.complete) << c.name;
    EXPECT_EQ(judged.damage, c.damage) << c.name;
  }
}

// The bytes a walk does not read (a bitmap's pixels, a listed file's runs)
// may hold a sector the scan found unreadable after the find was judged.
TEST(CompletenessTest, AWholeFindWhoseCopyTakesInAnUnreadableSectorIsNot) {
  std::vector<SectorRun> unreadable;
  // Neighbouring sectors merge into one run of [start, count]: 305, 306 and 307 give {305, 3},
  // while 420 stands alone as {420, 1}.
  for (const std::uint64_t sector : {305, 306, 307, 420}) NoteUnreadable(unreadable, sector);
  EXPECT_EQ(unreadable, (std::vector<SectorRun>{{305, 3}, {420, 1}}));
  // Damage is set only for a find judged incomplete, so a whole or unjudged find starts with empty
  // damage.
  const auto find = [](std::uint64_t start, std::uint64_t bytes, std::optional<bool> complete,
                       std::vector<SectorRun> runs = {}) {
    FoundFile file{"FoundFileBMP1.BMP", "BMP", start};
    file.copyLength = bytes;
    file.complete = complete;
    if (!complete.value_or(true)) file.damage = "its end was not found";
    file.runs = std::move(runs);
    return file;
  };
  // The copy length picks which sectors count. For example, 3 * 512 bytes over runs {100, 1} and
  // {419, 9} take sectors 100, 419 and 420, so they meet 420. Over {418, 9} they take 100, 418 and
  // 419 and stop short. Likewise 15 * 512 bytes from 290 end at sector 304.
  std::vector<FoundFile> files = {
      find(300, 6 * 512, true),                        // its last sector, 305, is unreadable
      find(306, 512, true),                            // inside a run of them
      find(290, 15 * 512, true),                       // ends right before 305
      find(300, 5 * 512 + 1, true),                    // one byte in 305
      find(100, 3 * 512, true, {{100, 1}, {419, 9}}),  // its second run reaches 420
      find(100, 3 * 512, true, {{100, 1}, {418, 9}}),  // its copy ends before 420
      find(300, 10 * 512, false),                      // not whole already
      find(300, 10 * 512, std::nullopt),               // not judged
  };
  // Only finds judged whole are changed. One already incomplete keeps its own damage, and an
  // unjudged one stays unjudged.
  MarkUnreadableInside(files, unreadable);
  std::vector<std::pair<std::optional<bool>, std::string>> got;
  for (const FoundFile& file : files) got.emplace_back(file.complete, file.damage);
  const std::pair<std::optional<bool>, std::string> unread{false, "unreadable sectors inside"},
      whole{true, ""}, before{false, "its end was not found"}, unjudged{std::nullopt, ""};
  EXPECT_EQ(got, (decltype(got){unread, unread, whole, unread, unread, whole, before, unjudged}));
}

// A deep scan judges each find as it records it; a standard one judges none.
TEST(CompletenessTest, ADeepScanRecordsWhatIsMissing) {
  std::string badPng = test::SamplePng(3000);
  // The damage is reported at the start of the failing chunk, byte 33, not at the flipped byte
  // 100.
  badPng[100] ^= 1;  // inside its IDAT chunk, which starts at byte 33
  const std::string jpeg = test::SampleJpeg(20000);
  test::FakeVolumeSource source;
  // Plant takes a start sector, and each bad sector is given as [first, end). The 20000-byte JPEG
  // at 60 spans sectors 60 to 99, so 80 lies inside it. The 4096-byte BMP spans 120 to 127, so 125
  // lies inside it. The copy at 180 runs into the volume's end at sector 200.
  auto disk = source.AddDisk('F', 200 * 512);
  disk->Plant(0, jpeg);
  disk->Plant(50, badPng);
  disk->Plant(60, jpeg);  // a bad sector inside
  disk->badSectors.push_back({80, 81});
  disk->Plant(120, test::SampleBmp(4096));  // a bad sector in its pixels, which no walk reads
  disk->badSectors.push_back({125, 126});
  disk->Plant(180, jpeg.substr(0, 20 * 512));  // cut by the volume's end
  // The same volume is scanned twice, so the only difference between the two passes is deepCheck.
  for (const bool deep : {true, false}) {
    ScanRequest request{"F", {}};
    request.deepCheck = deep;
    for (const char* type : {"JPG", "PNG", "BMP"}) request.entries.push_back({type, type, 2000});
    FoundFileRegister found;
    QuietObserver observer;
    ScanFlags flags;
    ScanVolume({request, source, found, observer, flags});
    std::vector<std::tuple<std::uint64_t, std::optional<bool>, std::string, std::uint64_t>> got;
    for (const FoundFile& file : found.Files())
      got.emplace_back(file.startSector, file.complete, file.damage, file.length);
    using Row = decltype(got)::value_type;
    // A standard scan leaves every find unjudged, with no damage and a length of 0.
    if (!deep) {
      EXPECT_EQ(got, (decltype(got){Row{0, std::nullopt, "", 0}, Row{50, std::nullopt, "", 0},
                                    Row{60, std::nullopt, "", 0}, Row{120, std::nullopt, "", 0},
                                    Row{180, std::nullopt, "", 0}}));
      continue;
    }
    // The BMP's bad sector sits in pixels its walk never reads, so it keeps its length of 4096 and
    // is marked afterwards. The JPEG at 60 is expected with a length of 0.
    EXPECT_EQ(got, (decltype(got){
                       Row{0, true, "", jpeg.size()},
                       Row{50, false, "a chunk's checksum fails at byte 33", badPng.size()},
                       Row{60, false, "unreadable sectors inside", 0},
                       Row{120, false, "unreadable sectors inside", 4096},
                       Row{180, false, "cut at the end of the volume", 20 * 512},
                   }));
  }
}

}  // namespace
}  // namespace brindlewick
