#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/SameVolume.h"
#include "support/FakeSysfs.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

using test::FakeSysfs;
using test::ScratchFolder;

// sda with partitions sda1 and sda2; dm-0 built on sda2; sdb alone; loop0
// backed by an image file.
struct SameVolumeFixture : ::testing::Test {
  SameVolumeFixture() : sys(folder / "sys") {
    sys.AddDisk("sda", sda, 1000);
    sys.AddPartition("sda", "sda1", sda1, 100);
    sys.AddPartition("sda", "sda2", sda2, 100);
    sys.AddDisk("dm-0", dm0, 100);
    sys.AddSlave("dm-0", "sda2");
    sys.AddDisk("sdb", sdb, 1000);
    test::WriteFileBytes(folder / "card.img", "card");
    sys.AddDisk("loop0", loop0, 8);
    sys.SetLoopBackingFile("loop0", (folder / "card.img").string());
  }

  ScratchFolder folder;
  FakeSysfs sys;
  const dev_t sda = makedev(8, 0), sda1 = makedev(8, 1), sda2 = makedev(8, 2);
  const dev_t sdb = makedev(8, 16), dm0 = makedev(253, 0), loop0 = makedev(7, 0);
};

TEST_F(SameVolumeFixture, AFolderOnTheScannedDeviceOrAnythingBuiltOnItIsRefused) {
  const VolumeIdentity disk{true, sda, 0}, partition{true, sda2, 0}, other{true, sdb, 0};
  const struct {
    dev_t folderDevice;
    VolumeIdentity source;
    bool onIt;
  } cases[] = {
      {sda1, partition, false}, {sda2, partition, true}, {sda1, disk, true}, {dm0, partition, true},
      {dm0, disk, true},        {dm0, other, false},     {sdb, disk, false}, {sdb, other, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceRestsOn(c.folderDevice, c.source, sys.Paths()), c.onIt)
        << minor(c.folderDevice) << " on " << minor(c.source.device);
  }
}

TEST_F(SameVolumeFixture, AFolderInsideAMountedImageIsOnThatImage) {
  struct stat image {};
  ASSERT_EQ(::stat((folder / "card.img").c_str(), &image), 0);
  EXPECT_TRUE(DeviceRestsOn(loop0, {false, image.st_dev, image.st_ino}, sys.Paths()));
  EXPECT_FALSE(DeviceRestsOn(loop0, {false, image.st_dev, image.st_ino + 1}, sys.Paths()));
}

TEST_F(SameVolumeFixture, AFolderBesideAnImageIsNotOnIt) {
  // The image's bytes do not change when files are written beside it.
  EXPECT_FALSE(LiesOnVolume(folder / "recovered" / "new", folder / "card.img"));
}

}  // namespace
}  // namespace brindlewick
