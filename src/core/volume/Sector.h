#pragma once

#include <cstdint>
#include <span>

namespace brindlewick {

// The unit of every read: never asked of the device.
inline constexpr std::uint32_t kSectorSize = 512;

// The bytes of one sector. Its size is part of the type, so a read at a fixed
// offset below 512 is in bounds by construction.
using SectorView = std::span<const std::uint8_t, kSectorSize>;

}  // namespace brindlewick
