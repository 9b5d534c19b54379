/*
 * Chooses the reader for a path by content: DetectImageFormat names the container, OpenContainer
 * maps that format to its volume class, and the two helpers below reuse the same dispatch, one to
 * measure a container and one to name an image by a single file.
 */
#include "platform/images/ImageVolumes.h"

#include "platform/images/AffVolume.h"
#include "platform/DeviceVolume.h"
#include "platform/images/EwfVolume.h"
#include "platform/images/VhdVolume.h"
#include "platform/images/VmdkVolume.h"

namespace brindlewick {

namespace {

OpenResult OpenContainer(const std::string& path, ImageFormat format) {
  switch (format) {
    case ImageFormat::EnCase:
      return EwfVolume::Open(path);
    case ImageFormat::Aff:
      return AffVolume::Open(path);
    case ImageFormat::Vmdk:
      return VmdkVolume::Open(path);
    case ImageFormat::Vhd:
    case ImageFormat::Vhdx:
      return VhdVolume::Open(path, format);
    case ImageFormat::Raw:
      break;
  }
  // Raw, and any format the switch does not list, is read as the path stands.
  return DeviceVolume::Open(path);
}

}  // namespace

OpenResult OpenImageOrDevice(const std::string& path) {
  return OpenContainer(path, DetectImageFormat(path));
}

std::optional<std::uint64_t> ContainerMediaBytes(const std::string& path, ImageFormat format) {
  OpenResult opened = OpenContainer(path, format);
  if (!opened.volume) return std::nullopt;
  return opened.volume->MediaBytes();
}

std::string ImageIdentityPath(const std::string& path) {
  if (DetectImageFormat(path) != ImageFormat::EnCase) return path;
  const std::vector<std::string> segments = EwfVolume::Segments(path);
  return segments.empty() ? path : segments.front();
}

}  // namespace brindlewick
