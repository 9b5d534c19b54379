// What the window shows and saves of the files a card's file system still
// lists: the thumbnails' tooltips, and the folder dialog's "Keep the original
// names and dates".

#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/CStartupSplash.h"
#include "gui/GuiTestSupport.h"
#include "results/CThumbnailList.h"
#include "results/OriginalFileText.h"
#include "support/CardImages.h"
#include "support/FileSamples.h"
#include "support/TestFiles.h"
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
  void TerminateProcess(int) override {}
};

const std::string kParty = test::SampleJpeg(9000);
const std::string kOld = test::SampleJpeg(4000);

// Answers the folder dialog when it opens: ticks the box if asked, chooses folder.
class FolderAnswerer {
 public:
  FolderAnswerer(QString folder, bool keepNames) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this, folder, keepNames] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      timer_.stop();
      auto* keep = dialog->findChild<QCheckBox*>("keepOriginalNames");
      if (!keep) return dialog->reject();
      shownUnticked_ = !keep->isChecked();
      text_ = keep->text();
      if (keepNames) QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(5, keep->height() / 2));
      // Typed in full, as a person may: the dialog's folder view loads later.
      dialog->findChild<QLineEdit*>("fileNameEdit")->setText(folder);
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    timer_.start();
  }
  bool ShownUnticked() const { return shownUnticked_; }
  const QString& Text() const { return text_; }

 private:
  QTimer timer_;
  bool shownUnticked_ = false;
  QString text_;
};

}  // namespace

class OriginalNamesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::ScratchFolder> folder_;
  NamedDlg* dlg_ = nullptr;

  void ScanToResults() {
    auto* drives = dlg_->findChild<CDriveList*>(ControlName(IDC_DRIVE_LIST));
    QTest::mouseClick(drives->viewport(), Qt::LeftButton, {},
                      drives->visualItemRect(drives->topLevelItem(0)).center());
    dlg_->OnNext();
    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    dlg_->OnNext();
    QVERIFY(ended.wait(10000));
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
    QCOMPARE(tips, QStringList(
                       {"<html>Party at noon.jpg<br>2021-06-01 10:20:30<br>9,000 bytes</html>",
                        "<html>_LD.JPG<br>2017-07-14 02:40:00<br>4,000 bytes<br>deleted</html>"}));
  }

  void aTooltipShowsAHostileNameWithoutItsControls() {
    FoundFile find{"FoundFileJPG1.JPG", "JPG", 100};
    find.original =
        OriginalFile{"DCIM/photo\xE2\x80\xAEgpj.exe\x1B[2J<b>", 12, std::nullopt, false};
    QCOMPARE(OriginalFileToolTip(find),
             QString("<html>photo\uFFFDgpj.exe\uFFFD[2J&lt;b&gt;<br>12 bytes</html>"));
  }

  void savingKeepsTheOriginalNamesAndDatesOnlyWhenTicked_data() {
    QTest::addColumn<bool>("keepNames");
    QTest::addColumn<QStringList>("saved");
    QTest::newRow("unticked") << false << QStringList({"FoundFileJPG1.JPG", "FoundFileJPG2.JPG"});
    QTest::newRow("ticked") << true << QStringList({"Party at noon.jpg", "_LD.JPG"});
  }

  void savingKeepsTheOriginalNamesAndDatesOnlyWhenTicked() {
    QFETCH(bool, keepNames);
    QFETCH(QStringList, saved);
    ScanToResults();
    const QString out = QString::fromStdString((*folder_ / "out").string());
    QDir().mkpath(out);
    FolderAnswerer folder(out, keepNames);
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
    struct stat party {};
    QCOMPARE(::stat((out + "/Party at noon.jpg").toLocal8Bit().constData(), &party), 0);
    QCOMPARE(static_cast<long long>(party.st_mtime), 1622542830LL);
  }
};

QTEST_MAIN(OriginalNamesTest)
#include "OriginalNamesTest.moc"
