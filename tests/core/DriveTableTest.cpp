/*
 * Checks how block devices found in a sysfs tree become a table of drive letters, and what that
 * table then reports. FakeSysfs builds the tree inside a ScratchFolder. Its Paths() go to
 * ListBlockDevices, DriveTable::Build or DriveTable::Following, and Listing turns the result into
 * one string to compare. Further tests cover attaching and detaching images, hot-plug refreshes
 * and held letters, how drives are described, named and classed by medium, read-access probes,
 * volume labels from real and hostile boot sectors, and natural ordering of device names. Tests
 * that need root, a block node in /dev or system formatting tools are skipped, or fail with a
 * note.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/BlockDeviceMonitor.h"
#include "platform/DriveDescription.h"
#include "platform/DriveTable.h"
#include "platform/images/ImageVolumes.h"
#include "platform/VolumeLabel.h"
#include "support/FakeSysfs.h"
#include "support/FakeVolume.h"
#include "support/LoopMount.h"
#include "support/TestFiles.h"

namespace brindlewick {
namespace {

using test::FakeSysfs;
using test::ScratchFolder;

// Drives are listed in the order Drives() gives them, each as "letter=path type; ", so a whole
// table compares as one string. Any type other than Fixed or Removable prints as "other".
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
  // AddDisk sizes count 512-byte sectors, as the 15 GiB disk further down shows, so the floppy's
  // 2880 is 1,474,560 bytes.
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
  // An SD card in a built-in reader says it is fixed; so does a loop device.
  sys.AddDisk("mmcblk0", makedev(179, 0), 1000);
  sys.AddPartition("mmcblk0", "mmcblk0p1", makedev(179, 1), 900);

  std::string names;
  for (const BlockDevice& d : ListBlockDevices(sys.Paths())) {
    names += d.name + (d.removable ? "(r)" : "") + (d.floppy ? "(f)" : "") + " ";
  }
  // In the expected text, nbd0, ram0, zram0, sr0 and loop0 (which has no backing file) are left
  // out. sdb stays with size 0 and its removable flag. loop1, mmcblk0 and its partition come out
  // removable although added as fixed, fd0 is marked floppy, and sda2 sorts before sda10.
  EXPECT_EQ(names, "fd0(r)(f) loop1(r) mmcblk0(r) mmcblk0p1(r) nvme0n1 sda sda2 sda10 sdb(r) ");
}

// The mapping string is read left to right. "d" is taken as D, entries without "=" ("bad", "Q")
// add nothing, and the later D=/again.img loses to the first D. /dev/sdc, mapped to E, gets no
// second letter. The floppy takes A, and the other devices fill the free letters from C in list
// order: sda C, sda1 F, sdb G.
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
  // PresentDrives sets bit n for letter 'A'+n. A is bit 0 and C to G are bits 2 to 6, which gives
  // 0b1111101 with B's bit clear.
  EXPECT_EQ(table.PresentDrives(), 0b1111101u);
  // TypeOf accepts a lower-case letter, and a letter with no drive reports Other.
  EXPECT_EQ(table.TypeOf('c'), DriveType::Fixed);
  EXPECT_EQ(table.TypeOf('B'), DriveType::Other);
}

TEST(DriveTableTest, AnImageReportsItsSizeAndAMissingOneNone) {
  ScratchFolder folder;
  // One byte written at offset 5*512+99 makes a file of 2660 bytes. TotalBytes gives that exact
  // size, not a whole number of sectors.
  test::WriteAt(folder / "card.img", 5 * 512 + 99, "x");
  DriveTable table = DriveTable::Build(
      ("F=" + (folder / "card.img").string() + ";G=" + (folder / "gone.img").string()).c_str(), {});
  EXPECT_EQ(table.TotalBytes('F'), 5u * 512 + 100);
  // A mapping to a missing file still makes drive G, but G has no size. H is not a drive at all,
  // and Open says so in its error.
  EXPECT_EQ(table.TotalBytes('G'), std::nullopt);
  EXPECT_EQ(table.TotalBytes('H'), std::nullopt);
  EXPECT_TRUE(table.Open('F').volume);
  EXPECT_EQ(table.Open('H').error, "no drive H:");
}

TEST(DriveTableTest, AnAttachedImageTakesTheFirstFreeLetterFromC) {
  ScratchFolder folder;
  // C and E are mapped, so attached images take D and then F through Z. That is exactly 21 letters
  // for images 3 to 23, leaving none for full.img; A and B are never handed out here.
  for (int i = 0; i < 24; ++i) test::WriteAt(folder / (std::to_string(i) + ".img"), 512, "x");
  const std::string a = (folder / "0.img").string(), b = (folder / "1.img").string();
  DriveTable table = DriveTable::Build(("C=" + a + ";E=" + b).c_str(), {});
  const std::string c = (folder / "2.img").string();
  // AttachImage returns the chosen letter. An attached image is removable and carries origin
  // Attached.
  EXPECT_EQ(table.AttachImage(c).letter, 'D');
  EXPECT_EQ(table.TypeOf('D'), DriveType::Removable);
  EXPECT_EQ(table.Find('D')->path, c);
  EXPECT_EQ(table.Find('D')->origin, DriveOrigin::Attached);
  for (int i = 3; i < 24; ++i) table.AttachImage((folder / (std::to_string(i) + ".img")).string());
  EXPECT_EQ(table.Find('Z')->path, (folder / "23.img").string());
  test::WriteAt(folder / "full.img", 512, "x");
  EXPECT_EQ(table.AttachImage((folder / "full.img").string()).error,
            "no drive letter is free for " + (folder / "full.img").string());
}

// Hot-plugging: the drive table reads the fake sysfs again as on a udev event.
TEST(DriveTableTest, DevicesComingAndGoingKeepTheLettersOfTheOthers) {
  ScratchFolder folder;
  FakeSysfs sys(folder / "sys");
  sys.AddDisk("sda", makedev(8, 0), 1000);
  sys.AddDisk("sdb", makedev(8, 16), 1000, true);
  sys.AddPartition("sdb", "sdb1", makedev(8, 17), 900);
  test::WriteAt(folder / "card.img", 512, "x");
  // Following reads the sysfs tree now and again on each Refresh, which returns whether the
  // listing changed.
  DriveTable table =
      DriveTable::Following(("F=" + (folder / "card.img").string()).c_str(), sys.Paths());
  // Devices take C, D and E in natural order, and the mapped image keeps F.
  EXPECT_EQ(Listing(table), "C=/dev/sda fixed; D=/dev/sdb removable; E=/dev/sdb1 removable; F=" +
                                (folder / "card.img").string() + " removable; ");
  EXPECT_FALSE(table.Refresh());  // nothing changed

  sys.AddDisk("sdc", makedev(8, 32), 1000, true);
  EXPECT_TRUE(table.Refresh());
  // F is held by the mapping, so the new sdc goes to G.
  EXPECT_EQ(table.Find('G')->path, "/dev/sdc");

  sys.Remove("sdb");  // the card with its partition pulled out
  EXPECT_TRUE(table.Refresh());
  // Removing the disk takes its partition with it, yet sdc stays on G: the letters of the
  // remaining drives are not renumbered.
  EXPECT_EQ(table.Find('D'), nullptr);
  EXPECT_EQ(table.Find('E'), nullptr);
  EXPECT_EQ(table.Find('G')->path, "/dev/sdc");

  sys.AddDisk("sdd", makedev(8, 48), 1000, true);  // takes the first free letter
  sys.AddDisk("fd0", makedev(2, 0), 2880, true);   // a floppy takes A
  // sdd takes D, the first letter freed, and fd0 takes A, as the final listing shows.
  EXPECT_TRUE(table.Refresh());
  // Build with sysfs paths but no devices lists nothing. Its Refresh reports no change although
  // the tree now holds devices.
  DriveTable fixed = DriveTable::Build(nullptr, {}, sys.Paths());  // as the tests' windows use
  EXPECT_FALSE(fixed.Refresh());
  EXPECT_TRUE(fixed.Drives().empty());
  EXPECT_EQ(Listing(table), "A=/dev/fd0 removable; C=/dev/sda fixed; D=/dev/sdd removable; F=" +
                                (folder / "card.img").string() +
                                " removable; G=/dev/sdc removable; ");
}

// Finds of a card pulled out are not read from the next card under its letter.
TEST(DriveTableTest, AHeldLetterIsNotGivenToTheNextDeviceUntilReleased) {
  ScratchFolder folder;
  FakeSysfs sys(folder / "sys");
  sys.AddDisk("sda", makedev(8, 0), 1000);
  sys.AddDisk("sdb", makedev(8, 16), 1000, true);
  DriveTable table = DriveTable::Following(nullptr, sys.Paths());
  // Holding D, given in lower case, keeps sdb listed there after it is removed, so sdc goes to E
  // rather than D.
  table.HoldLetter('d', true);
  sys.Remove("sdb");
  sys.AddDisk("sdc", makedev(8, 32), 1000, true);
  table.Refresh();
  EXPECT_EQ(Listing(table), "C=/dev/sda fixed; D=/dev/sdb removable; E=/dev/sdc removable; ");
  table.HoldLetter('D', false);
  // Releasing the hold lets the next Refresh drop D, while E stays with sdc.
  EXPECT_TRUE(table.Refresh());
  EXPECT_EQ(Listing(table), "C=/dev/sda fixed; E=/dev/sdc removable; ");
}

// Attaching an image that is already on a drive returns its letter with alreadyAttached set,
// instead of taking a new letter. The hard link shares no path with the image, so the match cannot
// rest on the name alone; a symlink and a path through "/./" match too.
TEST(DriveTableTest, TheSameImageOrDeviceTakesOneLetter) {
  ScratchFolder folder;
  const std::string image = (folder / "card.img").string();
  test::WriteAt(image, 4096, "x");
  std::filesystem::create_symlink(image, folder / "link.img");
  std::filesystem::create_hard_link(image, folder / "hard.img");
  DriveTable table = DriveTable::Build(nullptr, {});
  const AttachResult first = table.AttachImage(image);
  EXPECT_EQ(first.letter, 'C');
  EXPECT_FALSE(first.alreadyAttached);
  for (const std::string& again :
       {image, (folder / "link.img").string(), (folder / "hard.img").string(),
        folder.Path().string() + "/./card.img"}) {
    const AttachResult result = table.AttachImage(again);
    EXPECT_EQ(result.letter, 'C') << again;
    EXPECT_TRUE(result.alreadyAttached) << again;
  }
  EXPECT_EQ(table.Drives().size(), 1u);

  // A block device reached through a link of its own is the drive it is.
  std::string node;
  // The walk keeps the last block node it meets. With none, the rest of the test is skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    if (entry.is_block_file()) node = entry.path().string();
  }
  if (node.empty()) GTEST_SKIP() << "no block device node to link to";
  // The node is the table's own block device at C, and attaching a symlink to that node finds the
  // same drive.
  DriveTable devices = DriveTable::Build(nullptr, {{"disk", node, false, false}});
  std::filesystem::create_symlink(node, folder / "disk");
  const AttachResult device = devices.AttachImage((folder / "disk").string());
  EXPECT_EQ(device.letter, 'C');
  EXPECT_TRUE(device.alreadyAttached);
}

TEST(DriveTableTest, WhatCannotBeAttachedIsSaidWhy) {
  ScratchFolder folder;
  DriveTable table = DriveTable::Build(nullptr, {});
  const std::string missing = (folder / "gone.img").string();
  // A missing file gives "cannot attach" with the system's error text, a directory gives a message
  // of its own, and neither adds a drive.
  EXPECT_EQ(table.AttachImage(missing).error,
            "cannot attach " + missing + ": No such file or directory");
  EXPECT_EQ(table.AttachImage(folder.Path().string()).error,
            "cannot attach " + folder.Path().string() + ": not a disk image or block device");
  EXPECT_TRUE(table.Drives().empty());
}

TEST(DriveTableTest, AnAttachedImageDetachesUnlessItIsBeingRead) {
  ScratchFolder folder;
  test::WriteAt(folder / "card.img", 4096, "x");
  test::WriteAt(folder / "mapped.img", 4096, "x");
  DriveTable table = DriveTable::Build(("C=" + (folder / "mapped.img").string()).c_str(), {});
  ASSERT_EQ(table.AttachImage((folder / "card.img").string()).letter, 'D');

  // DetachImage returns an empty string on success and a message otherwise. A mapped drive such as
  // C and a letter without a drive are both refused as not attached images.
  EXPECT_EQ(table.DetachImage('C'), "drive C: is not an attached disk image");
  EXPECT_EQ(table.DetachImage('Q'), "drive Q: is not an attached disk image");
  {
    // While the OpenResult holds the volume, D counts as in use, so detaching is refused and the
    // drive stays listed.
    OpenResult reading = table.Open('d');
    ASSERT_TRUE(reading.volume);
    EXPECT_TRUE(table.InUse('D'));
    EXPECT_EQ(table.DetachImage('D'),
              "drive D: is being read (a search, a preview or a copy is running); stop it first");
    EXPECT_NE(table.Find('D'), nullptr);
  }
  // The volume is released at the end of the block. After that InUse is false, detaching succeeds
  // and D is free for the next attach.
  EXPECT_FALSE(table.InUse('D'));
  EXPECT_EQ(table.DetachImage('d'), "");
  EXPECT_EQ(table.Find('D'), nullptr);
  EXPECT_EQ(table.AttachImage((folder / "card.img").string()).letter, 'D');  // free again
}

// Waits up to two seconds for the monitor to tell of a change.
bool MonitorTells(BlockDeviceMonitor& monitor) {
  pollfd ready{monitor.Fd(), POLLIN, 0};
  for (int i = 0; i < 20; ++i) {
    if (::poll(&ready, 1, 100) > 0 && monitor.TakeEvents()) return true;
  }
  return false;
}

// A real device coming and going: a loop device, which the kernel announces
// as it does a card put into a reader.
TEST(BlockDeviceMonitorTest, ALoopDeviceAttachedAndDetachedIsToldAndListedThenGone) {
  if (::geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
  std::string error;
  // The monitor starts before the loop device exists, so that device's arrival is among the events
  // it takes.
  const auto monitor = BlockDeviceMonitor::Start(error);
  ASSERT_TRUE(monitor) << error;
  ScratchFolder folder;
  // One byte at offset 8 MiB minus 1 makes an 8 MiB image, which the listed loop device must
  // report as its size.
  test::WriteAt(folder / "card.img", (8 << 20) - 1, "x");
  // The table built by FromSystem lists the loop device only after the Refresh that follows the
  // event.
  DriveTable table = DriveTable::FromSystem();
  std::string path;
  {
    test::LoopDevice loop(folder / "card.img");
    if (!loop.Attached()) GTEST_SKIP() << loop.Error();
    path = loop.Path();
    EXPECT_TRUE(MonitorTells(*monitor));
    EXPECT_TRUE(table.Refresh());
    const auto listed = std::find_if(table.Drives().begin(), table.Drives().end(),
                                     [&](const Drive& d) { return d.path == path; });
    ASSERT_NE(listed, table.Drives().end());
    EXPECT_EQ(table.TotalBytes(listed->letter), 8u << 20);
  }
  // After the block ends, the monitor must report a change again, and after a refresh no drive has
  // the loop device's path.
  EXPECT_TRUE(MonitorTells(*monitor));
  table.Refresh();
  EXPECT_TRUE(std::none_of(table.Drives().begin(), table.Drives().end(),
                           [&](const Drive& d) { return d.path == path; }));
}

// Sizes are in sectors. 2*1024*1024*15 sectors are 15 GiB, shown as "15.0 GB", so the text counts
// in powers of 1024; 2048*100 sectors show as "100.0 MB" and 2048 as "1.0 MB". Devices take C to G
// in natural order: loop3, sdb, sdb1, sdc, vda.
TEST(DriveDescriptionTest, PathModelAndSizeTellDrivesApart) {
  ScratchFolder folder;
  FakeSysfs sys(folder / "sys");
  sys.AddDisk("sdb", makedev(8, 16), 2 * 1024 * 1024 * 15, true);  // 15 GiB
  sys.SetModel("sdb", "Generic", "SD Card");
  sys.AddPartition("sdb", "sdb1", makedev(8, 17), 2048 * 100);
  sys.AddDisk("sdc", makedev(8, 32), 0, true);  // a reader without a card
  sys.AddDisk("loop3", makedev(7, 3), 2048);
  sys.SetLoopBackingFile("loop3", "/home/me/card.img");
  sys.AddDisk("vda", makedev(253, 0), 2048);
  sys.SetModel("vda", "0x1af4", "");  // a virtio disk: its bus's number for the maker
  test::WriteAt(folder / "card.img", 3 * 1024 * 1024 - 1, "x");
  DriveTable table = DriveTable::Build(("M=" + (folder / "card.img").string()).c_str(),
                                       ListBlockDevices(sys.Paths()), sys.Paths());
  const auto describe = [&](char letter) {
    return DescribeDrive(*table.Find(letter), std::nullopt, sys.Paths());
  };
  // A loop device is described by its backing file, a partition by its disk's model, and a device
  // of size 0 as "no medium". vda shows only its size, because neither its maker text nor its
  // empty model appears.
  EXPECT_EQ(describe('C'), "/dev/loop3 - /home/me/card.img - 1.0 MB");
  EXPECT_EQ(describe('D'), "/dev/sdb - Generic SD Card - 15.0 GB");
  EXPECT_EQ(describe('E'), "/dev/sdb1 - Generic SD Card - 100.0 MB");
  EXPECT_EQ(describe('F'), "/dev/sdc - no medium");
  EXPECT_EQ(describe('G'), "/dev/vda - 1.0 MB");
  // The size comes from the second argument, not from the file. With none, the 3 MiB image reads
  // "cannot be read"; with 3 MiB given, it reads "3.0 MB".
  EXPECT_EQ(describe('M'), (folder / "card.img").string() + " - raw image - cannot be read");
  EXPECT_EQ(DescribeDrive(*table.Find('M'), 3u << 20, sys.Paths()),
            (folder / "card.img").string() + " - raw image - 3.0 MB");
  // In a sentence: the model, else the file's or the device's own name.
  const std::pair<char, const char*> names[] = {{'C', "card.img, 1.0 MB"},
                                                {'D', "Generic SD Card, 15.0 GB"},
                                                {'F', "sdc, no medium"},
                                                {'M', "card.img, cannot be read"}};
  for (const auto& [letter, name] : names) {
    // NameDrive uses the model when there is one, else the backing file's or the device's own
    // name, followed by the size or state.
    EXPECT_EQ(NameDrive(*table.Find(letter), std::nullopt, sys.Paths()), name) << letter;
  }
}

// As an ordinary user: root may read anything, so the check runs as nobody.
TEST(DriveTableTest, ReadingIsCheckedWithTheRightsOfTheProcessWithoutARead) {
  ScratchFolder folder;
  // The folder must let other users through for the unprivileged checks, while locked.img, at mode
  // 0, must stay unreadable to them.
  std::filesystem::permissions(folder.Path(), std::filesystem::perms(0755));
  test::WriteAt(folder / "card.img", 4095, "x");
  test::WriteAt(folder / "locked.img", 4095, "x");
  ::chmod((folder / "locked.img").c_str(), 0);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (folder / "card.sock").string();
  // sun_path must keep room for the terminating zero, which the zero-initialized address supplies
  // after the copy.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::chmod(socketPath.c_str(), 0644);
  const struct {
    std::string name;
    int error;
  } cases[] = {{"card.img", 0},
               {"locked.img", EACCES},
               {"gone.img", ENOENT},
               {"card.sock", ENXIO}};  // the mode allows it, the open refuses
  for (const auto& c : cases) {
    const std::string path = (folder / c.name).string();
    // AsUnprivilegedUser runs the check with another user's rights and returns its result: 0 when
    // the file is readable, otherwise the errno that says why.
    EXPECT_EQ(test::AsUnprivilegedUser([&] { return ReadAccessError(path); }), c.error) << c.name;
  }
  // The table asks its probe, the kernel's check unless another is set.
  DriveTable table = DriveTable::Build(("F=" + (folder / "card.img").string()).c_str(), {});
  // ReadError for a letter without a drive is ENODEV, not a probe result.
  EXPECT_EQ(table.ReadError('F'), 0);
  EXPECT_EQ(table.ReadError('G'), ENODEV);
  std::string asked;
  // The probe set here replaces the default check. It receives the drive's path, and its return
  // value becomes ReadError's, for lower-case letters too.
  table.SetReadProbe([&](const std::string& path) {
    asked = path;
    return EPERM;
  });
  EXPECT_EQ(table.ReadError('f'), EPERM);
  EXPECT_EQ(asked, (folder / "card.img").string());
  ::close(listening);
}

// What each drive holds, as its icon shows it.
TEST(DriveDescriptionTest, DrivesAreToldAsDisksCardsSticksImagesAndFloppies) {
  ScratchFolder folder;
  FakeSysfs sys(folder / "sys");
  // A sysfs device path under a USB controller, passed to AddDisk to put sdb, sdc and sdd on USB.
  const std::string usb = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
  sys.AddDisk("fd0", makedev(2, 0), 2880, true);
  sys.AddDisk("sda", makedev(8, 0), 1 << 21);
  sys.AddDisk("mmcblk0", makedev(179, 0), 1 << 21);  // an SD card in a built-in reader
  sys.AddDisk("sdb", makedev(8, 16), 1 << 21, true, usb);
  sys.SetModel("sdb", "Kingston", "DataTraveler 3.0");
  sys.AddDisk("sdc", makedev(8, 32), 1 << 21, true, usb);
  sys.SetModel("sdc", "Generic", "STORAGE DEVICE SD/MMC");
  sys.AddDisk("sdd", makedev(8, 48), 1 << 21, false, usb);
  sys.SetModel("sdd", "Generic-", "Multi-Card");      // a reader that says it is fixed
  sys.AddDisk("sde", makedev(8, 64), 1 << 21, true);  // removable, not on USB
  sys.AddDisk("loop3", makedev(7, 3), 2048);
  sys.SetLoopBackingFile("loop3", "/home/me/card.img");
  test::WriteAt(folder / "card.img", 4095, "x");
  const std::string image = (folder / "card.img").string();
  DriveTable table =
      DriveTable::Build(("M=" + image + ";N=" + (folder / "gone.img").string()).c_str(),
                        ListBlockDevices(sys.Paths()), sys.Paths());
  // Only sda, which is fixed and not on USB, is a Disk, and the Kingston stick is a UsbStick.
  // mmcblk0, both USB readers (one claiming to be fixed) and the removable sde are Cards. loop3
  // and both mapped images, the missing one included, are Images.
  const std::pair<std::string, DriveMedium> cases[] = {
      {"/dev/fd0", DriveMedium::Floppy},   {"/dev/sda", DriveMedium::Disk},
      {"/dev/mmcblk0", DriveMedium::Card}, {"/dev/sdb", DriveMedium::UsbStick},
      {"/dev/sdc", DriveMedium::Card},     {"/dev/sdd", DriveMedium::Card},
      {"/dev/sde", DriveMedium::Card},     {"/dev/loop3", DriveMedium::Image},
      {image, DriveMedium::Image},         {(folder / "gone.img").string(), DriveMedium::Image},
  };
  for (const auto& [path, medium] : cases) {
    const auto drive = std::find_if(table.Drives().begin(), table.Drives().end(),
                                    [&](const Drive& d) { return d.path == path; });
    ASSERT_NE(drive, table.Drives().end()) << path;
    EXPECT_EQ(MediumOfDrive(*drive, sys.Paths()), medium) << path;
    // A loop device and an image are removable drives alike; so is a card.
    EXPECT_EQ(drive->type, medium == DriveMedium::Disk ? DriveType::Fixed : DriveType::Removable)
        << path;
  }
}

// Cards as cameras and computers format them, by the system's own tools.
TEST(VolumeLabelTest, TheLabelOfAFatOrExfatCardIsReadFromItsImage) {
  // Each case makes a 40 MiB sparse file, puts the quoted path wherever IMG appears in the
  // command, and runs it. A command that fails is recorded as a failure naming the install script,
  // and the next case still runs. The mbr and gpt cases format only a partition at sector 2048 or
  // 4096, so the label must be found through the partition table, and "true" leaves a file of
  // zeros with no label.
  ScratchFolder folder;
  const struct {
    std::string name;
    std::string make;  // with IMG for the image, made 40 MiB and sparse first
    std::string label;
  } cases[] = {
      {"fat12", "mkfs.fat -F 12 -n CANON_DC IMG", "CANON_DC"},
      {"fat16", "mkfs.fat -F 16 -n 'EOS DIGITAL' IMG", "EOS DIGITAL"},
      {"fat32", "mkfs.fat -F 32 -s 1 -n NIKON IMG", "NIKON"},
      {"no label", "mkfs.fat -F 32 -s 1 IMG", ""},
      {"exfat", "mkfs.exfat -L SDXC_CARD IMG", "SDXC_CARD"},
      {"mbr",
       "echo 'start=2048, type=c' | sfdisk IMG && mkfs.fat -F 32 -s 1 -n PHONE --offset 2048 IMG",
       "PHONE"},
      {"gpt",
       "sgdisk -n 1:4096:0 -t 1:0700 IMG && mkfs.fat -F 32 -s 1 -n DJI_DRONE --offset 4096 IMG",
       "DJI_DRONE"},
      {"no file system", "true", ""},
  };
  for (const auto& c : cases) {
    const std::string image = (folder / (c.name + ".img")).string();
    ASSERT_EQ(test::RunCommand("truncate -s 40M " + test::Quote(image)), 0);
    std::string command = c.make;
    for (std::size_t at; (at = command.find("IMG")) != std::string::npos;)
      command.replace(at, 3, test::Quote(image));
    std::string output;
    if (test::RunCommand(command + " >/dev/null 2>&1", &output) != 0) {
      ADD_FAILURE() << c.name << ": " << command << " failed; tools/install-deps.sh installs it";
      continue;
    }
    OpenResult opened = OpenImageOrDevice(image);
    ASSERT_TRUE(opened.volume) << opened.error;
    // The label is read through the volume OpenImageOrDevice gives for the image file.
    EXPECT_EQ(ReadVolumeLabel(*opened.volume), c.label) << c.name;
  }
  // In a sentence the label names the card.
  const DriveTable table = DriveTable::Build(("F=" + (folder / "fat12.img").string()).c_str(), {});
  // Given the size, NameDrive names the card by its label, ahead of the size.
  EXPECT_EQ(NameDrive(*table.Find('F'), 40u << 20), "CANON_DC, 40.0 MB");
}

// Boot sectors whose fields lead anywhere: the label is given up, never read
// from past the volume or at a nonsense place.
TEST(VolumeLabelTest, HostileBootSectorsGiveNoLabel) {
  // Builds a 512-byte sector of zeros with id at the given offset and 0x55, 0xAA in its last two
  // bytes.
  const auto bootSector = [](std::string_view id, std::size_t at) {
    std::string sector(512, '\0');
    sector.replace(at, id.size(), id);
    sector[510] = '\x55';
    sector[511] = '\xAA';
    return sector;
  };
  // Overwrites bytes from the given offset onward and returns the changed copy, so calls can nest.
  const auto set = [](std::string sector, std::size_t at, std::initializer_list<int> bytes) {
    for (const int b : bytes) sector[at++] = static_cast<char>(b);
    return sector;
  };
  // Every exFAT and FAT32 case starts from one of these two sectors and changes the fields named
  // in its description.
  const std::string exfat = bootSector("EXFAT   ", 3);
  const std::string fat32 =
      set(bootSector("FAT32   ", 82), 11, {0x00, 0x02, 0x01, 0x20, 0x00, 0x02});
  const std::pair<std::string, std::string> cases[] = {
      {"exFAT, 256-byte sectors", set(exfat, 108, {8, 0})},
      {"exFAT, 2^40-byte clusters", set(exfat, 108, {9, 31})},
      {"exFAT, root past the end", set(set(exfat, 108, {9, 0}), 96, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"exFAT, root cluster 0", set(exfat, 108, {9, 0})},
      {"FAT32, 0-byte sectors", set(fat32, 11, {0x00, 0x00})},
      {"FAT32, 3 sectors a cluster", set(fat32, 13, {3})},
      {"FAT32, root past the end", set(fat32, 44, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"FAT32, label of control bytes",
       set(set(fat32, 66, {0x29}), 71, {0x1B, '[', '2', 'J', 0xFF, ' ', ' ', ' ', ' ', ' ', ' '})},
      {"MBR into the void",
       set(bootSector("", 0), 446 + 4, {0x0C, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"GPT without a header", set(bootSector("", 0), 446 + 4, {0xEE, 0, 0, 0, 1})},
  };
  // Only the control-byte label is read. 0x1B and 0xFF come out as '?' and the trailing spaces are
  // dropped, as the expected "?[2J?" shows.
  const std::pair<std::string, std::string> shown = {"FAT32, label of control bytes", "?[2J?"};
  for (const auto& [name, sector] : cases) {
    test::FakeVolumeSource volumes;
    // A 64-sector volume with the sector at 0, so any field that leads beyond 64*512 bytes points
    // past its end.
    volumes.AddDisk('F', 64 * 512)->Plant(0, sector);
    const OpenResult opened = volumes.Open('F');
    ASSERT_TRUE(opened.volume);
    EXPECT_EQ(ReadVolumeLabel(*opened.volume), name == shown.first ? shown.second : "") << name;
  }
}

// Digit runs compare by value, so 2 comes before 10. A name that is a prefix of another comes
// first, and a name is not less than itself.
TEST(BlockDevicesTest, NaturalOrderComparesNumbersAsNumbers) {
  EXPECT_TRUE(NaturalLess("sda2", "sda10"));
  EXPECT_FALSE(NaturalLess("sda10", "sda2"));
  EXPECT_TRUE(NaturalLess("sda", "sda1"));
  // The first numbers, 0 and 1, decide before the longer tail is looked at.
  EXPECT_TRUE(NaturalLess("nvme0n1p2", "nvme1n1"));
  EXPECT_FALSE(NaturalLess("sda", "sda"));
}

}  // namespace
}  // namespace brindlewick
