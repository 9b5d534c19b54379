#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brindlewick {

// A picture of a camera raw file: its embedded preview where it has one (most
// often a JPEG), else a quick half-size development of the raw data.
struct RawPicture {
  enum class Kind { None, Jpeg, Rgb } kind = Kind::None;
  std::vector<std::uint8_t> bytes;  // the JPEG file, or rows of 8-bit RGB
  int width = 0, height = 0;        // of the RGB rows
  std::string error;                // why there is no picture
};

RawPicture LoadRawPicture(const std::string& path);

}  // namespace brindlewick
