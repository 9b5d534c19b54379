// What the window shows and saves of the files a card's file system still
// lists: the thumbnails' names and tooltips, their properties, the preview
// windows' titles, and the folder dialog's "Keep the original names and dates".

#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "gui/GuiTestMain.h"
#include "gui/GuiTestSupport.h"
#include "results/CMediaPreviewDlg.h"
#include "results/CPreviewDlg.h"
#include "results/CThumbnailList.h"
#include "results/FindDetails.h"
#include "support/CardImages.h"
#include "support/FileSamples.h"
#include "support/TestFiles.h"
#include "ui/CStartupSplash.h"
#include "wizard/CDriveList.h"
#include "wizard/CRecoveryDlg.h"
#include "wizard/ControlIds.h"

using namespace brindlewick;

namespace {

// The window, but for ending the process.
class NamedDlg : public CRecoveryDlg {
 public:
  using CRecoveryDlg::CRecoveryDlg;

 protected:
  // Doing nothing here keeps the test process running whatever code the window passes.
  void TerminateProcess(int) override {}
};

// Sizes 9000 and 4000 reappear as "9,000 bytes" and "4,000 bytes" in the expected tooltips.
const std::string kParty = test::SampleJpeg(9000);
const std::string kOld = test::SampleJpeg(4000);
const std::string kTone = test::SampleMp3(10);

// The photos of the named card: two its file system lists, one it does not.
const std::string& Photo(int index) {
  // Encoded once on first use and kept for the process, so the returned references stay valid;
  // index must be 0, 1 or 2.
  static const std::string photos[] = {guitest::Jpeg(1600, 1200, QColor(200, 60, 40)),
                                       guitest::Jpeg(800, 600, QColor(40, 160, 90)),
                                       guitest::Jpeg(640, 480, QColor(40, 80, 200))};
  return photos[index];
}
// The encoded size grouped as the default locale does, e.g. a 12345-byte photo as "12,345 bytes"
// in an English locale.
QString PhotoSize(int photo) {
  return QLocale().toString(static_cast<qulonglong>(Photo(photo).size())) + " bytes";
}

}  // namespace

class OriginalNamesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::ScratchFolder> folder_;
  NamedDlg* dlg_ = nullptr;

  // QVERIFY can only return from this void helper, so a failed search is logged and the caller
  // goes on.
  void ScanToResults() { QVERIFY(guitest::SearchFirstDrive(dlg_)); }
  // Replaces the window by one on a card whose file system lists two photos
  // (the second deleted) and a sound, with a third photo in its free space:
  // searched, its thumbnails of the type shown, the list focused. Returns why
  // such a card cannot be made here.
  std::string OpenNamedCard(const QString& type) {
    // dlg_ is cleared before any early return, so cleanup never deletes the window twice.
    delete dlg_;
    dlg_ = nullptr;
    const auto image = *folder_ / "named.img";
    // MakeCard returns an empty string on success. Each entry gives a path, its bytes, a
    // modification time in Unix seconds and whether it is deleted.
    const std::string why = test::MakeCard(image, {},
                                           {{"DCIM/IMG_0004.JPG", Photo(0), 1622542830, false},
                                            {"DCIM/IMG_0005.JPG", Photo(1), 1622629230, true},
                                            {"MUSIC/TONE.MP3", kTone, 1622542830, false}});
    if (!why.empty()) return why;
    // Written straight into the image at byte (40·2048 − 2048)·512 = 40,894,464, that is sector
    // 79,872, so only the search finds it.
    test::WriteAt(image, (40 * 2048 - 2048) * 512, Photo(2));
    dlg_ = new NamedDlg(DriveTable::Build(("F=" + image.string()).c_str(), {}));
    dlg_->show();
    // QVERIFY returns void on failure, which this function's std::string return would not allow,
    // so it runs in a lambda. A failure is recorded and the setup goes on.
    [&] { QVERIFY(QTest::qWaitForWindowActive(dlg_)); }();
    ScanToResults();
    auto* list = dlg_->findChild<CThumbnailList*>(ControlName(IDC_THUMBNAIL_LIST));
    // The spy is made before ShowTypeFiles so that a buildEnded emitted at once is not missed.
    QSignalSpy built(list, &CThumbnailList::buildEnded);
    dlg_->ShowTypeFiles(type);
    [&] { QVERIFY(built.wait(10000)); }();
    list->setFocus();
    // Row 0 is made current so that Enter or the menu key acts on the first thumbnail.
    list->setCurrentRow(0);
    return {};
  }
  // Looked up on each call, because OpenNamedCard replaces the window.
  CThumbnailList* Thumbnails() {
    return guitest::Control<CThumbnailList>(dlg_, IDC_THUMBNAIL_LIST);
  }
  std::string Bytes(const QString& path) {
    const auto bytes = test::ReadFileBytes(path.toStdString());
    return {bytes.begin(), bytes.end()};
  }

 private slots:
  void initTestCase() {
    g_splashWanted = false;
    // FAT keeps local time: the card is written, and read, in UTC.
    qputenv("TZ", "UTC");
    ::tzset();
  }

  // Each test starts on card.img with one listed photo and one deleted photo. When the card cannot
  // be made, the test is skipped before any window exists.
  void init() {
    folder_ = std::make_unique<test::ScratchFolder>();
    const auto image = *folder_ / "card.img";
    const std::string why = test::MakeCard(image, {},
                                           {{"DCIM/Party at noon.jpg", kParty, 1622542830, false},
                                            {"DCIM/OLD.JPG", kOld, 1500000000, true}});
    if (!why.empty()) QSKIP(why.c_str());
    dlg_ = new NamedDlg(DriveTable::Build(("F=" + image.string()).c_str(), {}));
    dlg_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg_));
  }

  void cleanup() {
    delete dlg_;
    dlg_ = nullptr;
    folder_.reset();
    // No top-level widget may outlive the window: a preview, menu or prompt left open fails the
    // test here.
    QCOMPARE(QApplication::topLevelWidgets().size(), 0);
  }

  void aThumbnailsTooltipTellsTheOriginalNameDateSizeAndState() {
    ScanToResults();
    auto* list = dlg_->findChild<CThumbnailList*>(ControlName(IDC_THUMBNAIL_LIST));
    QSignalSpy built(list, &CThumbnailList::buildEnded);
    dlg_->ShowTypeFiles("JPG");
    QVERIFY(built.wait(10000));
    QCOMPARE(list->count(), 2);
    QStringList tips;
    for (int i = 0; i < list->count(); ++i) tips << list->item(i)->toolTip();
    // In UTC, 1622542830 shows as 2021-06-01 10:20:30 and 1500000000 as 2017-07-14 02:40:00. The
    // deleted OLD.JPG shows with "_" as its first letter and gains a "deleted" line.
    QCOMPARE(tips, QStringList(
                       {"<html>Party at noon.jpg<br>2021-06-01 10:20:30<br>9,000 bytes</html>",
                        "<html>_LD.JPG<br>2017-07-14 02:40:00<br>4,000 bytes<br>deleted</html>"}));
  }

  void aTooltipShowsAHostileNameWithoutItsControls() {
    // Built by hand, with no card. With no date, the tooltip holds only name and size. The folder
    // is dropped, each of the name's control characters becomes U+FFFD and its angle brackets
    // become entities.
    FoundFile find{"FoundFileJPG1.JPG", "JPG", 100};
    find.original =
        OriginalFile{"DCIM/photo\xE2\x80\xAEgpj.exe\x1B[2J<b>", 12, std::nullopt, false};
    QCOMPARE(OriginalFileToolTip(find),
             QString("<html>photo\uFFFDgpj.exe\uFFFD[2J&lt;b&gt;<br>12 bytes</html>"));
  }

  void aThumbnailIsLabelledWithItsFilesNameOrElseItsOwn() {
    if (const std::string why = OpenNamedCard("JPG"); !why.empty()) QSKIP(why.c_str());
    QStringList labels;
    for (int i = 0; i < Thumbnails()->count(); ++i) labels << Thumbnails()->item(i)->text();
    // A listed file keeps its name, a deleted one gets "_" as its first letter, and the photo
    // found only in free space keeps its found name.
    QCOMPARE(labels, QStringList({"IMG_0004.JPG", "_MG_0005.JPG", "FoundFileJPG4.JPG"}));
    const QString dir = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    // Saved only when BW_SCREENSHOT_DIR names a folder.
    if (!dir.isEmpty()) dlg_->grab().save(dir + "/3-named-thumbnails.png");
  }

  // Recover Selected finds the selected thumbnails' finds whatever they are labelled.
  void recoverSelectedSavesTheFindsOfTheSelectedThumbnails() {
    if (const std::string why = OpenNamedCard("JPG"); !why.empty()) QSKIP(why.c_str());
    // Rows 0 and 2 are labelled IMG_0004.JPG and FoundFileJPG4.JPG, yet with the box unticked they
    // are saved under their found names.
    Thumbnails()->item(0)->setSelected(true);
    Thumbnails()->item(2)->setSelected(true);
    const QString out = QString::fromStdString((*folder_ / "out").string());
    QDir().mkpath(out);
    // Both answerers poll, so they are made before the call whose dialogs they answer.
    guitest::FolderAnswerer folder(out, "keepOriginalNames", false);
    guitest::PromptAnswerer no(IDNO);  // "Open the folder now?"
    dlg_->OnRecoverSelected();
    QTRY_VERIFY(!no.Text().isEmpty());
    QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name),
             QStringList({"FoundFileJPG1.JPG", "FoundFileJPG4.JPG"}));
  }

  // Enter on the first thumbnail opens its preview; the title as it opens,
  // then after each key.
  void aPreviewsTitleTellsTheFindAndFollowsTheKeys_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("lastRow");
    const QString listed =
        "IMG_0004.JPG, 2021-06-01 10:20:30, " + PhotoSize(0) + ", 1600 x 1200 pixels - Preview";
    const QString deleted =
        "_MG_0005.JPG, 2021-06-02 10:20:30, " + PhotoSize(1) + ", 800 x 600 pixels - Preview";
    // Not listed: its own name, and the size where the deep check found its end.
    const QString loose = "FoundFileJPG4.JPG, " + PhotoSize(2) + ", 640 x 480 pixels - Preview";
    // Traced: Enter opens row 0 (listed). Two Rights give rows 1 and 2, and a third Right stays on
    // the last row. Left returns to 1, PageUp goes to 0 and PageDown to 1, the row current after
    // closing.
    QTest::newRow("pictures") << "JPG"
                              << QList<int>{Qt::Key_Right, Qt::Key_Right,  Qt::Key_Right,
                                            Qt::Key_Left,  Qt::Key_PageUp, Qt::Key_PageDown}
                              << QStringList{listed,  deleted, loose,  loose,
                                             deleted, listed,  deleted}
                              << 1;
    // One title and no keys: the MP3 opens in the media preview.
    QTest::newRow("sound") << "MP3" << QList<int>{}
                           << QStringList{"TONE.MP3, 2021-06-01 10:20:30, 4,170 bytes - Media "
                                          "Preview"}
                           << 0;
  }
  void aPreviewsTitleTellsTheFindAndFollowsTheKeys() {
    QFETCH(QString, type);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, titles);
    QFETCH(int, lastRow);
    if (const std::string why = OpenNamedCard(type); !why.empty()) QSKIP(why.c_str());
    QStringList seen;
    // Enter opens the preview modally, so this timer polls every 10 ms inside its loop. It sends
    // the keys, records each title and then closes the preview. It waits until the preview is
    // active so that the keys reach its focus.
    QTimer driver;
    driver.setInterval(10);
    connect(&driver, &QTimer::timeout, [&] {
      QWidget* window = QApplication::activeModalWidget();
      if (!qobject_cast<CPreviewDlg*>(window) && !qobject_cast<CMediaPreviewDlg*>(window)) return;
      if (!window->isActiveWindow()) return;
      driver.stop();
      seen << window->windowTitle();
      for (const int key : keys) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
        seen << window->windowTitle();
      }
      window->close();
    });
    driver.start();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(seen, titles);
    QCOMPARE(Thumbnails()->currentRow(), lastRow);
    // No file may remain at the window's PreviewFilePath once the preview is closed.
    QVERIFY(!QFile::exists(dlg_->PreviewFilePath()));
  }

  void aThumbnailsPropertiesAreReachedFromTheKeyboard_data() {
    // The listed row opens its menu with the menu key and the deleted row with Shift+F10. A find
    // the card does not list gets only its name, size and sector.
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("shiftF10");      // else the menu key
    QTest::addColumn<QStringList>("lines");  // %1: the find's sector
    QTest::newRow("listed") << 0 << false << QStringList{"Name: IMG_0004.JPG",
                                                         "Folder: DCIM",
                                                         "Date: 2021-06-01 10:20:30",
                                                         "Size: " + PhotoSize(0),
                                                         "Deleted: no",
                                                         "Found as FoundFileJPG1.JPG at sector %1"};
    QTest::newRow("deleted") << 1 << true << QStringList{"Name: _MG_0005.JPG",
                                                         "Folder: DCIM",
                                                         "Date: 2021-06-02 10:20:30",
                                                         "Size: " + PhotoSize(1),
                                                         "Deleted: yes",
                                                         "Found as FoundFileJPG2.JPG at sector %1"};
    QTest::newRow("not listed") << 2 << false
                                << QStringList{"Name: FoundFileJPG4.JPG", "Size: " + PhotoSize(2),
                                               "Found at sector %1"};
  }
  void aThumbnailsPropertiesAreReachedFromTheKeyboard() {
    QFETCH(int, row);
    QFETCH(bool, shiftF10);
    QFETCH(QStringList, lines);
    if (const std::string why = OpenNamedCard("JPG"); !why.empty()) QSKIP(why.c_str());
    Thumbnails()->setCurrentRow(row);
    QStringList offered;
    QTimer chooser;
    chooser.setInterval(10);
    // The context menu blocks in its own loop, so this timer records its entries and presses R,
    // the mnemonic of "P&roperties".
    connect(&chooser, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      chooser.stop();
      for (const QAction* action : menu->actions()) offered << action->text();
      QTest::keyClick(menu, Qt::Key_R);
    });
    chooser.start();
    guitest::PromptAnswerer ok(IDOK);
    QTest::keyClick(QApplication::focusWidget(), shiftF10 ? Qt::Key_F10 : Qt::Key_Menu,
                    shiftF10 ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(offered, QStringList({"&Preview", "P&roperties"}));
    QTRY_VERIFY(!ok.Text().isEmpty());
    const std::string name = CThumbnailList::FoundNameOf(Thumbnails()->item(row)).toStdString();
    // The sector of the find whose found name the thumbnail carries; it stays 0 if none matches.
    std::uint64_t sector = 0;
    for (const FoundFile& file : dlg_->FoundFiles().Files())
      if (file.name == name) sector = file.startSector;
    QCOMPARE(ok.Text(), lines.join('\n').arg(sector));
  }

  void savingKeepsTheOriginalNamesAndDatesOnlyWhenTicked_data() {
    QTest::addColumn<bool>("keepNames");
    QTest::addColumn<QStringList>("saved");
    // Unticked, finds are saved under their found names. Ticked, they are saved under the names
    // the card lists, the deleted one with "_" first.
    QTest::newRow("unticked") << false << QStringList({"FoundFileJPG1.JPG", "FoundFileJPG2.JPG"});
    QTest::newRow("ticked") << true << QStringList({"Party at noon.jpg", "_LD.JPG"});
  }

  void savingKeepsTheOriginalNamesAndDatesOnlyWhenTicked() {
    QFETCH(bool, keepNames);
    QFETCH(QStringList, saved);
    ScanToResults();
    const QString out = QString::fromStdString((*folder_ / "out").string());
    QDir().mkpath(out);
    // The box is ticked only for the "ticked" row; both rows check that it opens unticked with
    // that label.
    guitest::FolderAnswerer folder(out, "keepOriginalNames", keepNames);
    guitest::PromptAnswerer no(IDNO);  // "Open the folder now?"
    dlg_->OnRecoverAll();
    QTRY_VERIFY(!no.Text().isEmpty());
    QVERIFY2(no.Text().contains(" saved in " + out + "."), qPrintable(no.Text()));
    QVERIFY(folder.ShownUnticked());
    QCOMPARE(folder.Text(), QString("Keep the original names and dates"));
    QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), saved);
    if (!keepNames) return;
    // Each is copied from its first byte on.
    QCOMPARE(Bytes(out + "/Party at noon.jpg").substr(0, kParty.size()), kParty);
    QCOMPARE(Bytes(out + "/_LD.JPG").substr(0, kOld.size()), kOld);
    // With names kept, the file's modification time is set to the card's, 1622542830 seconds.
    struct stat party {};
    QCOMPARE(::stat((out + "/Party at noon.jpg").toLocal8Bit().constData(), &party), 0);
    QCOMPARE(static_cast<long long>(party.st_mtime), 1622542830LL);
  }
};

// Registered under "OriginalNamesTest", the name the shared test executable takes as its first
// argument.
GUI_TEST_MAIN(OriginalNamesTest)
#include "OriginalNamesTest.moc"
