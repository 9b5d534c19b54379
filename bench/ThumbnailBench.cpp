// Thumbnails per second for found camera photos of 3 to 12 megapixels on a
// card image: from their Exif thumbnails, and decoded with and without scaled
// decoding; the bytes read from the card for each; and how long the window's
// event loop waits at most while a build runs. Runs offscreen. A photo is the
// Exif block of a real camera (with its thumbnail, from the goexif samples of
// tools/install-deps.sh) followed by a picture made here; GRID.png, when given,
// gets the first thumbnails made, to look at.
//
//   thumbnail-bench FOLDER [COUNT [GRID.png]]

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>

#include "platform/DriveTable.h"
#include "platform/OutputFile.h"
#include "results/CThumbnailList.h"
#include "results/ThumbnailBuild.h"

using namespace brindlewick;

namespace {

struct CountingSink final : ThumbnailSink {
  void ListCleared() override {}
  void Progress(int) override {}
  void Status(const std::string&) override {}
  void ThumbnailReady(int, const QString&, const QImage& picture, const QString&) override {
    if (++made <= 48) firstPictures.push_back(picture);
  }
  int made = 0;
  std::vector<QImage> firstPictures;
};

const char kCameraHeads[] = "/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif/samples";

// The start of each sample up to the end of its Exif segment (APP1 "Exif").
std::vector<QByteArray> LoadCameraHeads() {
  std::vector<QByteArray> heads;
  const QDir folder(kCameraHeads);
  // The samples named by their date are the cameras' own; the others were made by tools.
  for (const QString& name : folder.entryList({"[0-9]*.jpg"}, QDir::Files, QDir::Name)) {
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = file.readAll();
    for (qsizetype at = 2; at + 10 <= bytes.size() && uchar(bytes[at]) == 0xFF;) {
      const int length = uchar(bytes[at + 2]) << 8 | uchar(bytes[at + 3]);
      const qsizetype end = at + 2 + length;
      if (end > bytes.size()) break;
      if (uchar(bytes[at + 1]) == 0xE1 && bytes.mid(at + 4, 6) == QByteArray("Exif\0\0", 6)) {
        heads.push_back(bytes.left(end));
        break;
      }
      at = end;
    }
  }
  return heads;
}

void SaveGrid(const std::vector<QImage>& pictures, const QString& path) {
  constexpr int kColumns = 8;
  const int rows = (static_cast<int>(pictures.size()) + kColumns - 1) / kColumns;
  QImage grid(kColumns * 104, std::max(rows, 1) * 104, QImage::Format_RGB32);
  grid.fill(QColor(60, 60, 60));
  QPainter painter(&grid);
  for (std::size_t i = 0; i < pictures.size(); ++i)
    painter.drawImage(static_cast<int>(i % kColumns) * 104 + 2,
                      static_cast<int>(i / kColumns) * 104 + 2, pictures[i]);
  painter.end();
  grid.save(path);
}

// A photo-like picture: smooth light with fine grain, so that it compresses
// like a real photograph.
QByteArray MakePhoto(int width, int height, unsigned seed) {
  QImage image(width, height, QImage::Format_RGB32);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int grain = static_cast<int>(random() % 24);
      line[x] = qRgb((x * 200 / width + grain) & 255, (y * 180 / height + grain) & 255,
                     (120 + (x ^ y) % 64 + grain) & 255);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 90);
  return bytes;
}

// Bytes the process has read through read calls so far (page cache or not).
double BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  double value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

struct Rate {
  double perSecond = 0;
  double kibReadEach = 0;
};

Rate Measure(const ThumbnailJob& job, int count, const QString& grid = {}) {
  CountingSink sink;
  const double readBefore = BytesRead();
  QElapsedTimer timer;
  timer.start();
  BuildThumbnails(job, sink);
  const double seconds = timer.nsecsElapsed() / 1e9;
  std::fprintf(stderr, "  %d thumbnails in %.2f s\n", sink.made, seconds);
  if (!grid.isEmpty()) SaveGrid(sink.firstPictures, grid);
  if (sink.made != count) return {};
  return {count / seconds, (BytesRead() - readBefore) / 1024 / count};
}

