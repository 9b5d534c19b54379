// A find the deep check judged not whole: its thumbnail's mark and tooltip,
// the status line's count, and the folder dialog's "Leave out files that may
// be damaged".

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "gui/GuiTestMain.h"
#include "gui/GuiTestSupport.h"
#include "results/CThumbnailList.h"
#include "support/TestFiles.h"
#include "ui/CStartupSplash.h"
#include "wizard/CRecoveryDlg.h"
#include "wizard/ControlIds.h"

using namespace brindlewick;

namespace {

class DamageDlg : public CRecoveryDlg {
 public:
  using CRecoveryDlg::CRecoveryDlg;

 protected:
  void TerminateProcess(int) override {}
};

// Built once on first call and reused, so the whole copy and the cut copy start with the same
// bytes.
const std::string& Photo() {
  static const std::string photo = guitest::Jpeg(320, 240, QColor(30, 60, 200));
  return photo;
}

// Whether the picture's top right corner shows the warning sign's amber.
bool CarriesTheMark(const QListWidgetItem* item) {
  // The icon is rendered at 100x100 and only its top third of rows and right third of columns are
  // scanned; any one pixel with red above 230, green between 150 and 210 and blue below 80 counts
  // as the mark.
  const QImage picture = item->icon().pixmap(100, 100).toImage();
  for (int y = 0; y < picture.height() / 3; ++y) {
    for (int x = picture.width() * 2 / 3; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.red() > 230 && c.green() > 150 && c.green() < 210 && c.blue() < 80) return true;
    }
  }
  return false;
}

}  // namespace

class DamagedFindsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::ScratchFolder> folder_;
  DamageDlg* dlg_ = nullptr;

  // A card of 64 sectors with a whole photo at sector 10 and one cut by the
  // card's end at 62, searched with the deep check, the photos' thumbnails shown.
  void OpenCard() {
    // Each test gets a fresh scratch folder, which cleanup() releases.
    folder_ = std::make_unique<test::ScratchFolder>();
    const auto image = *folder_ / "card.img";
    test::WriteAt(image, 10 * 512, Photo());
    // The cut copy keeps only 2 sectors, so the photo must be longer than that for the copy to
    // actually be cut.
    QVERIFY(Photo().size() > 2 * 512);
    // Starts at byte 62 * 512 = 31744 and writes 1024 bytes, ending at 32768, the end of the
    // 64-sector card.
    test::WriteAt(image, 62 * 512, Photo().substr(0, 2 * 512));
    dlg_ = new DamageDlg(DriveTable::Build(("F=" + image.string()).c_str(), {}));
    dlg_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg_));
    QVERIFY(guitest::SearchFirstDrive(dlg_));
    // The spy is made before ShowTypeFiles so an early buildEnded is not missed.
    QSignalSpy built(Thumbnails(), &CThumbnailList::buildEnded);
    dlg_->ShowTypeFiles("JPG");
    QVERIFY(built.wait(10000));
  }
  CThumbnailList* Thumbnails() {
    return guitest::Control<CThumbnailList>(dlg_, IDC_THUMBNAIL_LIST);
  }

 private slots:
  void initTestCase() { g_splashWanted = false; }

  // Every dialog must be gone after each test; a leftover top-level widget fails the comparison.
  void cleanup() {
    delete dlg_;
    dlg_ = nullptr;
    folder_.reset();
    QCOMPARE(QApplication::topLevelWidgets().size(), 0);
  }

  void aDamagedFindsThumbnailIsMarkedAndItsTooltipSaysWhy() {
    OpenCard();
    CThumbnailList* list = Thumbnails();
    // The whole photo at sector 10 comes first and has no tooltip or mark; the cut one at sector
    // 62 is second.
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->toolTip(), QString());
    QVERIFY(!CarriesTheMark(list->item(0)));
    QCOMPARE(list->item(1)->toolTip(),
             QString("<html><b>May be damaged: cut at the end of the volume</b></html>"));
    QVERIFY(CarriesTheMark(list->item(1)));
    const QString status = guitest::Control<QLabel>(dlg_, IDC_SEARCH_STATUS)->toolTip();
    QVERIFY2(status.startsWith("Search complete: 2 files found (2 JPG); 1 file may be damaged on "),
             qPrintable(status));
    // A screenshot is saved only when BW_SCREENSHOT_DIR is set.
    const QString dir = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    if (!dir.isEmpty()) dlg_->grab().save(dir + "/3-damaged-thumbnail.png");
  }

  void recoveryLeavesOutTheDamagedFindsOnlyWhenTicked_data() {
    QTest::addColumn<bool>("leaveOut");
    QTest::addColumn<QStringList>("saved");
    // Unticked, both finds are saved; ticked, the cut second find is left out.
    QTest::newRow("unticked") << false << QStringList({"FoundFileJPG1.JPG", "FoundFileJPG2.JPG"});
    QTest::newRow("ticked") << true << QStringList({"FoundFileJPG1.JPG"});
  }
  void recoveryLeavesOutTheDamagedFindsOnlyWhenTicked() {
    QFETCH(bool, leaveOut);
    QFETCH(QStringList, saved);
    OpenCard();
    const QString out = QString::fromStdString((*folder_ / "out").string());
    QDir().mkpath(out);
    // Answers the folder dialog with the out folder and sets the leaveOutDamaged box to this row's
    // value.
    guitest::FolderAnswerer folder(out, "leaveOutDamaged", leaveOut);
    guitest::PromptAnswerer no(IDNO);  // "Open the folder now?"
    dlg_->OnRecoverAll();
    // The closing prompt's text is waited on as the sign that recovery has ended.
    QTRY_VERIFY(!no.Text().isEmpty());
    QVERIFY(folder.ShownUnticked());
    QCOMPARE(folder.Text(), QString("Leave out files that may be damaged"));
    QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), saved);
    // The left-out note appears in the prompt only when the box was ticked.
    QCOMPARE(no.Text().contains("\n1 that may be damaged was left out."), leaveOut);
  }
};

GUI_TEST_MAIN(DamagedFindsTest)
#include "DamagedFindsTest.moc"
