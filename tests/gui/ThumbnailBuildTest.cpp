// The thumbnail build on a fake disk: the slot rule, the picture sources, Stop,
// and damaged files.

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QtTest>
#include <atomic>
#include <cstdlib>
#include <random>

#include "extraction/AviFirstFrame.h"
#include "results/ShippedFiles.h"
#include "results/ThumbnailBuild.h"
#include "results/ThumbnailPicture.h"
#include "support/FakeVolume.h"
#include "support/TestFiles.h"

using namespace brindlewick;

namespace {

struct Picture {
  int slot;
  QString name;
  QImage image;
  QString key;
};

struct RecordingSink final : ThumbnailSink {
  void ListCleared() override { ++cleared; }
  void Progress(int percent) override { progress.push_back(percent); }
  void Status(const std::string& text) override { statuses.push_back(text); }
  void ThumbnailReady(int slot, const QString& name, const QImage& picture,
                      const QString& sharedKey) override {
    pictures.push_back({slot, name, picture, sharedKey});
    if (onPicture) onPicture();
  }
  int cleared = 0;
  std::vector<int> progress;
  std::vector<std::string> statuses;
  std::vector<Picture> pictures;
  std::function<void()> onPicture;
};

std::string Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

QImage Gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
  }
  return image;
}

bool IsEmptySquare(const QImage& image) {
  return image.size() == QSize(100, 100) && image.pixel(50, 50) == qRgb(255, 255, 255) &&
         image.pixel(0, 0) == qRgb(192, 192, 192) && image.pixel(99, 99) == qRgb(192, 192, 192);
}

