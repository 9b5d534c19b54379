// The preview windows and the double-click that opens them.

#include <QAudioOutput>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QMediaPlayer>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>
#include <cstdlib>
#include <cstring>

#include "carving/FileTypes.h"
#include "gui/GuiTestMain.h"
#include "gui/GuiTestSupport.h"
#include "res/Artwork.h"
#include "results/CFolderSelectTree.h"
#include "results/CMediaPreviewDlg.h"
#include "results/CPreview2.h"
#include "results/CPreviewDlg.h"
#include "results/CThumbnailList.h"
#include "results/CWMPPlayer4.h"
#include "support/FakeVolume.h"
#include "support/TestFiles.h"
#include "ui/CStartupSplash.h"
#include "wizard/CDriveList.h"
#include "wizard/CRecoveryDlg.h"
#include "wizard/ControlIds.h"

using namespace brindlewick;
using guitest::Jpeg;
using guitest::PromptAnswerer;

namespace {

// A little-endian TIFF directory entry: tag, type, count, value or offset.
void Entry(std::string& out, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
           std::uint32_t value) {
  char bytes[12];
  std::memcpy(bytes, &tag, 2);
  std::memcpy(bytes + 2, &type, 2);
  std::memcpy(bytes + 4, &count, 4);
  std::memcpy(bytes + 8, &value, 4);
  out.append(bytes, 12);
}

// A small DNG: its first directory a JPEG preview, its sub-directory 256 x 192
// 16-bit sensor data in a Bayer pattern. Camera raw readers take it whatever
// its name.
std::string RawWithPreview(const std::string& preview) {
  constexpr std::uint32_t kWidth = 256, kHeight = 192;
  constexpr int kFirstEntries = 14, kSubEntries = 12;
  constexpr std::uint32_t kFirst = 8;
  constexpr std::uint32_t kSub = kFirst + 2 + 12 * kFirstEntries + 4;
  constexpr std::uint32_t kData = kSub + 2 + 12 * kSubEntries + 4;
  // Offsets follow from the entry counts: the first directory at 8 takes 2 + 12 × 14 + 4 bytes, so
  // kSub is 182, and the sub-directory takes 2 + 12 × 12 + 4, so kData is 332.
  const std::string model("Test Camera\0", 12), make("Test\0", 5);
  const std::uint32_t modelAt = kData, makeAt = modelAt + 12, previewAt = makeAt + 6;
  // The preview is padded to an even length, so with a 1001-byte preview the sensor data begins at
  // 350 + 1002 = 1352.
  const std::uint32_t rawAt = previewAt + static_cast<std::uint32_t>((preview.size() + 1) & ~1u);
  constexpr std::uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4;

  // The header, both directories, the strings, the preview and the sensor data are appended in the
  // same order as the offsets computed above, so each offset points where its bytes land.
  std::string out("II*\0", 4);
  out.append(reinterpret_cast<const char*>(&kFirst), 4);
  const std::uint16_t firstCount = kFirstEntries, subCount = kSubEntries;
  out.append(reinterpret_cast<const char*>(&firstCount), 2);
  Entry(out, 254, kLong, 1, 1);  // a reduced-size picture
  Entry(out, 256, kLong, 1, 160);
  Entry(out, 257, kLong, 1, 120);
  Entry(out, 258, kShort, 1, 8);
  Entry(out, 259, kShort, 1, 7);  // JPEG
  Entry(out, 262, kShort, 1, 6);
  Entry(out, 271, kAscii, 5, makeAt);
  Entry(out, 272, kAscii, 12, modelAt);
  Entry(out, 273, kLong, 1, previewAt);
  Entry(out, 277, kShort, 1, 3);
  Entry(out, 279, kLong, 1, static_cast<std::uint32_t>(preview.size()));
  Entry(out, 330, kLong, 1, kSub);
  Entry(out, 0xC612, kByte, 4, 0x00000401);  // DNG version 1.4
  Entry(out, 0xC614, kAscii, 12, modelAt);
  // A zero next-directory offset ends each directory chain.
  out.append(4, '\0');
  out.append(reinterpret_cast<const char*>(&subCount), 2);
  Entry(out, 254, kLong, 1, 0);
  Entry(out, 256, kLong, 1, kWidth);
  Entry(out, 257, kLong, 1, kHeight);
  Entry(out, 258, kShort, 1, 16);
  Entry(out, 259, kShort, 1, 1);
  Entry(out, 262, kShort, 1, 32803);  // colour filter array
  Entry(out, 273, kLong, 1, rawAt);
  Entry(out, 277, kShort, 1, 1);
  Entry(out, 278, kLong, 1, kHeight);
  Entry(out, 279, kLong, 1, kWidth * kHeight * 2);
  Entry(out, 0x828D, kShort, 2, 0x00020002);  // a 2 x 2 pattern
  Entry(out, 0x828E, kByte, 4, 0x02010100);   // red, green, green, blue
  out.append(4, '\0');
  // The model and make strings keep their terminators, and one more zero byte pads the make string
  // to six, matching previewAt = makeAt + 6.
  out += model + make + '\0' + preview;
  if (preview.size() % 2) out += '\0';
  for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
    // Each row is the same horizontal ramp: column 0 is 1000 and column 255 is 1000 + 255 × 12 =
    // 4060.
    const std::uint16_t level = static_cast<std::uint16_t>(1000 + (i % kWidth) * 12);
    out.append(reinterpret_cast<const char*>(&level), 2);
  }
  return out;
}

