#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/images/ImageFormat.h"
#include "platform/Volume.h"

namespace brindlewick {

// Opens what a drive's path names, read-only: a block device or a raw image
// as it is, an EnCase, AFF, VMDK, VHD or VHDX image through its format's
// reader, told apart by content.
OpenResult OpenImageOrDevice(const std::string& path);

// The size of the volume an image in one of those formats holds; empty when
// it cannot be opened. Raw images and devices are not asked here.
std::optional<std::uint64_t> ContainerMediaBytes(const std::string& path, ImageFormat format);

// The file that stands for an image: the first segment of an EnCase image
// (any segment names the whole image), else path itself.
std::string ImageIdentityPath(const std::string& path);

}  // namespace brindlewick
