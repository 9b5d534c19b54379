// The thumbnail build on a fake disk: the slot rule, the picture sources, Stop,
// and damaged files.

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <thread>

#include "extraction/AviFirstFrame.h"
#include "gui/GuiTestMain.h"
#include "results/CThumbnailList.h"
#include "results/ShippedFiles.h"
#include "results/ThumbnailBuild.h"
#include "results/ThumbnailPicture.h"
#include "support/ExifJpeg.h"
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

// A one-second clip made by ffmpeg; its bytes.
std::string MakeClip(const test::ScratchFolder& folder, const std::string& name,
                     const std::string& options = "-c:v mjpeg") {
  const auto path = folder / name;
  const std::string command =
      "ffmpeg -nostdin -loglevel error -f lavfi -i "
      "testsrc=size=64x48:rate=5 -t 1 " +
      options + " '" + path.string() + "'";
  if (std::system(command.c_str()) != 0) return "";
  const auto bytes = test::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::string MakeAvi(const test::ScratchFolder& folder) { return MakeClip(folder, "clip.avi"); }

// A scene that shows how it is turned: blue sky over green ground, a red
// post down the left quarter; with grain, so that its JPEG runs well past
// the first 64 KiB.
QImage Scene(int width, int height, bool grain) {
  QImage image(width, height, QImage::Format_RGB32);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int n = grain ? static_cast<int>(random() % 41) - 20 : 0;
      const QColor c = x < width / 4    ? QColor(200, 30, 30)
                       : y < height / 2 ? QColor(40, 60, 200)
                                        : QColor(40, 160, 40);
      image.setPixel(x, y,
                     qRgb(std::clamp(c.red() + n, 0, 255), std::clamp(c.green() + n, 0, 255),
                          std::clamp(c.blue() + n, 0, 255)));
    }
  }
  return image;
}

// The thumbnail a camera makes of a photo of another shape: the scene
// between black bars above and below.
QImage Letterboxed(int width, int height, int sceneHeight) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter(&image).drawImage(0, (height - sceneHeight) / 2, Scene(width, sceneHeight, false));
  return image;
}

bool Near(QRgb pixel, QColor colour) {
  return std::abs(qRed(pixel) - colour.red()) < 60 &&
         std::abs(qGreen(pixel) - colour.green()) < 60 &&
         std::abs(qBlue(pixel) - colour.blue()) < 60;
}

