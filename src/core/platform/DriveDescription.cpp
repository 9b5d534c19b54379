#include "platform/DriveDescription.h"

#include <libudev.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/images/ImageFormat.h"
#include "platform/images/ImageVolumes.h"
#include "platform/VolumeLabel.h"

namespace brindlewick {

namespace {

// What udevd found out about a device; nothing without udevd, and nothing
// for a made-up sysfs, whose names may be the machine's own devices'.
struct UdevFacts {
  std::string label;   // the file system's label
  bool flash = false;  // a card reader's medium (udev's ID_DRIVE_FLASH_* or ID_DRIVE_MEDIA_FLASH_*)
  bool thumb = false;  // a USB stick (ID_DRIVE_THUMB)
};

UdevFacts AskUdev(const std::string& name, const SystemPaths& paths) {
  UdevFacts facts;
  if (paths.sys != SystemPaths{}.sys) return facts;
  struct udev* context = udev_new();
  if (!context) return facts;
  if (struct udev_device* device =
          udev_device_new_from_subsystem_sysname(context, "block", name.c_str())) {
    // A partition's drive flags are its disk's.
    struct udev_device* disk =
        udev_device_get_parent_with_subsystem_devtype(device, "block", "disk");
    for (struct udev_device* from : {device, disk}) {
      if (!from) continue;
      struct udev_list_entry* entry = udev_device_get_properties_list_entry(from);
      for (; entry; entry = udev_list_entry_get_next(entry)) {
        const std::string key = udev_list_entry_get_name(entry);
        const char* value = udev_list_entry_get_value(entry);
        if (!value || std::string_view(value) != "1") continue;
        facts.flash = facts.flash || key.rfind("ID_DRIVE_FLASH_", 0) == 0 ||
                      key.rfind("ID_DRIVE_MEDIA_FLASH_", 0) == 0;
        facts.thumb = facts.thumb || key == "ID_DRIVE_THUMB";
      }
    }
    if (const char* value = udev_device_get_property_value(device, "ID_FS_LABEL")) {
      facts.label = value;
    }
    udev_device_unref(device);
  }
  udev_unref(context);
  return facts;
}

// The label of the file system in an image file; empty when it has none or
// the file cannot be opened.
std::string ImageLabel(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const OpenResult opened = OpenImageOrDevice(path);
  return opened.volume ? ReadVolumeLabel(*opened.volume) : std::string();
}

// Keeps a text from sysfs, udev or a path fit for one line of a tooltip.
std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text) out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  return out;
}

// What can be told of a drive beside its path, each part empty where unknown.
struct DriveFacts {
  std::string model;        // the disk's vendor and model
  std::string backingFile;  // the file behind a loop device
  std::string label;        // the file system's label
  std::string format;       // an image file's format
  std::string size;         // its size, "no medium" or "cannot be read"
};

DriveFacts GatherFacts(const Drive& drive, std::optional<std::uint64_t> bytes,
                       const SystemPaths& paths) {
  DriveFacts gathered;
  struct stat info {};
  const bool found = ::stat(drive.path.c_str(), &info) == 0;
  // A device the machine lists is known to sysfs by its name; another path
  // by the device number it leads to.
  std::optional<BlockDeviceFacts> facts;
  if (drive.origin == DriveOrigin::Device) {
    facts = DescribeBlockDeviceNamed(std::filesystem::path(drive.path).filename().string(), paths);
  } else if (found && S_ISBLK(info.st_mode)) {
    facts = DescribeBlockDevice(info.st_rdev, paths);
  }
  if (facts) {
    gathered.model = Printable(facts->model);
    if (facts->loopBackingFile) gathered.backingFile = Printable(*facts->loopBackingFile);
    gathered.label = Printable(AskUdev(facts->name, paths).label);
    if (gathered.label.empty() && facts->loopBackingFile) {
      gathered.label = ImageLabel(*facts->loopBackingFile);
    }
    if (!bytes && facts->bytes > 0) bytes = facts->bytes;
  } else if (found && S_ISREG(info.st_mode)) {
    gathered.format = ImageFormatName(DetectImageFormat(drive.path));
    gathered.label = ImageLabel(drive.path);
  }
  gathered.size = bytes ? ShortSizeText(*bytes) : facts ? "no medium" : "cannot be read";
  return gathered;
}

}  // namespace

DriveMedium MediumOfDrive(const Drive& drive, const SystemPaths& paths) {
  // A device the machine lists is known to sysfs by its name; another path
  // is an image file, or a device by the number its node leads to.
  std::optional<BlockDeviceFacts> facts;
  struct stat info {};
  if (drive.origin == DriveOrigin::Device) {
    facts = DescribeBlockDeviceNamed(std::filesystem::path(drive.path).filename().string(), paths);
  } else if (::stat(drive.path.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) return DriveMedium::Image;
    if (S_ISBLK(info.st_mode)) facts = DescribeBlockDevice(info.st_rdev, paths);
  }
  if (drive.letter == 'A' && drive.type == DriveType::Removable) return DriveMedium::Floppy;
  if (!facts) {  // a path named by the user that leads nowhere now: an image gone, most likely
    if (drive.origin != DriveOrigin::Device) return DriveMedium::Image;
    return drive.type == DriveType::Fixed ? DriveMedium::Disk : DriveMedium::Card;
  }
  if (facts->loopBackingFile) return DriveMedium::Image;
  const UdevFacts udev = AskUdev(facts->name, paths);
  if (IsMemoryCard(*facts) || udev.flash) return DriveMedium::Card;
  if (udev.thumb || (facts->removable && facts->usb)) return DriveMedium::UsbStick;
  return facts->removable ? DriveMedium::Card : DriveMedium::Disk;
}

std::string ShortSizeText(std::uint64_t bytes) {
  char text[64];
  if (bytes >= (std::uint64_t{1} << 30)) {
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (1 << 30));
  } else if (bytes >= (std::uint64_t{1} << 20)) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
  } else {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  }
  return text;
}

std::string DescribeDrive(const Drive& drive, std::optional<std::uint64_t> bytes,
                          const SystemPaths& paths) {
  const DriveFacts facts = GatherFacts(drive, bytes, paths);
  std::string text = Printable(drive.path);
  for (const std::string* part :
       {&facts.model, &facts.backingFile, &facts.label, &facts.format, &facts.size}) {
    if (!part->empty()) text += " - " + *part;
  }
  return text;
}

std::string NameDrive(const Drive& drive, std::optional<std::uint64_t> bytes,
                      const SystemPaths& paths) {
  const DriveFacts facts = GatherFacts(drive, bytes, paths);
  if (!facts.label.empty()) return facts.label + ", " + facts.size;
  if (!facts.model.empty()) return facts.model + ", " + facts.size;
  // A path says too much for a sentence: its last part tells the file or device.
  const std::string& path = facts.backingFile.empty() ? drive.path : facts.backingFile;
  return Printable(std::filesystem::path(path).filename().string()) + ", " + facts.size;
}

}  // namespace brindlewick
