#pragma once

#include <string>

namespace brindlewick {

// The container a disk image is stored in. Raw images are the volume's bytes
// as they are; the others hold them in a format of their own.
enum class ImageFormat { Raw, EnCase, Aff, Vmdk, Vhd, Vhdx };

// Tells an image file's container by its content, not its name (a card image
// is often renamed): the EnCase (E01), AFF, VMDK, VHDX signatures at its start,
// a VHD footer at its end (a fixed VHD) or its start (a dynamic one's copy).
// Anything else, and anything that cannot be read, is raw.
ImageFormat DetectImageFormat(const std::string& path);

// True when path names a file (a disk image of any format), not a device.
bool IsImageFile(const std::string& path);

// "EnCase image (E01)", "VHD image", ...
const char* ImageFormatName(ImageFormat format);

}  // namespace brindlewick
