#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/SameVolume.h"
#include "support/FakeSysfs.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

namespace fs = std::filesystem;
using test::FakeSysfs;
using test::ScratchFolder;

// sda with partitions sda1 and sda2; dm-0 built on sda2; sdb alone; loop0
// backed by an image file, with partitions loop0p1 and loop0p2.
struct SameVolumeFixture : ::testing::Test {
  SameVolumeFixture() : sys(folder / "sys") {
    sys.AddDisk("sda", sda, 1000);
    sys.AddPartition("sda", "sda1", sda1, 100);
    sys.AddPartition("sda", "sda2", sda2, 100);
    sys.AddDisk("dm-0", dm0, 100);
    sys.AddSlave("dm-0", "sda2");
    sys.AddDisk("sdb", sdb, 1000);
    test::WriteFileBytes(folder / "card.img", "card");
    sys.AddDisk("loop0", loop0, 8192);
    sys.SetLoopBackingFile("loop0", (folder / "card.img").string());
    sys.AddPartition("loop0", "loop0p1", loop0p1, 2048);
    sys.AddPartition("loop0", "loop0p2", loop0p2, 2048);
  }

  static VolumeIdentity OnDevice(dev_t device) { return {true, device, 0, ""}; }

  ScratchFolder folder;
  FakeSysfs sys;
  const dev_t sda = makedev(8, 0), sda1 = makedev(8, 1), sda2 = makedev(8, 2);
  const dev_t sdb = makedev(8, 16), dm0 = makedev(253, 0), loop0 = makedev(7, 0);
  const dev_t loop0p1 = makedev(259, 1), loop0p2 = makedev(259, 2);
};

// Both sides are followed down: a folder on what the scanned volume is built
// on is on it too. Only shared bytes count: sibling partitions do not meet.
TEST_F(SameVolumeFixture, AFolderOnTheScannedDeviceOrAnythingBuiltOnItIsRefused) {
  const VolumeIdentity disk = OnDevice(sda), partition = OnDevice(sda2), other = OnDevice(sdb);
  const VolumeIdentity mapper = OnDevice(dm0), firstOfLoop = OnDevice(loop0p1);
  const struct {
    dev_t folderDevice;
    VolumeIdentity source;
    bool onIt;
  } cases[] = {
      {sda1, partition, false},     {sda2, partition, true},    {sda1, disk, true},
      {dm0, partition, true},       {dm0, disk, true},          {dm0, other, false},
      {sdb, disk, false},           {sdb, other, true},         {sda2, mapper, true},
      {sda, mapper, true},          {sda1, mapper, false},      {loop0p2, firstOfLoop, false},
      {loop0p1, firstOfLoop, true}, {loop0, firstOfLoop, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceRestsOn(c.folderDevice, c.source, sys.Paths()), c.onIt)
        << minor(c.folderDevice) << " on " << minor(c.source.device);
  }
}

TEST_F(SameVolumeFixture, AFolderInsideAMountedImageIsOnThatImage) {
  struct stat image {};
  ASSERT_EQ(::stat((folder / "card.img").c_str(), &image), 0);
  const VolumeIdentity card{false, image.st_dev, image.st_ino, ""};
  const VolumeIdentity another{false, image.st_dev, image.st_ino + 1, ""};
  for (const dev_t device : {loop0, loop0p1, loop0p2}) {
    EXPECT_TRUE(DeviceRestsOn(device, card, sys.Paths())) << minor(device);
    EXPECT_FALSE(DeviceRestsOn(device, another, sys.Paths())) << minor(device);
  }
}

TEST_F(SameVolumeFixture, AFolderBesideAnImageIsNotOnIt) {
  // The image's bytes do not change when files are written beside it.
  const VolumeCheck check = LiesOnVolume(folder / "recovered" / "new", folder / "card.img");
  EXPECT_FALSE(check.onVolume);
  EXPECT_FALSE(check.unknown) << check.reason;
}

