#pragma once

#include <string>

#include "platform/images/ImageFormat.h"
#include "platform/Volume.h"

namespace brindlewick {

// The outermost line of an image library's account of a failure (libewf,
// libvhdi and libvmdk stack one line per call), without its full stop;
// "unknown error" when there is none.
std::string LastLineOf(std::string account);

// The refusal of an image that cannot be opened: "cannot open PATH: the VHD
// image is damaged or not one (WHY)".
OpenResult RefuseDamagedImage(const std::string& path, ImageFormat format, const std::string& why);

}  // namespace brindlewick