// A second of 8-bit mono PCM at 8 kHz.
std::string Wave() {
  // The samples alternate between 128 and 188 every 9 samples, a square wave with an 18-sample
  // period, about 444 Hz at 8000 samples a second.
  std::string samples(8000, '\x80');
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<char>(128 + 60 * ((i / 9) % 2));
  const auto le32 = [](std::uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
  };
  const auto le16 = [](std::uint16_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 2);
  };
  // The RIFF size is the 36 header bytes after it plus the data, followed by the PCM format: one
  // channel, 8000 samples and 8000 bytes a second, 1-byte frames, 8 bits.
  return "RIFF" + le32(36 + static_cast<std::uint32_t>(samples.size())) + "WAVEfmt " + le32(16) +
         le16(1) + le16(1) + le32(8000) + le32(8000) + le16(1) + le16(8) + "data" +
         le32(static_cast<std::uint32_t>(samples.size())) + samples;
}

// Makes a small media file with ffmpeg (installed with the build tools).
void MakeMedia(const std::filesystem::path& path, const std::string& arguments) {
  // The path is single-quoted for the shell. A nonzero exit fails the current test with the
  // command as its message.
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + path.string() + "'";
  QVERIFY2(std::system(command.c_str()) == 0, command.c_str());
}

template <typename T>
T* Control(QWidget* window, const char* name) {
  // Looks a control up by object name, aborting the whole run with qFatal rather than failing one
  // test when the name is absent.
  T* control = window->findChild<T*>(name);
  if (!control) qFatal("no control %s", name);
  return control;
}

// The player of a shown media window, once it knows the file's length.
bool Loaded(CMediaPreviewDlg& media) {
  // Duration stays 0 until the backend has parsed the file; the wait gives up after 10 seconds.
  return QTest::qWaitFor([&] { return media.Player()->Player()->duration() > 0; }, 10000);
}

}  // namespace

// Qt test case for the picture and media preview windows and the double-click path from the
// results list. Every test writes into its own scratch folder, while the ffmpeg-made media samples
// are shared by the whole case.
class PreviewTest : public QObject {
  Q_OBJECT

 private:
  // Created fresh in init and removed in cleanup, so each test's written files vanish with it.
  std::unique_ptr<test::ScratchFolder> folder_;

  // Writes the bytes under the per-test folder and returns the full path as the windows expect it.
  QString Write(const std::string& name, const std::string& bytes) {
    test::WriteFileBytes(*folder_ / name, bytes);
    return QString::fromStdString((*folder_ / name).string());
  }

  // Media for the player: three seconds of a tone as a bare MP3 (no tag, as
  // a scan finds one), one and a half seconds of a test picture as a motion
  // JPEG AVI.
  std::unique_ptr<test::ScratchFolder> media_;

  // The sample of a type as "temp1." + type, as a preview request writes it.
  QString CopyMedia(const QString& type) {
    // Needs media_ from initTestCase; the copy goes to the per-test folder, so a window that
    // deletes its file never touches the shared sample.
    const auto bytes = test::ReadFileBytes(*media_ / ("sample." + type.toStdString()));
    return Write("temp1." + type.toStdString(), std::string(bytes.begin(), bytes.end()));
  }

  // A card of 4096 sectors with the files planted at their sectors.
  std::string Card(const std::vector<std::pair<std::uint64_t, std::string>>& files) {
    // Sector 100 lands at byte 51200. The final single byte at 4096 × 512 − 1 makes the image
    // exactly 2097152 bytes whatever was planted.
    const std::string image = (*folder_ / "card.img").string();
    for (const auto& [sector, bytes] : files) test::WriteAt(image, sector * 512, bytes);
    test::WriteAt(image, 4096 * 512 - 1, std::string(1, '\0'));
    return image;
  }

