/*
 * Runs one thumbnail build. BuildThumbnails makes a Builder that walks the job's found files; each
 * file of the job's type is copied to a temporary file, made into a picture and handed to the sink
 * with its slot. Slots count only matching files, so they run 0, 1, 2 even with other types in
 * between. The temporary file is overwritten for each find and removed after it. Stock pictures
 * are decoded once and kept in sharedPictures_. A stop request ends the run between files or
 * during a copy.
 */
#include "results/ThumbnailBuild.h"

#include <map>
#include <system_error>

#include "carving/FileTypes.h"
#include "results/AviFirstFrame.h"
#include "results/Extraction.h"
#include "results/StockPictures.h"
#include "results/ThumbnailPicture.h"

using namespace brindlewick;
namespace fs = std::filesystem;

namespace {

class Builder {
 public:
  Builder(const ThumbnailJob& job, ThumbnailSink& sink)
      : job_(job),
        sink_(sink),
        extractor_(job.volumes, job.driveLetter),
        fileType_(FindFileType(job.type)),
        tempPath_(job.tempFolder / ("temp." + job.type)) {}

  void Run();

 private:
  // False when the build was stopped during the copy.
  bool MakePicture(const FoundFile& file, int slot);
  void AddThumbnail(const QString& path, const FoundFile& file, int slot, bool shared);
  QString StockPath() const {
    return StockPicturePath(QString::fromUtf8(fileType_->stockPicture.data(),
                                              static_cast<int>(fileType_->stockPicture.size())));
  }

  const ThumbnailJob& job_;
  ThumbnailSink& sink_;
  Extractor extractor_;
  // Null for an unknown type; MakePicture then does nothing for every file, and StockPath is never
  // reached.
  const FileType* fileType_;
  fs::path tempPath_;
  // Keyed by stock picture path, so many finds of one type decode their shared stock image only
  // once.
  std::map<QString, QImage> sharedPictures_;
};

void Builder::Run() {
  // Clearing the sink first keeps thumbnails of an earlier build out of this one.
  sink_.ListCleared();
  const std::uint64_t total = job_.files.size();
  int slot = 0;
  for (std::uint64_t i = 0; i < total; ++i) {
    if (job_.stop) return;
    // Progress counts all files, matching or not: the fifth of 20 (i = 4) reports 20 percent. The
    // division only runs inside the loop, so an empty list never divides by zero.
    sink_.Progress(static_cast<int>(i * 100 / total));
    sink_.Status("Searching sector " + std::to_string(i) + " of " + std::to_string(total));
    const FoundFile& file = job_.files[i];
    if (file.type != job_.type) continue;
    const bool stopped = !MakePicture(file, slot);
    std::error_code ignored;
    // The copy is removed after every file, stopped or not; errors are ignored, so a missing copy
    // does not end the run.
    fs::remove(tempPath_, ignored);
    if (stopped) return;
    ++slot;
  }
}

bool Builder::MakePicture(const FoundFile& file, int slot) {
  if (!fileType_) return true;
  const auto extract = [&] {
    // Truncate lets each copy replace the previous find's file; the job's stop flag can end a long
    // copy early.
    return extractor_.Extract(file, job_.maxSizeKb, tempPath_, ExistingFile::Truncate, &job_.stop)
        .result;
  };
  const QString temp = QString::fromStdString(tempPath_.string());
  switch (fileType_->picture) {
    case PictureSource::Decoded: {
      const ExtractResult result = extract();
      if (result == ExtractResult::Stopped) return false;
      // A JPEG whose copy failed still gets its (empty) square; other pictures get none.
      if (result == ExtractResult::Done || file.type == "JPG")
        AddThumbnail(temp, file, slot, false);
      return true;
    }
    case PictureSource::FirstAviFrame: {
      const ExtractResult result = extract();
      if (result == ExtractResult::Stopped) return false;
      if (result != ExtractResult::Done) return true;
      const fs::path frame = job_.tempFolder / "temp.BMP";
      // The first frame is saved as temp.BMP next to the copy. When no frame can be taken, the
      // type's stock picture stands in and is shared like any stock picture.
      if (SaveFirstAviFrame(tempPath_.string(), frame.string())) {
        AddThumbnail(QString::fromStdString(frame.string()), file, slot, false);
      } else {
        AddThumbnail(StockPath(), file, slot, true);
      }
      return true;
    }
    case PictureSource::Stock:
      AddThumbnail(StockPath(), file, slot, true);
      return true;
    case PictureSource::None:
      return true;
  }
  return true;
}

void Builder::AddThumbnail(const QString& path, const FoundFile& file, int slot, bool shared) {
  const QString name = QString::fromStdString(file.name);
  if (shared) {
    auto at = sharedPictures_.find(path);
    if (at == sharedPictures_.end()) {
      const auto picture = MakeThumbnail(path, job_.scaledDecoding);
      // Only a stock path of no picture format gives nothing. Such a path is not cached, so it is
      // tried again for each later find.
      if (!picture) return;
      at = sharedPictures_.emplace(path, *picture).first;
    }
    // Shared thumbnails pass their path to the sink; thumbnails of copied finds pass an empty
    // path, since the copy is removed after this find.
    sink_.ThumbnailReady(slot, name, at->second, path);
    return;
  }
  if (const auto picture = MakeThumbnail(path, job_.scaledDecoding)) {
    sink_.ThumbnailReady(slot, name, *picture, QString());
  }
}

}  // namespace

void BuildThumbnails(const ThumbnailJob& job, ThumbnailSink& sink) { Builder(job, sink).Run(); }
