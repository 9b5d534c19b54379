#pragma once

#include <QImage>
#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "carving/FoundFileRegister.h"
#include "platform/Volume.h"

// Where a thumbnail build reports; called from the build's thread.
class ThumbnailSink {
 public:
  virtual ~ThumbnailSink() = default;
  virtual void ListCleared() = 0;
  virtual void Progress(int percent) = 0;
  virtual void Status(const std::string& text) = 0;
  // The picture of the find at position slot. Pictures with the same non-empty
  // key are the same picture (a stock picture), which the list keeps once.
  virtual void ThumbnailReady(int slot, const QString& name, const QImage& picture,
                              const QString& sharedKey) = 0;
};

struct ThumbnailJob {
  const std::vector<brindlewick::FoundFile>& files;  // every find of the scan, in order
  std::string type;                                  // the type to list
  brindlewick::VolumeSource& volumes;
  std::string driveLetter;
  std::filesystem::path tempFolder;
  const std::atomic<bool>& stop;
  bool scaledDecoding = true;
  bool exifThumbnails = true;  // a camera JPEG's own thumbnail, when it has one
};

// Makes the thumbnails of the job's type, in discovery order. Every find of
// the type takes the next position whether or not it gets a picture. Pictures
// are read into memory and decoded there; of a JPEG only the first bytes are
// read when its Exif block holds a thumbnail. A video's first frame is taken
// from the parts of it the demuxer asks for, read straight from the volume,
// and saved as "temp.BMP" in the temporary folder. Returns when done, or when
// the stop flag is seen.
void BuildThumbnails(const ThumbnailJob& job, ThumbnailSink& sink);
