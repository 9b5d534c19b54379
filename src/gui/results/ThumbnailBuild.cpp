#include "results/ThumbnailBuild.h"

#include <QFile>
#include <algorithm>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <span>
#include <thread>

#include "carving/FileTypes.h"
#include "extraction/AviFirstFrame.h"
#include "extraction/Extraction.h"
#include "extraction/FindReader.h"
#include "extraction/KitFormat.h"
#include "results/ShippedFiles.h"
#include "results/ThumbnailPicture.h"

using namespace brindlewick;
namespace fs = std::filesystem;

namespace {

// The first bytes read of a JPEG: its Exif block is one APP1 segment of at
// most 64 KiB, after the SOI and maybe a JFIF segment.
constexpr std::uint64_t kExifHeadBytes = 66 * 1024;

// A picture is decoded from at most its first so many bytes.
constexpr std::uint64_t kMaxPictureBytes = 256 << 20;

QByteArray AsByteArray(const QByteArray& bytes) { return bytes; }

// Without a copy: the bytes outlive the decoding.
QByteArray AsByteArray(const std::vector<std::uint8_t>& bytes) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<qsizetype>(bytes.size()));
}

// Pictures are decoded on this many threads while the build copies the next
// finds; they are handed on in order.
int DecoderCount() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
}

class Builder {
 public:
  Builder(const ThumbnailJob& job, ThumbnailSink& sink)
      : job_(job),
        sink_(sink),
        extractor_(job.volumes, job.driveLetter),
        fileType_(FindFileType(job.type)),
        pictureFormat_(KitFormatFromPath("temp." + job.type)) {}

  void Run();

 private:
  struct Pending {
    int slot;
    QString name;
    QString sharedKey;
    std::shared_future<QImage> picture;
  };

  // False when the build was stopped during the copy.
  bool MakePicture(const FoundFile& file, int slot);
  bool MakeDecodedPicture(const FoundFile& file, int slot);
  // The first frame of a video, read straight from the volume.
  bool MakeVideoPicture(const FoundFile& file, int slot, VideoContainer container);
  void AddThumbnail(const QString& path, const FoundFile& file, int slot, bool shared);
  void Queue(Pending pending);
  // A picture made already; one with a sharedKey is a stock picture.
  void QueueMade(int slot, const QString& name, const QImage& picture,
                 const QString& sharedKey = QString());
  // A picture file's bytes, decoded on a decoder thread.
  template <typename Bytes>
  void QueueDecoding(int slot, const QString& name, Bytes bytes, int format);
  // Hands on the decoded pictures in order, until fewer than keep are waiting.
  void HandOn(std::size_t keep);
  QString StockPath() const {
    return ShippedFilePath(QString::fromUtf8(fileType_->stockPicture.data(),
                                             static_cast<int>(fileType_->stockPicture.size())));
  }

  const ThumbnailJob& job_;
  ThumbnailSink& sink_;
  Extractor extractor_;
  const FileType* fileType_;
  const int pictureFormat_;  // of a decoded type's pictures
  std::map<QString, QImage> sharedPictures_;
  std::deque<Pending> pending_;
  const std::size_t decoders_ = static_cast<std::size_t>(DecoderCount());
};

void Builder::Run() {
  sink_.ListCleared();
  const std::uint64_t total = job_.files.size();
  const auto listed = static_cast<std::uint64_t>(
      std::count_if(job_.files.begin(), job_.files.end(),
                    [&](const FoundFile& f) { return f.type == job_.type; }));
  const std::string ofListed = " of " + std::to_string(listed);
  int slot = 0;
  for (std::uint64_t i = 0; i < total; ++i) {
    if (job_.stop) break;
    const FoundFile& file = job_.files[i];
    if (file.type != job_.type) continue;
    sink_.Progress(static_cast<int>(static_cast<std::uint64_t>(slot) * 100 / listed));
    sink_.Status("Making thumbnails: " + std::to_string(slot + 1) + ofListed);
    if (!MakePicture(file, slot)) break;
    ++slot;
  }
  HandOn(0);
}

void Builder::Queue(Pending pending) {
  pending_.push_back(std::move(pending));
  HandOn(decoders_);
}

