/*
 * Opens a path as a volume by the format DetectImageFormat reports: raw images and devices go to
 * DeviceVolume, EnCase images to EwfVolume, and other container formats to TskImageVolume.
 */
#include "platform/ImageVolumes.h"

#include "platform/DeviceVolume.h"
#include "platform/EwfVolume.h"
#include "platform/TskImageVolume.h"

namespace brindlewick {

namespace {

OpenResult OpenContainer(const std::string& path, ImageFormat format) {
  if (format == ImageFormat::EnCase) return EwfVolume::Open(path);
  return TskImageVolume::Open(path, format);
}

}  // namespace

OpenResult OpenImageOrDevice(const std::string& path) {
  const ImageFormat format = DetectImageFormat(path);
  if (format == ImageFormat::Raw) return DeviceVolume::Open(path);
  return OpenContainer(path, format);
}

// Opens the container only to read its size, so a container that cannot be opened gives empty.
std::optional<std::uint64_t> ContainerMediaBytes(const std::string& path, ImageFormat format) {
  OpenResult opened = OpenContainer(path, format);
  if (!opened.volume) return std::nullopt;
  return opened.volume->MediaBytes();
}

// Any segment file names the whole EnCase image, so each segment of one image yields the same
// path: the first of its segments.
std::string ImageIdentityPath(const std::string& path) {
  if (DetectImageFormat(path) != ImageFormat::EnCase) return path;
  const std::vector<std::string> segments = EwfVolume::Segments(path);
  return segments.empty() ? path : segments.front();
}

}  // namespace brindlewick