// Kilobytes copied out of a find whose end is not told.
constexpr std::int64_t kMaxSizeKb = 8000;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: thumbnail-bench FOLDER [COUNT [GRID.png]]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const std::string folder = argv[1];
  const int count = argc > 2 ? std::atoi(argv[2]) : 500;
  const QString grid = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
  const std::vector<QByteArray> heads = LoadCameraHeads();
  if (heads.empty()) {
    std::fprintf(stderr, "no camera Exif samples in %s (tools/install-deps.sh installs them)\n",
                 kCameraHeads);
    return 1;
  }

  const QSize sizes[] = {{2048, 1536}, {2592, 1944}, {3264, 2448}, {4000, 3000}};
  std::vector<QByteArray> photos;
  for (unsigned i = 0; i < 8; ++i)
    photos.push_back(MakePhoto(sizes[i % 4].width(), sizes[i % 4].height(), i));

  // The card: the photos one after another, each from a sector start.
  const std::string image = folder + "/photos.img";
  std::vector<FoundFile> files;
  {
    OutputFile card = OutputFile::Create(image, ExistingFile::Truncate);
    std::uint64_t sector = 0;
    std::size_t largest = 0;
    for (int i = 0; i < count; ++i) {
      const QByteArray photo = heads[i % heads.size()] + photos[i % photos.size()].mid(2);
      largest = std::max<std::size_t>(largest, photo.size());
      std::vector<std::uint8_t> bytes(photo.begin(), photo.end());
      bytes.resize((bytes.size() + 511) / 512 * 512, 0);
      if (!card.Write(bytes)) {
        std::fprintf(stderr, "%s\n", card.Error().c_str());
        return 1;
      }
      files.push_back({"FoundFileJPG" + std::to_string(i + 1) + ".JPG", "JPG", sector});
      files.back().copyLength = CopyLength(files.back(), kMaxSizeKb, std::nullopt);
      sector += bytes.size() / 512;
    }
    if (!card.Commit()) return 1;
    std::fprintf(stderr,
                 "%d photos of 3 to 12 megapixels with the Exif blocks of %zu cameras, %llu MiB, "
                 "largest %zu KB\n",
                 count, heads.size(), static_cast<unsigned long long>(sector / 2048),
                 largest / 1024);
  }
  DriveTable drives = DriveTable::ForPath('F', image);
  std::atomic<bool> stop{false};
  ThumbnailJob job{files, "JPG", drives, "F", folder, stop, true};
  const Rate exif = Measure(job, count, grid);
  std::vector<FoundFile> some(files.begin(), files.begin() + std::min(count, 40));
  ThumbnailJob decoded{some, "JPG", drives, "F", folder, stop, true, false};
  const Rate scaled = Measure(decoded, static_cast<int>(some.size()));
  ThumbnailJob full{some, "JPG", drives, "F", folder, stop, false, false};
  const Rate unscaled = Measure(full, static_cast<int>(some.size()));

  // The same build in the list widget, with a timer that notes the longest wait
  // of the event loop.
  CThumbnailList list;
  list.resize(600, 400);
  list.show();
  QElapsedTimer sinceTick;
  qint64 longestWait = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longestWait = std::max(longestWait, sinceTick.elapsed());
    sinceTick.restart();
  });
  QEventLoop loop;
  QObject::connect(&list, &CThumbnailList::buildEnded, &loop, &QEventLoop::quit);
  sinceTick.start();
  tick.start(10);
  list.StartBuild(job);
  loop.exec();

  std::printf("thumbnails per second, Exif thumbnails:  %.1f (%.0f KiB read each)\n",
              exif.perSecond, exif.kibReadEach);
  std::printf("thumbnails per second, scaled decoding: %.1f (%.0f KiB read each)\n",
              scaled.perSecond, scaled.kibReadEach);
  std::printf("thumbnails per second, full decoding:   %.1f\n", unscaled.perSecond);
  std::printf("Exif / scaled: %.1f x, scaled / full: %.1f x\n",
              scaled.perSecond > 0 ? exif.perSecond / scaled.perSecond : 0.0,
              unscaled.perSecond > 0 ? scaled.perSecond / unscaled.perSecond : 0.0);
  std::printf("longest wait of the window's event loop during a build: %lld ms (%d items)\n",
              static_cast<long long>(longestWait), list.count());
  return 0;
}