// Folders of the scratch folder described as mounts of their own in a fake
// mount table (under the scratch folder's real mount number): the scratch
// folder is on sdb; vol is loop0's ext4, backed by card.img; ovl an overlay
// writing into vol; bt a btrfs made of sdc and sdd; part an ext4 on a
// partition of loop2, also backed by card.img; second an ext4 on loop3, backed
// by card.img as well; and a FUSE file system, a tmpfs, overlays whose upper
// folder cannot be found, and an ext4 on a device sysfs does not know.
struct MountTableFixture : SameVolumeFixture {
  MountTableFixture() {
    const auto here = LocateFolder(folder.Path());
    EXPECT_TRUE(here);
    const int id = here ? here->mountId : -1;
    const fs::path root = here ? here->real : folder.Path();
    sys.AddDisk("sdc", sdc, 1000);
    sys.AddDisk("sdd", sdd, 1000);
    sys.AddBtrfs("6f1c2b8e-0d3a-4c57-9e21-5b7d8f30a1c4", {"sdc", "sdd"});
    sys.AddDisk("loop2", loop2, 8);
    sys.SetLoopBackingFile("loop2", (root / "card.img").string());
    sys.AddPartition("loop2", "loop2p1", loop2p1, 4);
    sys.AddDisk("loop3", loop3, 8);
    sys.SetLoopBackingFile("loop3", (root / "card.img").string());
    for (const char* name : {"vol/upper", "vol/deep", "ovl", "ovl-relative", "ovl-gone", "bt",
                             "part", "second", "fuse", "memory", "unlisted", "links"}) {
      fs::create_directories(folder / name);
    }
    fs::create_directory_symlink(root / "vol" / "deep", folder / "links" / "sl");
    sys.AddMount(id, sdb, root, "ext4", "/dev/sdb");
    sys.AddMount(id, loop0, root / "vol", "ext4", "/dev/loop0");
    sys.AddMount(id, makedev(0, 41), root / "ovl", "overlay", "overlay",
                 "rw,lowerdir=/usr,upperdir=" + (root / "vol" / "upper").string() +
                     ",workdir=" + (root / "vol" / "work").string());
    sys.AddMount(id, makedev(0, 42), root / "ovl-relative", "overlay", "overlay",
                 "rw,lowerdir=/usr,upperdir=vol/upper,workdir=vol/work");
    sys.AddMount(id, makedev(0, 43), root / "ovl-gone", "overlay", "overlay",
                 "rw,lowerdir=/usr,upperdir=" + (root / "gone" / "upper").string());
    sys.AddMount(id, makedev(0, 50), root / "bt", "btrfs", "/dev/sdd", "rw,subvol=/");
    sys.AddMount(id, loop2p1, root / "part", "ext4", "/dev/loop2p1");
    sys.AddMount(id, loop3, root / "second", "ext4", "/dev/loop3");
    sys.AddMount(id, makedev(0, 60), root / "fuse", "fuse.sshfs", "me@host:", "rw,user_id=0");
    sys.AddMount(id, makedev(0, 61), root / "memory", "tmpfs", "tmpfs", "rw,size=64k");
    sys.AddMount(id, makedev(8, 99), root / "unlisted", "ext4", "/dev/sdz");
  }

  VolumeIdentity Image() const {
    struct stat image {};
    EXPECT_EQ(::stat((folder / "card.img").c_str(), &image), 0);
    return {false, image.st_dev, image.st_ino, ""};
  }

  const dev_t sdc = makedev(8, 32), sdd = makedev(8, 48);
  const dev_t loop2 = makedev(7, 2), loop2p1 = makedev(259, 0), loop3 = makedev(7, 3);
};

TEST_F(MountTableFixture, WhatLiesUnderTheFolderIsFollowedDownToTheVolume) {
  const VolumeIdentity image = Image(), loopDevice = OnDevice(loop0), disk = OnDevice(sdc);
  const VolumeIdentity home = OnDevice(sdb), other = OnDevice(sda1);
  const struct {
    std::string folder;
    VolumeIdentity source;
    bool onVolume, unknown;
    std::string reason;
  } cases[] = {
      {"out", image, false, false, ""},
      {"out", home, true, false, ""},
      {"vol/new/deeper", image, true, false, ""},
      {"links/sl/../escaped", image, true, false, ""},  // vol/escaped, not links/escaped
      {"links/missing/../sl/x", loopDevice, true, false, ""},
      {"ovl/new", image, true, false, ""},
      {"ovl/new", loopDevice, true, false, ""},
      {"ovl/new", other, false, false, ""},
      {"bt/new", disk, true, false, ""},
      {"bt/new", other, false, false, ""},
      {"part/new", image, true, false, ""},
      {"part/new", loopDevice, true, false, ""},  // loop0 and loop2 share card.img
      {"second/new", loopDevice, true, false, ""},
      {"memory/new", image, false, false, ""},
      {"fuse/new", image, false, true, "is on a fuse.sshfs file system"},
      {"ovl-relative/new", image, false, true, "vol/upper, a folder named relative"},
      {"ovl-gone/new", image, false, true, "gone/upper, which is not there"},
      {"unlisted/new", image, false, true, "block device 8:99 has no entry"},
  };
  for (const auto& c : cases) {
    const VolumeCheck check = FolderRestsOn(folder / c.folder, c.source, sys.Paths());
    EXPECT_EQ(check.onVolume, c.onVolume) << c.folder << " " << check.reason;
    EXPECT_EQ(check.unknown, c.unknown) << c.folder << " " << check.reason;
    EXPECT_NE(check.reason.find(c.reason), std::string::npos) << c.folder << " " << check.reason;
  }
}

TEST_F(MountTableFixture, AFolderWhoseMountTableCannotBeReadIsRefused) {
  SystemPaths paths = sys.Paths();
  paths.mountinfo = folder / "no-mountinfo";
  const VolumeCheck check = FolderRestsOn(folder / "out", Image(), paths);
  EXPECT_FALSE(check.onVolume);
  EXPECT_TRUE(check.unknown);
  EXPECT_EQ(check.reason,
            "cannot read " + (folder / "no-mountinfo").string() + ": No such file or directory");
}

}  // namespace
}  // namespace brindlewick
