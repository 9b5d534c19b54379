// The check on real volumes: ext4, btrfs and overlay file systems on loop
// devices attached to image files, reached as a user could reach them. Needs
// root; every loop device and mount is undone when a test ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "extraction/RecoveryFolder.h"
#include "imaging/DriveImager.h"
#include "imaging/ImageFiles.h"
#include "platform/DriveTable.h"
#include "platform/SameVolume.h"
#include "support/LoopMount.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using test::LoopDevice;
using test::Mount;
using test::Quote;
using test::RunCommand;
using test::ScratchFolder;

// Makes an image of the given size with a file system made by the command
// (given the image's quoted path); ADD_FAILURE when it cannot.
bool MakeImage(const fs::path& image, const std::string& size, const std::string& make) {
  std::string output;
  const int code = RunCommand("truncate -s " + size + " " + Quote(image.string()) + " && " + make +
                                  " " + Quote(image.string()),
                              &output);
  EXPECT_EQ(code, 0) << output;
  return code == 0;
}

// A card image of 16 MiB with an ext4 on it, attached and mounted on vol.
class MountedVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to attach loop devices and mount them";
    ASSERT_TRUE(MakeImage(image, "16M", "mkfs.ext4 -q -F"));
    loop.emplace(image);
    if (!loop->Attached()) GTEST_SKIP() << "no loop device here: " << loop->Error();
    volume.emplace(loop->Path(), folder / "vol", "ext4");
    if (!volume->Mounted()) GTEST_SKIP() << "ext4 does not mount here: " << volume->Error();
  }

  ScratchFolder folder;
  const fs::path image = folder / "card.img";
  std::optional<LoopDevice> loop;
  std::optional<Mount> volume;
};

TEST_F(MountedVolume, ALinkFollowedByDotDotLeadsIntoTheVolume) {
  fs::create_directories(folder / "vol" / "deep");
  fs::create_directories(folder / "links");
  fs::create_directory_symlink(folder / "vol" / "deep", folder / "links" / "sl");
  // The kernel follows sl before the "..": this is the volume's "escaped".
  const fs::path escaped = folder / "links" / "sl" / ".." / "escaped";
  for (const std::string& source : {image.string(), loop->Path()}) {
    EXPECT_TRUE(LiesOnVolume(escaped, source).onVolume) << source;
    const VolumeCheck beside = LiesOnVolume(folder / "out", source);
    EXPECT_FALSE(beside.onVolume || beside.unknown) << source << ": " << beside.reason;
  }

  std::string output;
  EXPECT_EQ(RunCommand(std::string(CARVE_BINARY) + " --recover " + Quote(escaped.string()) + " " +
                           loop->Path(),
                       &output),
            2);
  // The words the wizard shows.
  EXPECT_NE(output.find("--recover: " + FolderRefusal(escaped, {true, false, ""})),
            std::string::npos)
      << output;
  EXPECT_FALSE(fs::exists(folder / "vol" / "escaped"));
}

