#include "platform/DriveDescription.h"

#include <libudev.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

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
  std::vector<std::string> parts{drive.path};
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
    if (!facts->model.empty()) parts.push_back(facts->model);
    if (facts->loopBackingFile) parts.push_back(*facts->loopBackingFile);
    const std::string label = FileSystemLabel(facts->name);
    if (!label.empty()) parts.push_back(label);
    if (!bytes && facts->bytes > 0) bytes = facts->bytes;
  } else if (found && S_ISREG(info.st_mode)) {
    parts.push_back(ImageFormatName(DetectImageFormat(drive.path)));
  }
  if (bytes) {
    parts.push_back(ShortSizeText(*bytes));
  } else {
    parts.push_back(facts ? "no medium" : "cannot be read");
  }
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : " - ") + Printable(part);
  return text;
}

}  // namespace brindlewick
