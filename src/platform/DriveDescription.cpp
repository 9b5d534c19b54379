#include "platform/DriveDescription.h"

#include <libudev.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/ImageFormat.h"

namespace brindlewick {

namespace {

// The label udevd found on the device's file system; empty without udevd.
std::string FileSystemLabel(const std::string& name) {
  std::string label;
  struct udev* context = udev_new();
  if (!context) return label;
  if (struct udev_device* device =
          udev_device_new_from_subsystem_sysname(context, "block", name.c_str())) {
    if (const char* value = udev_device_get_property_value(device, "ID_FS_LABEL")) label = value;
    udev_device_unref(device);
  }
  udev_unref(context);
  return label;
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
    gathered.label = Printable(FileSystemLabel(facts->name));
    if (!bytes && facts->bytes > 0) bytes = facts->bytes;
  } else if (found && S_ISREG(info.st_mode)) {
    gathered.format = ImageFormatName(DetectImageFormat(drive.path));
  }
  gathered.size = bytes ? ShortSizeText(*bytes) : facts ? "no medium" : "cannot be read";
  return gathered;
}

}  // namespace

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
