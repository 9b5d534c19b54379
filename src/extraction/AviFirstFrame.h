#pragma once

#include <string>

namespace brindlewick {

// Decodes the first frame of the first video stream of aviPath and writes it to
// bmpPath as a 24-bit BMP file (a 14-byte file header, then the packed bitmap:
// a 40-byte information header and bottom-up rows). Returns false, with no file
// left behind, when the file has no decodable first frame. The input is a file
// found on a disk, so the work is bounded: a few seconds, a capped number of
// packets, and frames of at most 64 megapixels.
bool SaveFirstAviFrame(const std::string& aviPath, const std::string& bmpPath);

}  // namespace brindlewick