std::string MakeAvi(const test::ScratchFolder& folder) {
  const auto path = folder / "clip.avi";
  const std::string command =
      "ffmpeg -nostdin -loglevel error -f lavfi -i "
      "testsrc=size=64x48:rate=5 -t 1 -c:v mjpeg '" +
      path.string() + "'";
  if (std::system(command.c_str()) != 0) return "";
  const auto bytes = test::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

class ThumbnailBuildTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::ScratchFolder> folder_;
  std::unique_ptr<test::FakeVolumeSource> source_;
  std::shared_ptr<test::FakeDisk> disk_;
  std::vector<FoundFile> files_;
  std::atomic<bool> stop_{false};

  RecordingSink Build(const std::string& type, std::int64_t maxSizeKb = 64) {
    RecordingSink sink;
    const ThumbnailJob job{files_, type, maxSizeKb, *source_, "F", folder_->Path(), stop_};
    BuildThumbnails(job, sink);
    return sink;
  }
  void Plant(const std::string& name, const std::string& type, std::uint64_t sector,
             const std::string& bytes) {
    disk_->Plant(sector, bytes);
    files_.push_back({name, type, sector});
  }
  bool TempFilesLeft() { return !QDir(QString::fromStdString(folder_->Path().string())).isEmpty(); }

 private slots:
  void init() {
    folder_ = std::make_unique<test::ScratchFolder>();
    source_ = std::make_unique<test::FakeVolumeSource>();
    disk_ = source_->AddDisk('F', 16 << 20);
    files_.clear();
    stop_ = false;
  }

  void aFindWhoseDriveCannotBeOpenedKeepsItsSlot() {
    const std::string png = Encode(Gradient(200, 100), "PNG");
    Plant("A1.PNG", "PNG", 100, png);
    Plant("B2.MP3", "MP3", 150, "\xFF\xFB\x90\x44");
    Plant("A3.PNG", "PNG", 2000, png);
    Plant("A4.PNG", "PNG", 4000, png);
    source_->failingOpens = {2};  // the copy of A3.PNG
    const RecordingSink sink = Build("PNG");
    QCOMPARE(sink.cleared, 1);
    QCOMPARE(sink.pictures.size(), std::size_t{2});
    QCOMPARE(sink.pictures[0].slot, 0);
    QCOMPARE(sink.pictures[1].slot, 2);
    QCOMPARE(sink.pictures[1].name, QString("A4.PNG"));
    // 200 x 100 is drawn at (0, 25), 100 x 50: white above, picture inside.
    QCOMPARE(sink.pictures[0].image.pixel(50, 10), qRgb(255, 255, 255));
    QVERIFY(sink.pictures[0].image.pixel(50, 50) != qRgb(255, 255, 255));
    // Counted over the finds of the type, the one that gets no picture too.
    QCOMPARE(sink.statuses,
             (std::vector<std::string>{"Making thumbnails: 1 of 3", "Making thumbnails: 2 of 3",
                                       "Making thumbnails: 3 of 3"}));
    QCOMPARE(sink.progress, (std::vector<int>{0, 33, 66}));
    QVERIFY(!TempFilesLeft());
  }

  void aJpegThatCannotBeCopiedOrDecodedShowsAnEmptySquare() {
    Plant("J1.JPG", "JPG", 100, Encode(Gradient(300, 200), "JPG"));
    Plant("J2.JPG", "JPG", 1000, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + "broken");
    Plant("J3.JPG", "JPG", 2000, Encode(Gradient(300, 200), "JPG"));
    source_->failingOpens = {3};
    const RecordingSink sink = Build("JPG");
    QCOMPARE(sink.pictures.size(), std::size_t{3});
    QVERIFY(!IsEmptySquare(sink.pictures[0].image));
    QVERIFY(IsEmptySquare(sink.pictures[1].image));
    QVERIFY(IsEmptySquare(sink.pictures[2].image));
    QCOMPARE(sink.pictures[2].slot, 2);
  }

  void anAviShowsItsFirstFrameOrTheStockPicture() {
    const std::string avi = MakeAvi(*folder_);
    QVERIFY(!avi.empty());
    Plant("V1.AVI", "AVI", 100, avi);
    Plant("V2.AVI", "AVI", 2000, avi.substr(0, 600));  // headers only: no frame
    Plant("V3.AVI", "AVI", 4000, avi);
    const RecordingSink sink = Build("AVI", static_cast<std::int64_t>(avi.size() / 1024 + 1));
    QCOMPARE(sink.pictures.size(), std::size_t{3});
    QVERIFY(sink.pictures[0].key.isEmpty());
    QVERIFY(sink.pictures[1].key.endsWith("avi.bmp"));
    QVERIFY(sink.pictures[2].key.isEmpty());
    QVERIFY(!IsEmptySquare(sink.pictures[2].image));
  }

  void stockPicturesAreMadeOnceAndSharedInDiscoveryOrder() {
    for (int i = 0; i < 3; ++i) Plant("M" + std::to_string(i) + ".MP3", "MP3", 100 + i, "x");
    const RecordingSink sink = Build("MP3");
    QCOMPARE(sink.pictures.size(), std::size_t{3});
    QCOMPARE(sink.pictures[2].name, QString("M2.MP3"));
    QCOMPARE(sink.pictures[0].key, sink.pictures[2].key);
    QVERIFY(sink.pictures[0].image.constBits() == sink.pictures[2].image.constBits());
    QCOMPARE(source_->opens, 0);  // nothing is copied for a stock picture
  }

  void stockPicturesAreFoundInTheCurrentFolderFirstThenBesideTheProgram() {
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(folder_->Path().string()));
    const QString beside = QCoreApplication::applicationDirPath() + "/camera.bmp";
    const bool made = !QFile::exists(beside) && QFile(beside).open(QIODevice::WriteOnly);
    QCOMPARE(ShippedFilePath("camera.bmp"), beside);
    QFile(QDir::current().filePath("camera.bmp")).open(QIODevice::WriteOnly);
    QCOMPARE(ShippedFilePath("camera.bmp"), QDir::current().filePath("camera.bmp"));
    if (made) QFile::remove(beside);
    QCOMPARE(ShippedFilePath("nowhere.bmp"), QDir::current().filePath("nowhere.bmp"));
    QDir::setCurrent(previous);
  }

  void stopKeepsWhatWasMadeAndLeavesNoTemporaryFile() {
    const std::string jpg = Encode(Gradient(64, 64), "JPG");
    for (int i = 0; i < 10; ++i) Plant("J" + std::to_string(i) + ".JPG", "JPG", 100 + 200 * i, jpg);
    RecordingSink sink;
    sink.onPicture = [&] { stop_ = true; };
    const ThumbnailJob job{files_, "JPG", 64, *source_, "F", folder_->Path(), stop_};
    BuildThumbnails(job, sink);
    // The pictures already being decoded are kept; no further find is copied.
    QVERIFY(sink.pictures.size() >= 1 && sink.pictures.size() < 10);
    QCOMPARE(sink.pictures.back().slot, static_cast<int>(sink.pictures.size()) - 1);
    QVERIFY(source_->opens < 10);
    QVERIFY(!TempFilesLeft());

    // Stopped while a find is being copied.
    stop_ = false;
    disk_->onRead = [&](std::uint64_t) { stop_ = true; };
    const RecordingSink during = Build("JPG");
    QCOMPARE(during.pictures.size(), std::size_t{0});
    QVERIFY(!TempFilesLeft());
  }

  // Found by fuzzing: a 1.7 KB TIFF whose header makes libtiff ask for gigabytes.
  void aTiffThatAsksForTooMuchMemoryGivesAnEmptySquare() {
    QFile hostile(QStringLiteral(TEST_DATA_DIR "/oversized-strip.tif"));
    QVERIFY(hostile.open(QIODevice::ReadOnly));
    QVERIFY(IsEmptySquare(DecodeThumbnail(hostile.readAll(), 6)));
    // A sound TIFF still shows.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(QImageWriter(&buffer, "tiff").write(Gradient(300, 200)));
    const QImage square = DecodeThumbnail(bytes, 6);
    QVERIFY(!IsEmptySquare(square));
    QCOMPARE(square.pixel(50, 10), qRgb(255, 255, 255));  // 300 x 200 leaves white above
  }

  // Bytes found on a disk are anybody's: cut and damaged pictures and movies
  // must give a picture or nothing, never a crash or a hang.
  void damagedFilesNeverCrash() {
    std::mt19937 random(4);
    const QImage source = Gradient(120, 90);
    int files = 0;
    for (const char* format : {"JPG", "PNG", "BMP", "TIFF"}) {
      const std::string good = Encode(source, format);
      QVERIFY(!good.empty());
      for (int variant = 0; variant < 60; ++variant) {
        std::string bytes = good.substr(0, random() % good.size());
        if (variant % 2) {
          bytes = good;
          for (int flips = 0; flips < 8; ++flips)
            bytes[random() % bytes.size()] ^= 1 << (random() % 8);
        }
        const auto path = *folder_ / ("case." + QString(format).toLower().toStdString());
        test::WriteFileBytes(path, bytes);
        const auto picture = MakeThumbnail(QString::fromStdString(path.string()));
        QVERIFY(picture && picture->size() == QSize(100, 100));
        ++files;
      }
    }
    const std::string avi = MakeAvi(*folder_);
    for (int variant = 0; variant < 40; ++variant) {
      std::string bytes = avi.substr(0, random() % avi.size());
      if (variant % 2) {
        bytes = avi;
        for (int flips = 0; flips < 16; ++flips)
          bytes[random() % bytes.size()] ^= 1 << (random() % 8);
      }
      test::WriteFileBytes(*folder_ / "case.avi", bytes);
      SaveFirstAviFrame((*folder_ / "case.avi").string(), (*folder_ / "case.bmp").string());
      ++files;
    }
    QCOMPARE(files, 280);
  }
};

QTEST_MAIN(ThumbnailBuildTest)
#include "ThumbnailBuildTest.moc"