// A copy of the volume is never written onto it: neither its image nor its
// map, in the core and in the command line, and nothing is made there.
TEST_F(MountedVolume, AnImageOfTheVolumeIsRefusedOnIt) {
  struct Case {
    fs::path image, map;
    fs::path onVolume;  // the one refused
  };
  const Case cases[] = {
      {folder / "vol" / "copy.img", {}, folder / "vol" / "copy.img"},
      {folder / "copy.img", folder / "vol" / "copy.map", folder / "vol" / "copy.map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onVolume);
    DriveTable drives = DriveTable::ForPath('F', loop->Path());
    const std::atomic<bool> stop{false};
    const ImagingReport report = CopyDriveToImage({drives, 'F', c.image, c.map, stop, nullptr, {}});
    EXPECT_EQ(report.end, ImagingEnd::Refused);
    EXPECT_EQ(report.refusal, c.onVolume.string() +
                                  " would be on the drive it is a copy of. Writing there could "
                                  "overwrite the very files you want back. Please choose a place "
                                  "on another drive.");
    EXPECT_EQ(ImageRefusal(drives, 'F', c.onVolume), report.refusal);

    std::string output;
    const std::string map = c.map.empty() ? "" : " --map " + Quote(c.map.string());
    EXPECT_EQ(RunCommand(std::string(CARVE_BINARY) + " --image-to " + Quote(c.image.string()) +
                             map + " " + loop->Path(),
                         &output),
              2);
    EXPECT_NE(output.find("--image-to: " + report.refusal), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(c.image));
    EXPECT_FALSE(fs::exists(c.image.string() + ".map"));
    EXPECT_TRUE(c.map.empty() || !fs::exists(c.map));
  }
}

TEST_F(MountedVolume, ASecondLoopDeviceOnTheImageIsTheSameVolume) {
  const LoopDevice second(image);
  if (!second.Attached()) GTEST_SKIP() << "no second loop device here: " << second.Error();
  EXPECT_TRUE(LiesOnVolume(folder / "vol" / "out", second.Path()).onVolume);
}

// Mounted from no source at all, the overlay's line in the mount table holds
// an empty field, and its options must still be read as its options.
TEST_F(MountedVolume, AnOverlayWritingIntoTheVolumeIsOnIt) {
  for (const char* name : {"vol/upper", "vol/work", "lower"}) fs::create_directories(folder / name);
  for (const std::string source : {"overlay", ""}) {
    SCOPED_TRACE("mounted from \"" + source + "\"");
    const Mount overlay(source, folder / "merged", "overlay",
                        "lowerdir=" + (folder / "lower").string() +
                            ",upperdir=" + (folder / "vol" / "upper").string() +
                            ",workdir=" + (folder / "vol" / "work").string());
    if (!overlay.Mounted()) GTEST_SKIP() << "overlay does not mount here: " << overlay.Error();
    EXPECT_TRUE(LiesOnVolume(folder / "merged" / "out", image).onVolume);
    EXPECT_TRUE(LiesOnVolume(folder / "merged" / "out", loop->Path()).onVolume);
  }
}

TEST_F(MountedVolume, AnOverlayThatCannotSayWhereItWritesIsRefusedWithTheReason) {
  // Paths given relative to this process's folder: mountinfo shows them as given.
  for (const char* name : {"vol/upper", "vol/work", "lower"}) fs::create_directories(folder / name);
  const auto relative = [](const fs::path& path) {
    return fs::relative(path, fs::current_path()).string();
  };
  const std::string upper = relative(folder / "vol" / "upper");
  const Mount overlay("overlay", folder / "merged", "overlay",
                      "lowerdir=" + relative(folder / "lower") + ",upperdir=" + upper +
                          ",workdir=" + relative(folder / "vol" / "work"));
  if (!overlay.Mounted()) GTEST_SKIP() << "overlay does not mount here: " << overlay.Error();
  const fs::path out = folder / "merged" / "out";
  const std::string reason = "the overlay at " + (folder / "merged").string() + " writes into " +
                             upper + ", a folder named relative to where it was mounted";
  const VolumeCheck check = LiesOnVolume(out, image);
  EXPECT_FALSE(check.onVolume);
  EXPECT_TRUE(check.unknown);
  EXPECT_EQ(check.reason, reason);

  std::string output;
  EXPECT_EQ(RunCommand(std::string(CARVE_BINARY) + " --recover " + Quote(out.string()) + " " +
                           loop->Path(),
                       &output),
            2);
  EXPECT_NE(output.find("--recover: " + FolderRefusal(out, {false, true, reason})),
            std::string::npos)
      << output;
}

TEST(SameVolumeMountTest, APartitionOfTheImageMountedFromItsLoopDeviceIsOnTheImage) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to attach loop devices and mount them";
  ScratchFolder folder;
  const fs::path image = folder / "disk.img";
  if (!MakeImage(image, "24M", "echo 'start=2048, type=83' | sfdisk -q")) return;
  const LoopDevice loop(image, true);
  if (!loop.Attached()) GTEST_SKIP() << "no loop device here: " << loop.Error();
  if (!loop.Error().empty()) GTEST_SKIP() << "no partitions of loop devices here: " << loop.Error();
  std::string output;
  ASSERT_EQ(RunCommand("mkfs.ext4 -q -F " + loop.Partition(1), &output), 0) << output;
  const Mount partition(loop.Partition(1), folder / "part", "ext4");
  if (!partition.Mounted()) GTEST_SKIP() << "ext4 does not mount here: " << partition.Error();
  EXPECT_TRUE(LiesOnVolume(folder / "part" / "out", image).onVolume);
  EXPECT_TRUE(LiesOnVolume(folder / "part" / "out", loop.Path()).onVolume);
}