  // The main window on the card, its one drive searched for every type; null
  // when the search does not end.
  static std::unique_ptr<CRecoveryDlg> SearchedWindow(const std::string& image) {
    // The drive table is built from the text "F=" plus the image path, giving one drive backed by
    // the file.
    auto dlg = std::make_unique<CRecoveryDlg>(DriveTable::Build(("F=" + image).c_str(), {}));
    dlg->show();
    auto* drives = dlg->findChild<CDriveList*>(ControlName(IDC_DRIVE_LIST));
    // Selecting the first drive by a real click on its row runs the list's own selection handling
    // before the wizard moves on.
    QTest::mouseClick(drives->viewport(), Qt::LeftButton, {},
                      drives->visualItemRect(drives->topLevelItem(0)).center());
    // The first OnNext leaves the drive page; the second starts the search.
    dlg->OnNext();
    // The spy is created before the second OnNext so a scanEnded emitted during that call is not
    // missed.
    QSignalSpy scanned(dlg.get(), &CRecoveryDlg::scanEnded);
    dlg->OnNext();
    return scanned.wait(10000) ? std::move(dlg) : nullptr;
  }

 private slots:
  void initTestCase() {
    // Turns the startup splash off for the whole case.
    g_splashWanted = false;
    // Media is made once per case, since ffmpeg runs are slow. The MP3 gets no ID3 tag and no Xing
    // header, and the AVI is 15 motion-JPEG frames.
    media_ = std::make_unique<test::ScratchFolder>();
    MakeMedia(*media_ / "sample.MP3",
              "-f lavfi -i sine=frequency=440:duration=3 -c:a libmp3lame -b:a 64k "
              "-id3v2_version 0 -write_xing 0 -f mp3");
    MakeMedia(*media_ / "sample.AVI",
              "-f lavfi -i testsrc=size=160x120:rate=10 -t 1.5 -c:v mjpeg -q:v 5 -f avi");
  }
  void cleanupTestCase() { media_.reset(); }
  void init() { folder_ = std::make_unique<test::ScratchFolder>(); }
  void cleanup() {
    // QTRY_VERIFY keeps the event loop turning until every top-level window has hidden, so a test
    // that leaves a window open fails here, before its files are deleted.
    QTRY_VERIFY(std::none_of(QApplication::topLevelWidgets().begin(),
                             QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->isVisible(); }));
    folder_.reset();
  }

  void thePictureWindowShowsThePictureAndItsCloseBoxDeletesIt() {
    const QString path = Write("temp1.JPG", Jpeg(1200, 800, QColor(30, 160, 90)));
    {
      // The first window lives in its own block so it is destroyed before the second opens the
      // same file.
      CPreviewDlg preview(path);
      preview.show();
      QVERIFY(!preview.Viewer()->Picture().isNull());
      // The decoded picture is no wider than the viewer, showing that the 1200-pixel photo was
      // decoded at a reduced size.
      QVERIFY(preview.Viewer()->Picture().width() <= preview.Viewer()->width());  // decoded to fit
      const QString dir = qEnvironmentVariable("BW_SCREENSHOT_DIR");
      if (!dir.isEmpty()) preview.grab().save(dir + "/5-picture-preview.png");
      // The object named "1" is the OK button; accepting keeps the file.
      QTest::mouseClick(preview.findChild<QWidget*>("1"), Qt::LeftButton);  // OK keeps the file
      QVERIFY(QFile::exists(path));
    }
    CPreviewDlg again(path);
    again.show();
    // Closing through the window frame rather than OK deletes the file.
    again.close();
    QVERIFY(!QFile::exists(path));
  }

  // Keys on the focused viewer of a 2400 x 1800 photo, which opens fitted.
  void zoomKeysChangeTheShownScale_data() {
    QTest::addColumn<QString>("keys");  // w: the mouse wheel a notch up with Ctrl
    QTest::addColumn<bool>("ofFit");    // the scale is a multiple of the fitted one
    QTest::addColumn<double>("scale");
    // Each row gives the key presses and the expected scale, either absolute or as a multiple of
    // the fitted scale. "+--" goes to 1.25 × fit, then back to fit, where the second "-" stops.
    QTest::newRow("1: 100 %") << "1" << false << 1.0;
    QTest::newRow("F: fit again") << "1F" << true << 1.0;
    QTest::newRow("0: fit again") << "10" << true << 1.0;
    QTest::newRow("+") << "+" << true << 1.25;
    QTest::newRow("-: not below the fit") << "+--" << true << 1.0;
    QTest::newRow("+ from 100 %") << "1+" << false << 1.25;
    QTest::newRow("- from 100 %") << "1-" << false << 0.8;
    QTest::newRow("Ctrl+wheel") << "w" << true << 1.25;
  }
  void zoomKeysChangeTheShownScale() {
    QFETCH(QString, keys);
    QFETCH(bool, ofFit);
    QFETCH(double, scale);
    CPreviewDlg preview(Write("temp1.JPG", Jpeg(2400, 1800, QColor(30, 160, 90))));
    preview.show();
    // Waiting for activation lets focus settle on the viewer, which the key clicks below rely on.
    QVERIFY(QTest::qWaitForWindowActive(&preview));
    CPreview2* viewer = preview.Viewer();
    QCOMPARE(QApplication::focusWidget(), viewer);
    QVERIFY(viewer->IsFitted());
    const double fit = viewer->Scale();
    // 2400 pixels fitted to any ordinary window is below half size, so keys like "1" make a real
    // change.
    QVERIFY(fit < 0.5);
    QVERIFY(viewer->Picture().width() < 2400);  // decoded no larger than shown
    for (const QChar key : keys) {
      if (key == 'w') {
        const QPointF middle = QRectF(viewer->viewport()->rect()).center();
        // A 120-unit vertical angle delta is one wheel notch; the Ctrl modifier makes it zoom
        // instead of scroll.
        QWheelEvent wheel(middle, viewer->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewer->viewport(), &wheel);
      } else {
        // Keys go to whatever has focus, so a focus change during the sequence would show up as a
        // wrong scale.
        QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
      }
    }
    // For example "1-" expects 0.8 outright, while "+" expects 1.25 times the fitted scale.
    QVERIFY2(qFuzzyCompare(viewer->Scale(), ofFit ? fit * scale : scale),
             qPrintable(QString::number(viewer->Scale())));
    QCOMPARE(viewer->IsFitted(), ofFit && scale == 1.0);
    // At full size or above the viewer must have decoded the whole 2400 × 1800 image rather than
    // the reduced fit.
    if (viewer->Scale() >= 1.0) QCOMPARE(viewer->Picture().size(), QSize(2400, 1800));
    // Scroll room exists exactly when the picture is not fitted.
    QCOMPARE(viewer->horizontalScrollBar()->maximum() > 0, !viewer->IsFitted());
    // The zoom label shows the rounded percentage, for instance "125 %" at scale 1.25.
    QCOMPARE(preview.findChild<QLabel*>("zoom")->text(),
             QString::number(qRound(viewer->Scale() * 100)) + " %");
  }

  void aZoomedPictureIsDraggedAbout() {
    CPreviewDlg preview(Write("temp1.JPG", Jpeg(2400, 1800, QColor(30, 160, 90))));
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    CPreview2* viewer = preview.Viewer();
    // At 100 % the 2400 × 1800 picture overflows the viewport, so both scroll bars have room to
    // move.
    viewer->SetScale(1.0);
    QScrollBar* across = viewer->horizontalScrollBar();
    QScrollBar* down = viewer->verticalScrollBar();
    const QPoint before(across->value(), down->value());
    const QPoint from = viewer->viewport()->rect().center();
    QTest::mousePress(viewer->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(viewer->viewport(), from + QPoint(-60, -40));
    QTest::mouseRelease(viewer->viewport(), Qt::LeftButton, {}, from + QPoint(-60, -40));
    // Dragging the pointer left and up by (60, 40) scrolls right and down by the same amount: the
    // picture follows the pointer.
    QCOMPARE(QPoint(across->value(), down->value()), before + QPoint(60, 40));
  }

  // A large photo opens the window larger than a small one does, within the
  // screen, and the window can be resized; the picture keeps its proportions.
  void aLargePictureOpensALargerWindowThatResizes() {
    CPreviewDlg small(Write("small.JPG", Jpeg(320, 240, QColor(200, 40, 40))));
    CPreviewDlg large(Write("large.JPG", Jpeg(4000, 3000, QColor(200, 40, 40))));
    small.show();
    large.show();
    QVERIFY(QTest::qWaitForWindowExposed(&large));
    QVERIFY(large.height() > small.height());
    // Bounding the window size by the screen's available area leaves it unchanged only when the
    // window already fits the screen.
    QVERIFY(large.screen()->availableGeometry().size().boundedTo(large.size()) == large.size());
    // Unequal minimum and maximum sizes mean the window can be resized.
    QVERIFY(large.minimumSize() != large.maximumSize());
    // A 320 × 240 photo fits without scaling, so it opens at 100 %.
    QCOMPARE(small.Viewer()->Scale(), 1.0);
    const QSize grown = large.size() + QSize(120, 80);
    large.resize(grown);
    QTRY_COMPARE(large.size(), grown);
    // The shown size is the full picture times the viewer's scale after the resize; its 4:3
    // proportion must hold within 0.01.
    const QSizeF shown = QSizeF(4000, 3000) * large.Viewer()->Scale();
    QVERIFY(std::abs(shown.width() / shown.height() - 4.0 / 3.0) < 0.01);
    // The shown height equals the viewport height, so the fit is limited by height in the resized
    // window.
    QCOMPARE(qRound(shown.height()), large.Viewer()->viewport()->height());
    const QString dir = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    if (!dir.isEmpty()) large.grab().save(dir + "/5-large-picture-preview.png");
  }

  void filesThatCannotBeShownSayWhy_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // Each row pairs a file name, whose extension picks the reader, with contents that reader
    // cannot decode.
    QTest::newRow("damaged jpeg") << "temp1.JPG" << QByteArray("\xFF\xD8\xFF\xE0 broken", 11);
    QTest::newRow("damaged raw") << "temp1.CRW" << QByteArray("II\x1A\0\0\0HEAPCCDR broken", 22);
    QTest::newRow("empty raw") << "temp1.NEF" << QByteArray();
  }
  void filesThatCannotBeShownSayWhy() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    CPreview2 viewer;
    viewer.resize(300, 200);
    // The second argument of ShowFile is 1 in every call here.
    viewer.ShowFile(Write(name.toStdString(), bytes.toStdString()), 1);
    // Failure leaves no picture and a message with the fixed prefix followed by the reason.
    QVERIFY(viewer.Picture().isNull());
    QVERIFY2(viewer.Message().startsWith("cannot show this file: "), qPrintable(viewer.Message()));
  }

  // Every camera raw type of the catalogue opens through the raw reader: a
  // picture reader would know none of their names.
  void aRawFileShowsItsEmbeddedPreview_data() {
    QTest::addColumn<QString>("name");
    // One row per catalogue entry marked cameraRaw, named by its extension, so a new raw type is
    // tested without touching this file.
    for (const FileType& type : FileTypes()) {
      const QString extension =
          QString::fromLatin1(type.extension.data(), static_cast<int>(type.extension.size()));
      if (type.cameraRaw) QTest::newRow(qPrintable(extension)) << "temp1." + extension;
    }
  }
  void aRawFileShowsItsEmbeddedPreview() {
    QFETCH(QString, name);
    CPreview2 viewer;
    viewer.resize(400, 300);
    viewer.ShowFile(Write(name.toStdString(), RawWithPreview(Jpeg(160, 120, QColor(200, 40, 40)))),
                    1);
    // The 160 × 120 result is the embedded JPEG, not the 256 × 192 sensor data, and the red centre
    // pixel confirms its colour.
    QCOMPARE(viewer.Picture().size(), QSize(160, 120));
    QVERIFY(qRed(viewer.Picture().pixel(80, 60)) > 150);
  }

  void theMediaWindowPlaysAtOnceAndItsStopSequenceLetsGoOfTheFile() {
    const QString path = Write("temp1.WAV", Wave());
    CMediaPreviewDlg media(path);
    media.show();
    QMediaPlayer* player = media.Player()->Player();
    // The player is given the file and is already playing by the time show returns, without any
    // click.
    QCOMPARE(player->source(), QUrl::fromLocalFile(path));
    QCOMPARE(player->playbackState(), QMediaPlayer::PlayingState);
    const QString dir = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    if (!dir.isEmpty()) media.grab().save(dir + "/5-media-preview.png");

    // Only the animation area grows with the window; it cannot get smaller.
    QVERIFY(media.isSizeGripEnabled());
    // The minimum size equals the opening size, so the window can only grow.
    QCOMPARE(media.minimumSize(), media.size());
    const QRect playerBefore = media.Player()->geometry();
    // The control named "1027" is the animation area.
    const QRect animationBefore = media.findChild<QWidget*>("1027")->geometry();
    media.resize(media.size() + QSize(100, 50));
    QCOMPARE(media.Player()->geometry(), playerBefore);
    // The whole 100 × 50 growth goes to the animation area while the player keeps its geometry.
    QCOMPARE(media.findChild<QWidget*>("1027")->geometry().size(),
             animationBefore.size() + QSize(100, 50));
    // The grown animation area lies over the play button; a click there, found
    // by its position in the window, still reaches the button.
    auto* play = Control<QToolButton>(&media, "playPause");
    // The play button's top-left corner lies inside the grown animation area, so the click below
    // has to pass through the overlap.
    QVERIFY(media.findChild<QWidget*>("1027")->geometry().contains(play->mapTo(&media, QPoint())));
    // Clicking through the window handle at a window position makes Qt find the target widget
    // itself, as a real click would.
    QTest::mouseClick(media.windowHandle(), Qt::LeftButton, {},
                      play->mapTo(&media, play->rect().center()));
    QCOMPARE(player->playbackState(), QMediaPlayer::PausedState);

    media.close();
    // After the close the player is stopped and has no source, so nothing holds the file when it
    // is deleted.
    QVERIFY(player->source().isEmpty());
    QCOMPARE(player->playbackState(), QMediaPlayer::StoppedState);
    QVERIFY(!QFile::exists(path));
  }

  void escapeClosesTheMediaWindowAndLeavesTheFile() {
    // An MP3 name with WAV bytes; only Escape's effect on the window and the file is checked.
    const QString path = Write("temp1.MP3", Wave());
    CMediaPreviewDlg media(path);
    media.show();
    QVERIFY(QTest::qWaitForWindowActive(&media));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Escape hides the window without removing the file, unlike OK or the frame's close.
    QVERIFY(!media.isVisible());
    QVERIFY(QFile::exists(path));
  }

  // Whichever of the player's controls has the focus, Enter is the window's OK.
  void enterIsOkInTheMediaWindow_data() {
    QTest::addColumn<QString>("control");
    // One row per player control, by object name.
    for (const char* control : {"playPause", "seekBar", "mute", "volume"})
      QTest::newRow(control) << control;
  }
  void enterIsOkInTheMediaWindow() {
    QFETCH(QString, control);
    const QString path = Write("temp1.WAV", Wave());
    CMediaPreviewDlg media(path);
    media.show();
    QVERIFY(QTest::qWaitForWindowActive(&media));
    QWidget* focused = Control<QWidget>(&media, control.toUtf8().constData());
    // The seek bar stays disabled until the file is known to be seekable, so the test waits for
    // that before giving focus.
    QTRY_VERIFY(focused->isEnabled());  // the seek bar, once the file is known to be seekable
    focused->setFocus();
    QCOMPARE(QApplication::focusWidget(), focused);
    QTest::keyClick(focused, Qt::Key_Return);
    // Return on any control accepts the dialog, and acceptance deletes the file.
    QCOMPARE(media.result(), int(QDialog::Accepted));
    QVERIFY(!media.isVisible());
    QVERIFY(!QFile::exists(path));
  }

  void theControlsPlayPauseSeekAndSetTheVolume() {
    CMediaPreviewDlg media(CopyMedia("MP3"));
    media.show();
    QVERIFY(QTest::qWaitForWindowActive(&media));
    QVERIFY(Loaded(media));
    QMediaPlayer* player = media.Player()->Player();
    auto* play = Control<QToolButton>(&media, "playPause");
    // The play button has focus when the window opens.
    QCOMPARE(QApplication::focusWidget(), play);
    QTest::mouseClick(play, Qt::LeftButton);
    QCOMPARE(player->playbackState(), QMediaPlayer::PausedState);
    QTest::mouseClick(play, Qt::LeftButton);
    QCOMPARE(player->playbackState(), QMediaPlayer::PlayingState);
    // Space on the focused play button toggles like a click.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(player->playbackState(), QMediaPlayer::PausedState);

    // A click on the seek bar goes to the time under the pointer.
    auto* seekBar = Control<QSlider>(&media, "seekBar");
    // Three quarters of about three seconds is near 2250 ms; the check allows 300 ms either side
    // of 2270.
    QTest::mouseClick(seekBar, Qt::LeftButton, {},
                      QPoint(seekBar->width() * 3 / 4, seekBar->height() / 2));
    // The click also moves focus to the seek bar, so the arrow keys below go to it.
    QCOMPARE(QApplication::focusWidget(), seekBar);
    QTRY_VERIFY2(std::abs(player->position() - 2270) < 300,
                 qPrintable(QString::number(player->position())));
    QTRY_COMPARE(Control<QLabel>(&media, "time")->text(), QString("0:02 / 0:03"));
    // A 5-second step from about 2.3 s is clamped at 0, and the step forward is clamped near the
    // end.
    QTest::keyClick(seekBar, Qt::Key_Left);  // 5 seconds back: the start
    QTRY_COMPARE(player->position(), qint64(0));
    QTest::keyClick(seekBar, Qt::Key_Right);  // 5 seconds on: the end
    QTRY_VERIFY(player->position() > 2900);

    // On the volume slider the arrows change the volume, not the time.
    QAudioOutput* output = media.Player()->AudioOutput();
    // Volume starts at full.
    QCOMPARE(output->volume(), 1.0f);
    auto* volume = Control<QSlider>(&media, "volume");
    // A click 4 pixels from the left edge sets a value well below 100.
    QTest::mouseClick(volume, Qt::LeftButton, {}, QPoint(4, volume->height() / 2));
    QCOMPARE(QApplication::focusWidget(), volume);
    const int clicked = volume->value();
    QVERIFY(clicked < 100);
    const qint64 at = player->position();
    QTest::keyClick(volume, Qt::Key_Left);
    // One Left press lowers the slider by 5 and must not move the playback position.
    QCOMPARE(volume->value(), clicked - 5);
    QVERIFY(output->volume() < 0.5f);
    QCOMPARE(player->position(), at);
    QTest::mouseClick(Control<QToolButton>(&media, "mute"), Qt::LeftButton);
    QVERIFY(output->isMuted());
    // Raising the volume while muted also unmutes.
    QTest::keyClick(volume, Qt::Key_Right);  // turning it up turns the sound back on
    QVERIFY(!output->isMuted());
    // OnOK closes the window so cleanup finds no visible window.
    media.OnOK();
  }

  void aFileWithoutVideoShowsItsNameOnAPicture() {
    CMediaPreviewDlg media(CopyMedia("MP3"));
    // The title is set before show, and the poster must show this title rather than the file's own
    // name.
    media.Player()->SetTitle("FoundFile7.MP3");
    media.show();
    QTRY_VERIFY(media.Player()->ShowsTitlePicture());
    QVERIFY(media.Player()->Message().isEmpty());
    auto* poster = Control<QLabel>(&media, "poster");
    const QImage shown = poster->pixmap().toImage();
    // The shown poster equals the artwork rendered at the label's size with the set title, and
    // differs from one rendered with the file name.
    QCOMPARE(shown, artwork::MediaPoster(poster->size(), "FoundFile7.MP3").toImage());
    QVERIFY(shown != artwork::MediaPoster(poster->size(), "temp1.MP3").toImage());
    QVERIFY(qBlue(shown.pixel(10, 10)) > 40);  // not black
    const QString dir = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    if (!dir.isEmpty()) media.grab().save(dir + "/5-audio-preview.png");
    media.OnOK();
  }

  void aFileThatHasEndedPlaysAgainFromItsStart_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("video");
    QTest::newRow("audio") << "MP3" << false;
    QTest::newRow("video") << "AVI" << true;
  }
  void aFileThatHasEndedPlaysAgainFromItsStart() {
    QFETCH(QString, type);
    QFETCH(bool, video);
    CMediaPreviewDlg media(CopyMedia(type));
    media.show();
    QVERIFY(QTest::qWaitForWindowActive(&media));
    QMediaPlayer* player = media.Player()->Player();
    // The samples are 3 s and 1.5 s long; 10 s leaves room for a slow backend.
    QTRY_COMPARE_WITH_TIMEOUT(player->mediaStatus(), QMediaPlayer::EndOfMedia, 10000);
    QCOMPARE(player->hasVideo(), video);
    // Only a file without video gets the title picture.
    QCOMPARE(media.Player()->ShowsTitlePicture(), !video);
    auto* play = Control<QToolButton>(&media, "playPause");
    // At the end the play button offers to play again, and a click restarts near the start, within
    // the first second.
    QCOMPARE(play->toolTip(), QString("Play again (Space)"));
    QTest::mouseClick(play, Qt::LeftButton);
    QCOMPARE(player->playbackState(), QMediaPlayer::PlayingState);
    QTRY_VERIFY(player->position() > 0 && player->position() < 1000);
    QCOMPARE(play->toolTip(), QString("Pause (Space)"));
    media.OnOK();
  }

  void filesThePlayerCannotPlaySayWhy_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // A MIDI tune of one note followed by other data, as a find whose end is
    // not known is copied out: the decoder gives up without saying why.
    QByteArray tune(
        "MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x0c"
        "\0\x90\x3c\x64\x60\x80\x3c\x40\0\xff\x2f\0",
        34);
    // A fixed seed gives the same 100000 trailing bytes on every run, so failures repeat.
    std::uint32_t noise = 12345;
    for (int i = 0; i < 100000; ++i) {
      noise = noise * 1103515245 + 12345;
      tune.append(static_cast<char>(noise >> 24));
    }
    QTest::newRow("no media at all") << "temp1.MOV" << QByteArray(30000, 'x');
    QTest::newRow("empty") << "temp1.WAV" << QByteArray();
    QTest::newRow("followed by other data") << "temp1.MID" << tune;
  }
  void filesThePlayerCannotPlaySayWhy() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    CMediaPreviewDlg media(Write(name.toStdString(), bytes.toStdString()));
    media.show();
    QTRY_VERIFY(!media.Player()->Message().isEmpty());
    QVERIFY2(media.Player()->Message().startsWith("Cannot play this file: "),
             qPrintable(media.Player()->Message()));
    // The message must not pass the backend's bare "stream error" text on to the user.
    QVERIFY(!media.Player()->Message().contains("stream error"));
    QVERIFY(!media.Player()->ShowsTitlePicture());
    auto* play = Control<QToolButton>(&media, "playPause");
    // With nothing playable the play button is disabled and keeps its plain tooltip.
    QVERIFY(!play->isEnabled());
    QCOMPARE(play->toolTip(), QString("Play (Space)"));
    media.close();
  }

  // The thumbnails of one type stay in the list while the tree's current item
  // moves to another type (a right-click): a double-click previews the find
  // as what it is.
  void aFindIsPreviewedAsItsOwnTypeWhateverTheTreeShows() {
    const auto tone = test::ReadFileBytes(*media_ / "sample.MP3");
    // The JPEG is planted at sector 100 and the MP3 at sector 600 of the same card, so the search
    // finds one of each type.
    const auto window = SearchedWindow(Card({{100, Jpeg(640, 480, QColor(240, 200, 30))},
                                             {600, std::string(tone.begin(), tone.end())}}));
    QVERIFY(window);
    CRecoveryDlg& dlg = *window;
    auto* tree = dlg.findChild<CFolderSelectTree*>(ControlName(IDC_RESULTS_TREE));
    auto* list = dlg.findChild<CThumbnailList*>(ControlName(IDC_THUMBNAIL_LIST));
    const auto item = [&](const char* type) {
      // Tree items are found by their text anywhere in the tree; null when the search made no such
      // folder.
      const auto found = tree->findItems(type, Qt::MatchExactly | Qt::MatchRecursive);
      return found.isEmpty() ? nullptr : found.first();
    };
    QVERIFY(item("JPG") && item("MP3"));
    QSignalSpy built(list, &CThumbnailList::buildEnded);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(item("JPG")).center());
    QVERIFY(built.wait(10000));
    QCOMPARE(list->count(), 1);

    // A right-click opens a context menu whose loop would block the test, so a timer polls every
    // 10 ms and closes the first popup with Escape.
    QTimer menuCloser;
    menuCloser.setInterval(10);
    connect(&menuCloser, &QTimer::timeout, [&] {
      if (QWidget* menu = QApplication::activePopupWidget()) {
        menuCloser.stop();
        QTest::keyClick(menu, Qt::Key_Escape);
      }
    });
    menuCloser.start();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {},
                      tree->visualItemRect(item("MP3")).center());
    QCOMPARE(tree->currentItem()->text(0), QString("MP3"));
    // The current item is now MP3, but the list still holds the single JPEG thumbnail.
    QCOMPARE(list->count(), 1);

    // The timer waits for a preview window to become the active modal, records which class opened
    // and closes it, since the preview's own loop would otherwise block the double-click.
    QString opened;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      // Other modal widgets are ignored, so only a preview window stops the timer.
      if (!qobject_cast<CPreviewDlg*>(modal) && !qobject_cast<CMediaPreviewDlg*>(modal)) return;
      closer.stop();
      opened = modal->metaObject()->className();
      modal->close();
    });
    closer.start();
    // A double click is a press and release, then a second press the system
    // reports as a double click.
    const QPoint thumbnail = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, thumbnail);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, thumbnail);
    QCOMPARE(opened, QString("CPreviewDlg"));
    // The preview file is named after the find's own type, not the type the tree shows.
    QVERIFY2(dlg.PreviewFilePath().endsWith("/temp1.JPG"), qPrintable(dlg.PreviewFilePath()));
    // The temporary copy is gone once the preview closes.
    QVERIFY(!QFile::exists(dlg.PreviewFilePath()));
  }

  void aDoubleClickedPicturePreviewsAndLeavesNoTemporaryFile() {
    const auto window = SearchedWindow(Card({{100, Jpeg(640, 480, QColor(240, 200, 30))}}));
    QVERIFY(window);
    CRecoveryDlg& dlg = *window;
    auto* tree = dlg.findChild<CFolderSelectTree*>(ControlName(IDC_RESULTS_TREE));
    auto* list = dlg.findChild<CThumbnailList*>(ControlName(IDC_THUMBNAIL_LIST));
    QSignalSpy built(list, &CThumbnailList::buildEnded);
    // The first child of the first top-level tree item is taken to be the JPG folder, the only
    // type on this card.
    const QTreeWidgetItem* jpg = tree->topLevelItem(0)->child(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(jpg).center());
    QVERIFY(built.wait(10000));
    QCOMPARE(list->count(), 1);

    bool shown = false;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, [&] {
      auto* preview = qobject_cast<CPreviewDlg*>(QApplication::activeModalWidget());
      if (!preview) return;
      closer.stop();
      // Whether a picture was decoded is read while the window is open, then OK is clicked to
      // close it.
      shown = !preview->Viewer()->Picture().isNull();
      QTest::mouseClick(preview->findChild<QWidget*>("1"), Qt::LeftButton);
    });
    closer.start();
    const QPoint thumbnail = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, thumbnail);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, thumbnail);
    QVERIFY(shown);
    QVERIFY(dlg.PreviewFilePath().endsWith("/temp1.JPG"));
    QVERIFY(!QFile::exists(dlg.PreviewFilePath()));

    // While thumbnails are being made, a preview is refused.
    test::FakeVolumeSource slow;
    // Every read on this fake 1 MiB disk blocks until release is set, keeping the thumbnail build
    // busy for as long as the test needs.
    auto disk = slow.AddDisk('F', 1 << 20);
    std::atomic<bool> release{false};
    disk->onRead = [&](std::uint64_t) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const std::vector<FoundFile> files = {{.name = "X1.JPG", .type = "JPG", .copyLength = 1024}};
    // One 1024-byte JPG find is built from the slow disk into the per-test folder.
    QVERIFY(list->StartBuild({files, "JPG", slow, "F", folder_->Path(), list->StopFlag()}));
    QVERIFY(list->IsBusy());
    // The answerer answers the next prompt with IDOK and keeps its text for the check.
    PromptAnswerer ok(IDOK);
    dlg.OnPreviewRequest(list->item(0));
    QCOMPARE(ok.Text(), QString("Please stop the current process for preview"));
    // Releasing the reads before StopAndWait lets the build thread finish, and it must end before
    // release and slow, which the read hook refers to, go out of scope.
    release = true;
    list->StopAndWait();
  }
};

GUI_TEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
