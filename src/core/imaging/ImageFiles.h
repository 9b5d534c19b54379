#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/RescueMap.h"
#include "platform/FileDescriptor.h"
#include "platform/OutputFolder.h"
#include "platform/Volume.h"

namespace brindlewick {

// The map a copy keeps beside its image when none is named: "card.img.map".
std::filesystem::path DefaultMapPath(const std::filesystem::path& image);

// The words both front ends refuse an image or map file with when it would lie
// on the drive it is copied from, or what lies under it cannot be told; empty
// when it may be written. Judged by the folder it is in, which is not made.
std::string ImageRefusal(VolumeSource& volumes, char letter, const std::filesystem::path& file);

// The image and map files of a copy, opened in folders judged against the
// drive copied. A copy is begun anew when neither file is there, carried on
// when both are; an image without its map is never written over.
class ImageFiles {
 public:
  struct Opened;
  // Opens or creates both for a drive of size bytes. On failure, refusal
  // holds the words of a refusal (a file on the drive, an image there
  // already), or error what failed, with the path and the reason.
  static Opened Open(VolumeSource& volumes, char letter, const std::filesystem::path& image,
                     const std::filesystem::path& map, std::uint64_t size);

  int Image() const { return image_.Get(); }
  const std::filesystem::path& ImagePath() const { return imagePath_; }
  const std::filesystem::path& MapPath() const { return mapPath_; }
  // Replaces the map file whole with text: a copy stopped at any moment
  // leaves the old map or the new one. Empty when done, else why not.
  std::string SaveMap(const std::string& text);

 private:
  ImageFiles(OutputFolder mapFolder, FileDescriptor image, std::filesystem::path imagePath,
             std::filesystem::path mapPath)
      : mapFolder_(std::move(mapFolder)),
        image_(std::move(image)),
        imagePath_(std::move(imagePath)),
        mapPath_(std::move(mapPath)) {}

  OutputFolder mapFolder_;
  FileDescriptor image_;
  std::filesystem::path imagePath_, mapPath_;
};

struct ImageFiles::Opened {
  std::optional<ImageFiles> files;
  std::optional<RescueMap> map;  // read back when carried on, else all untried
  bool carriedOn = false;
  std::string refusal;
  std::string error;
};

}  // namespace brindlewick
