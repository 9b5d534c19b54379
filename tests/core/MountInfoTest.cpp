/*
 * Checks ParseMountInfoLine against a table of mountinfo lines, each paired with the fields it
 * must yield or with nothing when it must be refused. It then checks Option lookups on one parsed
 * entry, ParseMountInfo over a whole stream, and the live table of the running process. Each table
 * row runs as one parameterized case, and the fields it expects are held as plain strings and
 * numbers. Those are compared one by one against the MountEntry the parser returns. ParseMountInfo
 * is expected to drop the lines it cannot parse and keep the rest in stream order.
 */
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

#include "platform/MountInfo.h"

namespace brindlewick {
namespace {

// The fields one accepted line must yield; the device is given as its major and minor numbers and
// combined with makedev when compared.
struct Parsed {
  int id, parent;
  unsigned major, minor;
  std::string root, mountPoint;
  std::vector<std::string> tags;
  std::string type, source;
  std::vector<std::string> options;
};

struct LineCase {
  const char* name;
  std::string line;
  std::optional<Parsed> parsed;  // empty: the line is refused
};

// Lets gtest name a failing row by its name instead of dumping its line, which may hold tabs,
// newlines or a NUL.
void PrintTo(const LineCase& row, std::ostream* out) { *out << row.name; }

class MountInfoLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(MountInfoLineTest, ParsesWhatTheKernelWritesAndRefusesTheRest) {
  const LineCase& row = GetParam();
  const auto entry = ParseMountInfoLine(row.line);
  // Presence is asserted first, so the field checks below run only when both sides hold an entry;
  // the line itself is printed on a mismatch.
  ASSERT_EQ(entry.has_value(), row.parsed.has_value()) << row.line;
  if (!entry) return;
  const Parsed& want = *row.parsed;
  EXPECT_EQ(entry->id, want.id);
  EXPECT_EQ(entry->parent, want.parent);
  // The parser must pack the two numbers as makedev does, so the row with minor 1048575 shows that
  // minors wider than a byte are kept whole.
  EXPECT_EQ(entry->device, makedev(want.major, want.minor));
  EXPECT_EQ(entry->root, want.root);
  // mountPoint is a std::filesystem::path; native() compares it as its exact byte string.
  EXPECT_EQ(entry->mountPoint.native(), want.mountPoint);
  EXPECT_EQ(entry->tags, want.tags);
  EXPECT_EQ(entry->type, want.type);
  EXPECT_EQ(entry->source, want.source);
  EXPECT_EQ(entry->options, want.options);
}

using namespace std::string_literals;
using Tags = std::vector<std::string>;

// Accepted rows come first and refused rows after. An escape is a backslash and three octal
// digits: \040 is a space, \011 a tab, \012 a newline, \134 a backslash, \054 a comma and \075 an
// equals sign, and an escaped comma does not split an option. A backslash not followed by three
// octal digits that fit a byte, as in \9, \400 or \04, stays as written. The separator counts only
// after the first six fields. A decoded \000 or a raw NUL refuses the line; the raw NUL needs the
// "s literal, since a plain C string would end there.
const LineCase kLines[] = {
    {"the kernel's own example",
     "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue",
     Parsed{36,
            35,
            98,
            0,
            "/mnt1",
            "/mnt2",
            {"master:1"},
            "ext3",
            "/dev/root",
            {"rw", "errors=continue"}}},
    {"no tags", "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw",
     Parsed{22, 1, 8, 1, "/", "/", {}, "ext4", "/dev/sda1", {"rw"}}},
    {"every kind of tag",
     "40 22 0:35 / /srv rw shared:5 master:2 propagate_from:3 unbindable - tmpfs tmpfs rw",
     Parsed{40,
            22,
            0,
            35,
            "/",
            "/srv",
            Tags{"shared:5", "master:2", "propagate_from:3", "unbindable"},
            "tmpfs",
            "tmpfs",
            {"rw"}}},
    {"a large device number", "23 1 259:1048575 / /data rw - xfs /dev/nvme0n1p2 rw",
     Parsed{23, 1, 259, 1048575, "/", "/data", {}, "xfs", "/dev/nvme0n1p2", {"rw"}}},
    {"a space, tab, newline and backslash in the mount point",
     R"(50 22 8:17 / /media/my\040card\011a\012b\134c rw - vfat /dev/sdb1 rw)",
     Parsed{50, 22, 8, 17, "/", "/media/my card\ta\nb\\c", {}, "vfat", "/dev/sdb1", {"rw"}}},
    {"escapes in the root, type and source",
     R"(51 22 0:50 /sub\040dir /mnt rw - fuse.my\040fs /home/me/disk\040image.img rw)",
     Parsed{
         51, 22, 0, 50, "/sub dir", "/mnt", {}, "fuse.my fs", "/home/me/disk image.img", {"rw"}}},
    {"a comma inside an option stays in it",
     R"(52 22 0:51 / /merged rw - overlay overlay rw,lowerdir=/a\054b:/c,upperdir=/u\075x)",
     Parsed{52,
            22,
            0,
            51,
            "/",
            "/merged",
            {},
            "overlay",
            "overlay",
            {"rw", "lowerdir=/a,b:/c", "upperdir=/u=x"}}},
    {"an empty source keeps the options in their place",
     "53 22 0:52 / /scratch rw - tmpfs  rw,size=64k",
     Parsed{53, 22, 0, 52, "/", "/scratch", {}, "tmpfs", "", {"rw", "size=64k"}}},
    {"no options", "54 22 0:53 / /x rw - proc proc ",
     Parsed{54, 22, 0, 53, "/", "/x", {}, "proc", "proc", {}}},
    {"a mount point named -", "55 22 8:1 / - rw - ext4 /dev/sda1 rw",
     Parsed{55, 22, 8, 1, "/", "-", {}, "ext4", "/dev/sda1", {"rw"}}},
    {"backslashes that start no escape stand for themselves",
     R"(56 22 8:1 / /a\9\400\04 rw - ext4 /dev/sda1 rw)",
     Parsed{56, 22, 8, 1, "/", R"(/a\9\400\04)", {}, "ext4", "/dev/sda1", {"rw"}}},

    {"an empty line", "", std::nullopt},
    {"no separator", "22 1 8:1 / / rw shared:1 ext4 /dev/sda1 rw", std::nullopt},
    {"the separator among the first six fields", "22 1 8:1 / - ext4 /dev/sda1 rw", std::nullopt},
    {"no source after the type", "22 1 8:1 / / rw - ext4", std::nullopt},
    {"no options field", "22 1 8:1 / / rw - ext4 /dev/sda1", std::nullopt},
    {"a field after the options", "22 1 8:1 / / rw - ext4 /dev/sda1 rw extra", std::nullopt},
    {"an empty type", "22 1 8:1 / / rw -  /dev/sda1 rw", std::nullopt},
    {"an empty mount point", "22 1 8:1 /  rw - ext4 /dev/sda1 rw", std::nullopt},
    {"an id that is not a number", "x 1 8:1 / / rw - ext4 /dev/sda1 rw", std::nullopt},
    {"a negative id", "-22 1 8:1 / / rw - ext4 /dev/sda1 rw", std::nullopt},
    {"a signed parent", "22 +1 8:1 / / rw - ext4 /dev/sda1 rw", std::nullopt},
    {"an id past int", "99999999999 1 8:1 / / rw - ext4 /dev/sda1 rw", std::nullopt},
    {"a device without a colon", "22 1 8-1 / / rw - ext4 /dev/sda1 rw", std::nullopt},
    {"a device without a minor", "22 1 8: / / rw - ext4 /dev/sda1 rw", std::nullopt},
    {"a device with more after it", "22 1 8:1x / / rw - ext4 /dev/sda1 rw", std::nullopt},
    {"a major past 32 bits", "22 1 4294967296:1 / / rw - ext4 /dev/sda1 rw", std::nullopt},
    {"a NUL in the mount point", R"(22 1 8:1 / /safe\000/x rw - ext4 /dev/sda1 rw)", std::nullopt},
    {"a NUL in an option", R"(22 1 8:1 / /m rw - overlay overlay rw,upperdir=/safe\000/x)",
     std::nullopt},
    {"a raw NUL byte", "22 1 8:1 / /a\0b rw - ext4 /dev/sda1 rw"s, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Lines, MountInfoLineTest, testing::ValuesIn(kLines));

// Option matches a key exactly: "upperdirs" is another key, and a bare key such as "upperdir" or
// "rw" with no "=" gives no value. So only "upperdir=/yes" answers, and an absent key gives
// nullopt.
TEST(MountInfoTest, OptionTakesOnlyItsOwnKey) {
  const auto entry = ParseMountInfoLine(
      "52 22 0:51 / /merged rw - overlay overlay rw,upperdirs=/no,upperdir,upperdir=/yes");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Option("upperdir"), "/yes");
  EXPECT_EQ(entry->Option("workdir"), std::nullopt);
  EXPECT_EQ(entry->Option("rw"), std::nullopt);
}

TEST(MountInfoTest, ATableKeepsItsGoodLinesInOrder) {
  // Holds a line ParseMountInfo cannot parse and an empty line, both of which must be dropped, and
  // a last line with no newline, which must still be read.
  std::istringstream table(
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "garbage\n"
      "\n"
      "23 22 0:5 / /dev rw - devtmpfs udev rw\n"
      "24 22 8:2 / /home rw - ext4 /dev/sda2 rw");  // the last line without its newline
  std::vector<std::filesystem::path> mountPoints;
  for (const MountEntry& entry : ParseMountInfo(table)) mountPoints.push_back(entry.mountPoint);
  EXPECT_EQ(mountPoints, (std::vector<std::filesystem::path>{"/", "/dev", "/home"}));
}

// The table of this very process: every line the kernel writes parses, the
// root's among them.
TEST(MountInfoTest, TheKernelsOwnTableParsesWhole) {
  // Lines are parsed one at a time, so each refused line is printed; where there is no procfs the
  // case is skipped.
  std::ifstream table("/proc/self/mountinfo");
  if (!table) GTEST_SKIP() << "no /proc/self/mountinfo";
  bool root = false;
  for (std::string line; std::getline(table, line);) {
    const auto entry = ParseMountInfoLine(line);
    EXPECT_TRUE(entry) << line;
    // The entry is tested before its mount point is read; the flag records that at least one line
    // mounts "/".
    root = root || (entry && entry->mountPoint == "/");
  }
  EXPECT_TRUE(root);
}

}  // namespace
}  // namespace brindlewick