// A camera JPEG: the Exif block with its thumbnail, then the photo.
std::string CameraJpeg(const test::ExifJpeg& exif, const QImage& photo) {
  return test::MakeExifJpeg(exif, Encode(photo, "JPG").substr(2));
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

  // The finds as a scan with this maximum size records them.
  std::vector<FoundFile> Sized(std::int64_t maxSizeKb) const {
    std::vector<FoundFile> sized = files_;
    for (FoundFile& file : sized)
      file.copyLength = CopyLength(file, maxSizeKb, disk_->bytes.size());
    return sized;
  }
  RecordingSink Build(const std::string& type, std::int64_t maxSizeKb = 64) {
    RecordingSink sink;
    const std::vector<FoundFile> files = Sized(maxSizeKb);
    const ThumbnailJob job{files, type, *source_, "F", folder_->Path(), stop_};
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

  // The build's volume stays open from the first find it opens for: a find
  // read while it could not be opened has no picture, and the next one
  // opens it again.
  void aFindWhoseDriveCannotBeOpenedKeepsItsSlot() {
    const std::string png = Encode(Gradient(200, 100), "PNG");
    Plant("A1.PNG", "PNG", 100, png);
    Plant("B2.MP3", "MP3", 150, "\xFF\xFB\x90\x44");
    Plant("A3.PNG", "PNG", 2000, png);
    Plant("A4.PNG", "PNG", 4000, png);
    source_->failingOpens = {1};  // the copy of A1.PNG
    const RecordingSink sink = Build("PNG");
    QCOMPARE(sink.cleared, 1);
    QCOMPARE(sink.pictures.size(), std::size_t{2});
    QCOMPARE(sink.pictures[0].slot, 1);
    QCOMPARE(sink.pictures[1].slot, 2);
    QCOMPARE(sink.pictures[1].name, QString("A4.PNG"));
    QCOMPARE(source_->opens, 2);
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
    source_->failingOpens = {1};
    const RecordingSink sink = Build("JPG");
    QCOMPARE(sink.pictures.size(), std::size_t{3});
    QVERIFY(IsEmptySquare(sink.pictures[0].image));
    QVERIFY(IsEmptySquare(sink.pictures[1].image));
    QVERIFY(!IsEmptySquare(sink.pictures[2].image));
    QCOMPARE(sink.pictures[0].slot, 0);
  }

  // AVI, QuickTime and MP4 finds show their first frame; one cut before it
  // (or before an MP4's index, written after the media) shows its type's
  // stock picture.
  void aVideoShowsItsFirstFrameOrTheStockPicture() {
    const std::string avi = MakeAvi(*folder_);
    const std::string mov = MakeClip(*folder_, "clip.mov");
    const std::string mp4 = MakeClip(*folder_, "clip.mp4", "-c:v mpeg4");
    const std::string fastMp4 = MakeClip(*folder_, "fast.mp4", "-c:v mpeg4 -movflags +faststart");
    QVERIFY(!avi.empty() && !mov.empty() && !mp4.empty() && !fastMp4.empty());
    const struct {
      const char* type;
      std::vector<std::string> finds;
      std::vector<bool> framed;
      const char* stock;
    } cases[] = {
        // headers only: no frame
        {"AVI", {avi, avi.substr(0, 600), avi}, {true, false, true}, "avi.bmp"},
        {"MOV",
         {mov, mp4, mp4.substr(0, mp4.size() - 400), fastMp4, fastMp4.substr(0, 800)},
         {true, true, false, true, false},
         "mpg2.bmp"},
    };
    for (const auto& c : cases) {
      init();
      std::size_t largest = 0;
      for (std::size_t i = 0; i < c.finds.size(); ++i) {
        Plant("V" + std::to_string(i + 1) + "." + c.type, c.type, 100 + 400 * i, c.finds[i]);
        largest = std::max(largest, c.finds[i].size());
      }
      const RecordingSink sink = Build(c.type, static_cast<std::int64_t>(largest / 1024 + 1));
      QCOMPARE(sink.pictures.size(), c.finds.size());
      QCOMPARE(source_->opens, 1);  // the build's one volume, read by every demuxer
      for (std::size_t i = 0; i < c.finds.size(); ++i) {
        const QString what = QString("%1 %2").arg(c.type).arg(i + 1);
        const Picture& picture = sink.pictures[i];
        if (c.framed[i]) {
          QVERIFY2(picture.key.isEmpty(), qPrintable(what));
          QVERIFY2(!IsEmptySquare(picture.image), qPrintable(what));
        } else {
          QVERIFY2(picture.key.endsWith(c.stock), qPrintable(what));
        }
      }
    }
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
    const std::vector<FoundFile> files = Sized(64);
    const ThumbnailJob job{files, "JPG", *source_, "F", folder_->Path(), stop_};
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

  // The list is busy until its thread has stopped reading the card: a stop
  // asked while a read hangs (a dying card) leaves it busy until that read
  // has returned, so that nothing else reads the card meanwhile.
  void theListIsBusyUntilItsThreadHasStoppedReading() {
    Plant("J1.JPG", "JPG", 100, Encode(Gradient(64, 64), "JPG"));
    std::atomic<bool> reading{false};
    std::atomic<bool> released{false};
    disk_->onRead = [&](std::uint64_t) {
      reading = true;
      while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Should a check fail, the read is let go before the list waits for it.
    const auto release = qScopeGuard([&] { released = true; });
    CThumbnailList list;
    QSignalSpy ended(&list, &CThumbnailList::buildEnded);
    const std::vector<FoundFile> files = Sized(64);
    QVERIFY(list.StartBuild({files, "JPG", *source_, "F", folder_->Path(), list.StopFlag()}));
    QTRY_VERIFY_WITH_TIMEOUT(reading, 20000);
    list.RequestStop();
    QVERIFY(list.IsBusy());
    released = true;
    QVERIFY(ended.wait(20000));
    QVERIFY(!list.IsBusy());
  }

  // A camera JPEG's thumbnail comes from its Exif block: only its first
  // bytes are read (the rest of the find is zeros here), and it is turned as
  // the picture window turns the photo. Decoding the whole photo gives the same.
  void aCameraJpegShowsItsExifThumbnailTurnedLikeThePhoto() {
    const QColor blue(40, 60, 200), green(40, 160, 40), red(200, 30, 30);
    const struct {
      const char* what;
      int orientation;
      QSize photo;
      QImage thumbnail;
      QPoint blueAt, greenAt, redAt;
    } cases[] = {
        {"as taken", 1, {800, 600}, Scene(160, 120, false), {60, 25}, {60, 75}, {10, 50}},
        {"turned clockwise", 6, {800, 600}, Scene(160, 120, false), {70, 60}, {30, 60}, {50, 10}},
        {"upside down", 3, {800, 600}, Scene(160, 120, false), {40, 75}, {40, 25}, {90, 50}},
        {"turned anticlockwise",
         8,
         {800, 600},
         Scene(160, 120, false),
         {30, 40},
         {70, 40},
         {50, 90}},
        // 3:2, drawn at (0, 17) 100 x 66: the bars are not drawn.
        {"letterboxed", 1, {900, 600}, Letterboxed(160, 120, 106), {60, 19}, {60, 80}, {10, 50}},
    };
    constexpr std::uint64_t kStart = 100;
    for (const auto& c : cases) {
      for (const bool wholePhoto : {false, true}) {
        init();
        const QImage photo = Scene(c.photo.width(), c.photo.height(), true);
        const test::ExifJpeg exif{.thumbnail = Encode(c.thumbnail, "JPG"),
                                  .orientation = c.orientation,
                                  .width = static_cast<std::uint32_t>(photo.width()),
                                  .height = static_cast<std::uint32_t>(photo.height())};
        std::string jpeg = CameraJpeg(exif, photo);
        QVERIFY2(jpeg.size() > 96 * 1024, qPrintable(QString::number(jpeg.size())));
        if (!wholePhoto) std::fill(jpeg.begin() + 64 * 1024, jpeg.end(), '\0');
        Plant("C1.JPG", "JPG", kStart, jpeg);
        std::uint64_t furthestRead = 0;
        disk_->onRead = [&](std::uint64_t offset) {
          furthestRead = std::max(furthestRead, offset);
        };
        RecordingSink sink;
        const std::vector<FoundFile> files = Sized(1000);
        ThumbnailJob job{files, "JPG", *source_, "F", folder_->Path(), stop_};
        job.exifThumbnails = !wholePhoto;
        BuildThumbnails(job, sink);
        const QString what = QString("%1%2").arg(c.what, wholePhoto ? ", whole photo" : "");
        QVERIFY2(sink.pictures.size() == 1, qPrintable(what));
        const QImage& square = sink.pictures[0].image;
        if (!wholePhoto) QVERIFY2(furthestRead < kStart * 512 + 66 * 1024, qPrintable(what));
        QVERIFY2(Near(square.pixel(c.blueAt), blue), qPrintable(what));
        QVERIFY2(Near(square.pixel(c.greenAt), green), qPrintable(what));
        QVERIFY2(Near(square.pixel(c.redAt), red), qPrintable(what));
      }
    }
  }

  // A damaged Exif block or thumbnail: the whole photo is decoded instead.
  void aDamagedExifThumbnailFallsBackToThePhoto() {
    const std::string thumbnail = Encode(Scene(160, 120, false).mirrored(true, true), "JPG");
    const struct {
      const char* what;
      test::ExifJpeg exif;
    } cases[] = {
        {"offset past the end", {.thumbnail = thumbnail, .thumbnailOffset = 900000}},
        {"length past the end", {.thumbnail = thumbnail, .thumbnailLength = 0xFFFFFFF0}},
        {"length 0", {.thumbnail = thumbnail, .thumbnailLength = 0}},
        {"IFD1 loops back to IFD0", {.thumbnail = thumbnail, .secondDirectory = 8}},
        {"cut", {.thumbnail = thumbnail, .thumbnailLength = 100}},
        {"does not decode",
         {.thumbnail = std::string("\xFF\xD8", 2) + std::string(900, 'x') + "\xFF\xD9"}},
        {"too large for a thumbnail", {.thumbnail = Encode(Letterboxed(1100, 1100, 1000), "JPG")}},
    };
    for (const auto& c : cases) {
      init();
      Plant("C1.JPG", "JPG", 100, CameraJpeg(c.exif, Scene(800, 600, true)));
      const RecordingSink sink = Build("JPG", 1000);
      QVERIFY2(sink.pictures.size() == 1, c.what);
      // The photo's own colours: red on the left, as taken (the thumbnail is mirrored).
      QVERIFY2(Near(sink.pictures[0].image.pixel(10, 50), QColor(200, 30, 30)), c.what);
      QVERIFY2(Near(sink.pictures[0].image.pixel(60, 25), QColor(40, 60, 200)), c.what);
    }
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
    for (const char* format : {"JPG", "PNG", "BMP", "TIFF"}) {
      const std::string good = Encode(source, format);
      QVERIFY(!good.empty());
      const auto path = *folder_ / ("case." + QString(format).toLower().toStdString());
      test::WriteFileBytes(path, good);
      const auto whole = MakeThumbnail(QString::fromStdString(path.string()));
      QVERIFY(whole && !IsEmptySquare(*whole));  // the sound file shows: the damage is what fails
      for (int variant = 0; variant < 60; ++variant) {
        std::string bytes = good.substr(0, random() % good.size());
        if (variant % 2) {
          bytes = good;
          for (int flips = 0; flips < 8; ++flips)
            bytes[random() % bytes.size()] ^= 1 << (random() % 8);
        }
        test::WriteFileBytes(path, bytes);
        const auto picture = MakeThumbnail(QString::fromStdString(path.string()));
        QVERIFY(picture && picture->size() == QSize(100, 100));
      }
    }
    // A first frame is a whole picture file or nothing at all.
    const std::string avi = MakeAvi(*folder_);
    QVERIFY(!avi.empty());
    const std::string frame = (*folder_ / "case.bmp").string();
    const auto saved = [&](const std::string& bytes) {
      test::WriteFileBytes(*folder_ / "case.avi", bytes);
      const bool told = SaveFirstAviFrame((*folder_ / "case.avi").string(), frame);
      const QImage picture(QString::fromStdString(frame));
      const bool left = QFile::exists(QString::fromStdString(frame));
      QFile::remove(QString::fromStdString(frame));
      return told == left && (!told || !picture.isNull()) ? std::optional<bool>(told)
                                                            : std::nullopt;
    };
    QVERIFY(saved(avi) == std::optional<bool>(true));
    for (int variant = 0; variant < 40; ++variant) {
      std::string bytes = avi.substr(0, random() % avi.size());
      if (variant % 2) {
        bytes = avi;
        for (int flips = 0; flips < 16; ++flips)
          bytes[random() % bytes.size()] ^= 1 << (random() % 8);
      }
      QVERIFY2(saved(bytes).has_value(), qPrintable(QString("variant %1").arg(variant)));
    }
  }
};

GUI_TEST_MAIN(ThumbnailBuildTest)
#include "ThumbnailBuildTest.moc"
