#pragma once

#include <cstdint>
#include <string>

namespace brindlewick::test {

// Small files of the real formats, well formed, of the size asked, for
// planting on fake disks. Their bodies are filled with a byte that no walk
// takes for structure, but for PNG's compressed data, which looks random.

std::uint32_t Crc32(const std::string& bytes);

std::string SampleJpeg(std::size_t size, bool exif = false);
std::string SamplePng(std::size_t length);
// A bitmap header the deep check believes, and pixels up to size.
std::string SampleBmp(std::size_t size);
// MPEG-1 layer III frames of 417 bytes, after an ID3v2 tag when tagged.
std::string SampleMp3(int frames, bool tagged = false);

}  // namespace brindlewick::test