TEST(SameVolumeMountTest, ABtrfsOnTheImageIsOnItInEverySubvolume) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to attach loop devices and mount them";
  if (RunCommand("command -v mkfs.btrfs") != 0) GTEST_SKIP() << "mkfs.btrfs is not installed";
  ScratchFolder folder;
  const fs::path image = folder / "card.img";
  if (!MakeImage(image, "128M", "mkfs.btrfs -q -f")) return;
  const LoopDevice loop(image);
  if (!loop.Attached()) GTEST_SKIP() << "no loop device here: " << loop.Error();
  const Mount btrfs(loop.Path(), folder / "bt", "btrfs");
  if (!btrfs.Mounted()) GTEST_SKIP() << "btrfs does not mount here: " << btrfs.Error();
  std::string output;
  ASSERT_EQ(
      RunCommand("btrfs -q subvolume create " + Quote((folder / "bt" / "sub").string()), &output),
      0)
      << output;
  for (const char* inside : {"out", "sub/out"}) {
    EXPECT_TRUE(LiesOnVolume(folder / "bt" / inside, image).onVolume) << inside;
    EXPECT_TRUE(LiesOnVolume(folder / "bt" / inside, loop.Path()).onVolume) << inside;
  }
}

// A volume scanned through a stack of loop devices: a file system mounted
// from any layer below, or from another loop device over the same file, is
// the same volume; a folder beside the file is not.
TEST(SameVolumeMountTest, AStackOfLoopDevicesIsFollowedDownToItsFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to attach loop devices and mount them";
  ScratchFolder folder;
  const fs::path image = folder / "card.img";
  if (!MakeImage(image, "16M", "mkfs.ext4 -q -F")) return;
  const LoopDevice bottom(image);
  if (!bottom.Attached()) GTEST_SKIP() << "no loop device here: " << bottom.Error();
  const LoopDevice middle(bottom.Path()), top(middle.Path()), second(image);
  for (const LoopDevice* loop : {&middle, &top, &second}) {
    if (!loop->Attached()) GTEST_SKIP() << "no more loop devices here: " << loop->Error();
  }
  for (const LoopDevice* mounted : {&bottom, &second}) {
    const Mount volume(mounted->Path(), folder / "vol", "ext4");
    if (!volume.Mounted()) GTEST_SKIP() << "ext4 does not mount here: " << volume.Error();
    for (const std::string& source : {top.Path(), middle.Path(), image.string()}) {
      EXPECT_TRUE(LiesOnVolume(folder / "vol" / "out", source).onVolume)
          << "the ext4 of " << mounted->Path() << ", " << source << " scanned";
    }
  }
  const VolumeCheck beside = LiesOnVolume(folder / "out", top.Path());
  EXPECT_FALSE(beside.onVolume || beside.unknown) << beside.reason;
}

// Two partitions of one image hold different bytes: a folder on one may take
// what is found on the other, whichever loop device shows them. The whole
// image, or its whole loop device, holds both.
TEST(SameVolumeMountTest, SiblingPartitionsOfAnImageAreApart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to attach loop devices and mount them";
  ScratchFolder folder;
  const fs::path image = folder / "disk.img";
  if (!MakeImage(image, "40M", "printf 'start=2048, size=32768\\nstart=36864\\n' | sfdisk -q")) {
    return;
  }
  const LoopDevice loop(image, true), second(image, true);
  for (const LoopDevice* device : {&loop, &second}) {
    if (!device->Attached()) GTEST_SKIP() << "no loop device here: " << device->Error();
    if (!device->Error().empty()) GTEST_SKIP() << "no partitions here: " << device->Error();
  }
  std::string output;
  ASSERT_EQ(RunCommand("mkfs.ext4 -q -F " + loop.Partition(2), &output), 0) << output;
  const Mount partition(loop.Partition(2), folder / "part", "ext4");
  if (!partition.Mounted()) GTEST_SKIP() << "ext4 does not mount here: " << partition.Error();
  const struct {
    std::string source;
    bool onVolume;
  } cases[] = {
      {loop.Partition(1), false},  {second.Partition(1), false}, {loop.Partition(2), true},
      {second.Partition(2), true}, {loop.Path(), true},          {image.string(), true},
  };
  for (const auto& c : cases) {
    const VolumeCheck check = LiesOnVolume(folder / "part" / "out", c.source);
    EXPECT_EQ(check.onVolume, c.onVolume) << c.source << ": " << check.reason;
    EXPECT_FALSE(check.unknown) << c.source << ": " << check.reason;
  }
}

}  // namespace
}  // namespace brindlewick
