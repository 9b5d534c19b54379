#pragma once

#include <string>

namespace brindlewick {

// The containers a first video frame is taken from, each read by its own
// demuxer whatever the bytes claim to be.
enum class VideoContainer {
  Avi,
  IsoMedia,  // QuickTime, MP4, 3GP and the other ISO base media files
};

// Decodes the first frame of the first video stream of videoPath and writes it
// to bmpPath as a 24-bit BMP file (a 14-byte file header, then the packed
// bitmap: a 40-byte information header and bottom-up rows). Returns false,
// with no file left behind, when the file has no decodable first frame: cut
// before it, or before the index that tells where it is (an MP4's moov box
// written after its media). The input is a file found on a disk, so the work
// is bounded: a few seconds, a capped number of packets, and frames of at
// most 64 megapixels.
bool SaveFirstVideoFrame(const std::string& videoPath, const std::string& bmpPath,
                         VideoContainer container);

class FindReader;

// The same for a find read straight from its volume: only the parts the
// demuxer asks for are read (its headers and index, and the first frame), so
// a long video is not copied whole for its first frame.
bool SaveFirstVideoFrame(FindReader& find, const std::string& bmpPath, VideoContainer container);

// The same for an AVI file.
inline bool SaveFirstAviFrame(const std::string& aviPath, const std::string& bmpPath) {
  return SaveFirstVideoFrame(aviPath, bmpPath, VideoContainer::Avi);
}

}  // namespace brindlewick
