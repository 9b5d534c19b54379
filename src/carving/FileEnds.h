#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "carving/FileBytes.h"

namespace brindlewick {

// Where a found file of the type ends: the offset just past its last byte, read
// from its own structure (size fields, chunks, segments, directories). Empty
// when the type has no end rule, or the structure does not lead to an end
// before the limit of the bytes.
std::optional<std::uint64_t> FindFileEnd(std::string_view type, FileBytes& bytes);

// The length of an MPEG audio frame from its 4-byte header, 0 when the header
// is not one.
std::uint32_t Mp3FrameLength(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2);

}  // namespace brindlewick
