#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
// 1000 bytes: a directory whose two strips end the file, and a Make entry
// with the maker's name when there is one.
std::string SampleTiff(bool little, const std::string& make = "");
std::string SampleGif();
std::string SampleMidi();
std::string SampleRaf();
std::string SampleMrw();
// A CIFF file: a JPEG and a sub-heap in the root heap, then the root's record
// table and the offset of that table.
std::string SampleCrw();
// Twenty small frames in a movi list.
std::string SampleAvi();
// 300 KiB of samples: one chunk too large to count as checked.
std::string SampleWav();
// ftyp, a media data box with a 64-bit size, the movie box.
std::string SampleQuickTime();

// A camera JPEG of first bytes whose multi-picture index (in APP2, its TIFF
// header at byte 10) lists a second image of second bytes right behind it;
// segments (an Exif block, say) follow the index.
// The index can be spoiled at these offsets: the number of images (big-endian
// 32 bits) and the second image's offset from the TIFF header.
std::string SampleMultiPictureJpeg(std::size_t first, std::size_t second,
                                   const std::string& segments = "");
inline constexpr std::size_t kMpfTiffAt = 10;
inline constexpr std::size_t kMpfImageCountAt = kMpfTiffAt + 8 + 2 + 12 + 8;
inline constexpr std::size_t kMpfSecondOffsetAt = kMpfTiffAt + 50 + 16 + 8;
// A camera's QuickTime movie: ftyp, wide, media data of mediaBytes (sound,
// say), the movie box last with its header and track boxes filling it.
std::string SampleCameraMovie(const std::string& mediaBytes);

// A whole file of the type, as its deep test takes it, whose walk (if the
// type has one) ends at its last byte; empty for an unknown type.
std::string SampleFile(std::string_view type);

}  // namespace brindlewick::test