void Builder::HandOn(std::size_t keep) {
  while (pending_.size() > keep) {
    const Pending next = std::move(pending_.front());
    pending_.pop_front();
    sink_.ThumbnailReady(next.slot, next.name, next.picture.get(), next.sharedKey);
  }
}

bool Builder::MakePicture(const FoundFile& file, int slot) {
  if (!fileType_) return true;
  switch (fileType_->picture) {
    case PictureSource::Decoded:
      return MakeDecodedPicture(file, slot);
    case PictureSource::FirstAviFrame:
      return MakeVideoPicture(file, slot, VideoContainer::Avi);
    case PictureSource::FirstIsoMediaFrame:
      return MakeVideoPicture(file, slot, VideoContainer::IsoMedia);
    case PictureSource::Stock:
      AddThumbnail(StockPath(), file, slot, true);
      return true;
    case PictureSource::None:
      return true;
  }
  return true;
}

bool Builder::MakeVideoPicture(const FoundFile& file, int slot, VideoContainer container) {
  // Through the build's open volume: a container is not opened once a find.
  FindReader find(extractor_.Volume(), file, &job_.stop);
  if (!find.Open()) return true;
  const fs::path frame = job_.tempFolder / "temp.BMP";
  const bool framed = SaveFirstVideoFrame(find, frame.string(), container);
  if (job_.stop) return false;
  if (framed) {
    AddThumbnail(QString::fromStdString(frame.string()), file, slot, false);
  } else {
    AddThumbnail(StockPath(), file, slot, true);
  }
  return true;
}

bool Builder::MakeDecodedPicture(const FoundFile& file, int slot) {
  if (pictureFormat_ == 0) return true;
  std::optional<QImage> exifThumbnail;
  std::vector<std::uint8_t> bytes;
  const ExtractResult result =
      extractor_
          .ReadInto(file, kMaxPictureBytes, bytes, &job_.stop,
                    fileType_->exifThumbnail && job_.exifThumbnails ? kExifHeadBytes : 0,
                    [&](std::span<const std::uint8_t> head) {
                      exifThumbnail = DecodeExifThumbnail(head);
                      return exifThumbnail.has_value();
                    })
          .result;
  if (result == ExtractResult::Stopped) return false;
  const QString name = QString::fromStdString(file.name);
  if (exifThumbnail) {
    QueueMade(slot, name, *exifThumbnail);
  } else if (result == ExtractResult::Done) {
    QueueDecoding(slot, name, std::move(bytes), pictureFormat_);
  } else if (fileType_->squareWhenUncopied) {
    QueueDecoding(slot, name, QByteArray(), pictureFormat_);
  }
  return true;
}

void Builder::AddThumbnail(const QString& path, const FoundFile& file, int slot, bool shared) {
  const int format = KitFormatFromPath(path.toStdString());
  if (format == 0) return;
  const QString name = QString::fromStdString(file.name);
  if (shared) {
    auto at = sharedPictures_.find(path);
    if (at == sharedPictures_.end()) {
      at = sharedPictures_.emplace(path, *MakeThumbnail(path, job_.scaledDecoding)).first;
    }
    QueueMade(slot, name, at->second, path);
    return;
  }
  // The temporary file is reused for the next find: take its bytes now, decode later.
  QFile picture(path);
  QueueDecoding(slot, name, picture.open(QIODevice::ReadOnly) ? picture.readAll() : QByteArray(),
                format);
}

void Builder::QueueMade(int slot, const QString& name, const QImage& picture,
                        const QString& sharedKey) {
  std::promise<QImage> ready;
  ready.set_value(picture);
  Queue({slot, name, sharedKey, ready.get_future().share()});
}

template <typename Bytes>
void Builder::QueueDecoding(int slot, const QString& name, Bytes bytes, int format) {
  const bool scaled = job_.scaledDecoding;
  Queue({slot, name, QString(),
         std::async(std::launch::async, [bytes = std::move(bytes), format, scaled] {
           return DecodeThumbnail(AsByteArray(bytes), format, scaled);
         }).share()});
}

}  // namespace

void BuildThumbnails(const ThumbnailJob& job, ThumbnailSink& sink) { Builder(job, sink).Run(); }
