#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include "platform/DriveTable.h"
#include "support/FakeSysfs.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

using test::FakeSysfs;
using test::ScratchFolder;

std::string Listing(const DriveTable& table) {
  std::string text;
  for (const Drive& d : table.Drives()) {
    text += std::string(1, d.letter) + "=" + d.path +
            (d.type == DriveType::Fixed       ? " fixed"
             : d.type == DriveType::Removable ? " removable"
                                              : " other") +
            "; ";
  }
  return text;
}

TEST(BlockDevicesTest, ListsDisksAndPartitionsWorthScanningInNaturalOrder) {
  ScratchFolder folder;
  FakeSysfs sys(folder.Path());
  sys.AddDisk("sdb", makedev(8, 16), 0, true);  // a card reader without a card
  sys.AddDisk("sda", makedev(8, 0), 1000);
  sys.AddPartition("sda", "sda10", makedev(8, 10), 100);
  sys.AddPartition("sda", "sda2", makedev(8, 2), 100);
  sys.AddDisk("nvme0n1", makedev(259, 0), 1000);
  sys.AddDisk("ram0", makedev(1, 0), 1000);
  sys.AddDisk("zram0", makedev(252, 0), 1000);
  sys.AddDisk("sr0", makedev(11, 0), 1000, true);
  sys.AddDisk("loop0", makedev(7, 0), 1000);
  sys.AddDisk("loop1", makedev(7, 1), 1000);
  sys.SetLoopBackingFile("loop1", "/home/me/card.img");
  sys.AddDisk("nbd0", makedev(43, 0), 0);  // not attached
  sys.AddDisk("fd0", makedev(2, 0), 2880, true);

  std::string names;
  for (const BlockDevice& d : ListBlockDevices(sys.Paths())) {
    names += d.name + (d.removable ? "(r)" : "") + (d.floppy ? "(f)" : "") + " ";
  }
  EXPECT_EQ(names, "fd0(r)(f) loop1 nvme0n1 sda sda2 sda10 sdb(r) ");
}

TEST(DriveTableTest, MappedDrivesComeFirstAndDevicesTakeTheFreeLettersFromC) {
  const std::vector<BlockDevice> devices = {
      {"fd0", "/dev/fd0", true, true},     {"sda", "/dev/sda", false, false},
      {"sda1", "/dev/sda1", false, false}, {"sdb", "/dev/sdb", true, false},
      {"sdc", "/dev/sdc", true, false},
  };
  const DriveTable table =
      DriveTable::Build("d=/tmp/card.img;bad;Q;E=/dev/sdc;D=/again.img;", devices);
  EXPECT_EQ(Listing(table),
            "A=/dev/fd0 removable; C=/dev/sda fixed; D=/tmp/card.img removable; "
            "E=/dev/sdc removable; F=/dev/sda1 fixed; G=/dev/sdb removable; ");
  EXPECT_EQ(table.PresentDrives(), 0b1111101u);
  EXPECT_EQ(table.TypeOf('c'), DriveType::Fixed);
  EXPECT_EQ(table.TypeOf('B'), DriveType::Other);
}

TEST(DriveTableTest, AnImageReportsItsSizeAndAMissingOneNone) {
  ScratchFolder folder;
  test::WriteAt(folder / "card.img", 5 * 512 + 99, "x");
  DriveTable table = DriveTable::Build(
      ("F=" + (folder / "card.img").string() + ";G=" + (folder / "gone.img").string()).c_str(), {});
  EXPECT_EQ(table.TotalBytes('F'), 5u * 512 + 100);
  EXPECT_EQ(table.TotalBytes('G'), std::nullopt);
  EXPECT_EQ(table.TotalBytes('H'), std::nullopt);
  EXPECT_TRUE(table.Open('F').volume);
  EXPECT_EQ(table.Open('H').error, "no drive H:");
}

TEST(DriveTableTest, AnAttachedImageTakesTheFirstFreeLetterFromC) {
  DriveTable table = DriveTable::Build("C=/a.img;E=/b.img", {});
  EXPECT_EQ(table.AttachImage("/c.img"), 'D');
  EXPECT_EQ(table.TypeOf('D'), DriveType::Removable);
  EXPECT_EQ(table.Find('D')->path, "/c.img");
  for (char letter = 'F'; letter <= 'Z'; ++letter) table.AttachImage("/more.img");
  EXPECT_EQ(table.AttachImage("/full.img"), '\0');
}

TEST(BlockDevicesTest, NaturalOrderComparesNumbersAsNumbers) {
  EXPECT_TRUE(NaturalLess("sda2", "sda10"));
  EXPECT_FALSE(NaturalLess("sda10", "sda2"));
  EXPECT_TRUE(NaturalLess("sda", "sda1"));
  EXPECT_TRUE(NaturalLess("nvme0n1p2", "nvme1n1"));
  EXPECT_FALSE(NaturalLess("sda", "sda"));
}

}  // namespace
}  // namespace brindlewick
