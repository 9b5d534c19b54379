// The wizard on real widgets: the three steps, the type list's rules, a real
// scan with Stop and Back.

#include <signal.h>
#include <unistd.h>

#include <QBuffer>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/CRecoveryApp.h"
#include "app/CTerminationSignals.h"
#include "gui/GuiTestMain.h"
#include "gui/GuiTestSupport.h"
#include "results/CFolderSelectTree.h"
#include "results/CThumbnailList.h"
#include "support/FakeClock.h"
#include "support/FakeVolume.h"
#include "support/FileSamples.h"
#include "support/LoopMount.h"
#include "support/TestFiles.h"
#include "ui/CImageButton.h"
#include "ui/CStartupSplash.h"
#include "volume/SectorReader.h"
#include "wizard/CDriveList.h"
#include "wizard/CFileNameSettingDlg.h"
#include "wizard/CRecoveryDlg.h"
#include "wizard/CScanReportAdapter.h"
#include "wizard/CTypeList.h"
#include "wizard/ControlIds.h"

using namespace brindlewick;
using guitest::PromptAnswerer;
using guitest::PromptSequence;

namespace {

const std::string kJpg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
const std::string kPng("\x89PNG\r\n\x1A\n", 8);
const QString kDeepOffer(
    "The standard check left out 1 camera JPEG, which only the deep check finds.\n\nSearch "
    "again with the deep check?");
const QString kDeepOn("Deep check: on (finds camera photos and their whole length)");
const QString kDeepOff(
    "Deep check: off (the standard check: camera photos are missed, and files are cut at their "
    "size). Setting turns it on.");

// What the main window holds at the moment the splash is shown.
class SplashWatch : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && !seen && qobject_cast<CStartupSplash*>(watched)) {
      seen = true;
      mainWindow = g_mainWindow;
      if (mainWindow) {
        windowVisible = mainWindow->isVisible();
        drives = guitest::Control<CDriveList>(mainWindow, IDC_DRIVE_LIST)->topLevelItemCount();
        types = guitest::Control<CTypeList>(mainWindow, IDC_TYPE_LIST)->rowCount();
      }
    }
    return false;
  }
  bool seen = false;
  CRecoveryDlg* mainWindow = nullptr;
  bool windowVisible = true;
  int drives = -1, types = -1;
};

}  // namespace

class RecoveryDlgTest : public QObject {
  Q_OBJECT

 private:
  template <typename T>
  T* Control(int id) {
    return guitest::Control<T>(dlg_, id);
  }
  bool Visible(int id) { return Control<QWidget>(id)->isVisible(); }

  void MakeDialog(const std::string& driveMap, bool standardCheck = true) {
    dlg_ = new CRecoveryDlg(
        DriveTable::Build(driveMap.c_str(), {}),
        standardCheck ? guitest::StandardCheckSettings(folder_->Path()) : SettingsStore());
    dlg_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg_));
  }
  void ClickDrive(int row) {
    auto* list = Control<CDriveList>(IDC_DRIVE_LIST);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(row)).center());
  }
  void Click(int id) { QTest::mouseClick(Control<QWidget>(id), Qt::LeftButton); }
  void ClickCheckBox(int row) {
    auto* list = Control<CTypeList>(IDC_TYPE_LIST);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      guitest::CheckBoxPoint(list, list->model()->index(row, 0)));
  }
  QLineEdit* ClickSizeCell(int row) {
    auto* list = Control<CTypeList>(IDC_TYPE_LIST);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row, 2)).center());
    return Control<QLineEdit>(IDC_SIZE_EDIT);
  }
  void EditSize(int row, const QString& text) {
    auto* editor = ClickSizeCell(row);
    QVERIFY(editor->isVisible());
    editor->setText(text);
    Control<CTypeList>(IDC_TYPE_LIST)->setFocus();  // leaving the box ends the edit
    QVERIFY(!editor->isVisible());
  }
  QString SizeCell(int row) { return Control<CTypeList>(IDC_TYPE_LIST)->item(row, 2)->text(); }
  QString CheckLine() { return Control<QLabel>(IDC_CHECK_LINE)->text(); }
  // Opens the Setting window with its toolbar button and fills it as a user
  // does: a click into each box to change (a null text leaves it), the text
  // typed over what is there, a click on the deep check box when it is to
  // change, and a click on OK.
  void ChangeSettings(const QString& prefix, const QString& size,
                      std::optional<bool> deep = std::nullopt) {
    bool filled = false;
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* setting = qobject_cast<CFileNameSettingDlg*>(modal);
      if (!setting) {
        if (modal) modal->close();  // not the Setting window: filled stays false
        return;
      }
      const auto fill = [&] {
        QVERIFY(QTest::qWaitForWindowActive(setting));
        for (const auto& [id, text] : {std::pair{"1016", prefix}, std::pair{"1025", size}}) {
          if (text.isNull()) continue;
          auto* box = setting->findChild<QLineEdit*>(id);
          QTest::mouseClick(box, Qt::LeftButton);
          QTRY_COMPARE(QApplication::focusWidget(), box);
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
          QTest::keyClicks(QApplication::focusWidget(), text);
        }
        auto* box = setting->findChild<QCheckBox*>("deepCheck");
        if (deep && box->isChecked() != *deep) QTest::mouseClick(box, Qt::LeftButton);
        QTest::mouseClick(setting->findChild<QPushButton*>("1"), Qt::LeftButton);
        filled = true;
      };
      fill();
      if (setting->isVisible()) setting->reject();  // never left open over a failed check
    });
    Click(IDC_SETTING);
    QVERIFY(filled);
    QVERIFY(!QApplication::activeModalWidget());
  }
  // Ticks or unticks the Setting window's deep check box, with a click, and OK.
  void SetDeepCheckBox(bool ticked) {
    ChangeSettings(QString(), QString(), ticked);
    QCOMPARE(dlg_->DeepCheck(), ticked);
  }
  void RunScan() {
    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    Click(IDC_NEXT);
    QCOMPARE(dlg_->Step(), 3);
    QVERIFY(ended.wait(20000));
  }
  void GoToTypeStep() {
    ClickDrive(0);
    QVERIFY(Visible(IDC_NEXT));
    Click(IDC_NEXT);
    QCOMPARE(dlg_->Step(), 2);
  }
  QStringList TreeTypes() {
    auto* tree = Control<QTreeWidget>(IDC_RESULTS_TREE);
    QStringList texts;
    if (tree->topLevelItemCount() == 0) return texts;
    const QTreeWidgetItem* root = tree->topLevelItem(0);
    texts << root->text(0);
    for (int i = 0; i < root->childCount(); ++i) texts << root->child(i)->text(0);
    return texts;
  }
  void Screenshot(const QString& name) {
    const QByteArray dir = qgetenv("BW_SCREENSHOT_DIR");
    if (!dir.isEmpty()) dlg_->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
  }

  // A card with a camera JPEG (Exif), which only the deep check takes, at
  // sector 16 and a JFIF JPEG at sector 64.
  void MakeCameraCard(bool standardCheck = true) {
    delete dlg_;
    const std::string card = (*folder_ / "camera.img").string();
    test::WriteAt(card, 16 * 512, test::SampleJpeg(3000, true));
    test::WriteAt(card, 64 * 512, test::SampleJpeg(3000));
    test::WriteAt(card, 256 * 512 - 1, std::string(1, '\0'));
    MakeDialog("F=" + card, standardCheck);
  }
  QList<quint64> FoundStarts() {
    QList<quint64> starts;
    for (const FoundFile& file : dlg_->FoundFiles().Files()) starts << file.startSector;
    return starts;
  }

  // Two photos in place of the card's JPEG starts.
  void WritePhotos() {
    for (const std::uint64_t sector : {100, 6000}) {
      QImage photo(320, 200, QImage::Format_RGB32);
      photo.fill(sector == 100 ? QColor(40, 120, 200) : QColor(220, 140, 40));
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      photo.save(&buffer, "JPG");
      test::WriteAt(image_, sector * 512, bytes.toStdString());
    }
  }
  // Clicks the results tree's first type and waits for its thumbnails.
  void ShowFirstTypesThumbnails() {
    auto* tree = Control<CFolderSelectTree>(IDC_RESULTS_TREE);
    QSignalSpy ended(Control<CThumbnailList>(IDC_THUMBNAIL_LIST), &CThumbnailList::buildEnded);
    const QTreeWidgetItem* first = tree->topLevelItem(0)->child(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(first).center());
    QVERIFY(ended.wait(10000));
  }

  std::unique_ptr<test::ScratchFolder> folder_;
  std::string image_;
  CRecoveryDlg* dlg_ = nullptr;

 private slots:
  void initTestCase() { g_splashWanted = false; }

  void init() {
    folder_ = std::make_unique<test::ScratchFolder>();
    image_ = (*folder_ / "card.img").string();
    test::WriteAt(image_, 100 * 512, kJpg);
    test::WriteAt(image_, 300 * 512, "BM");
    test::WriteAt(image_, 5000 * 512, kPng);
    test::WriteAt(image_, 6000 * 512, kJpg);
    test::WriteAt(image_, 8192 * 512 - 1, std::string(1, '\0'));
    MakeDialog("F=" + image_);
  }

  void cleanup() {
    delete dlg_;
    dlg_ = nullptr;
    QTRY_VERIFY(std::none_of(QApplication::topLevelWidgets().begin(),
                             QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->isVisible(); }));
    folder_.reset();
  }

  void startsInTheDriveStepWithoutNextOrBack() {
    QCOMPARE(dlg_->Step(), 1);
    QVERIFY(Visible(IDC_DRIVE_LIST));
    QVERIFY(!Visible(IDC_NEXT));
    QVERIFY(!Visible(IDC_BACK));
    QVERIFY(!Visible(IDC_TYPE_LIST));
    QCOMPARE(Control<QLabel>(IDC_STATUS)->text(), QString());
    QCOMPARE(Control<QLabel>(IDC_INSTRUCTION)->text(),
             QString("1. Select drive for recovery\n2. Click Next button."));
    Screenshot("1-drive-step");
  }

  void aClickShowsTheDrivesPropertiesAndEmptySpaceHidesNext() {
    ClickDrive(0);
    QCOMPARE(Control<QLabel>(IDC_STATUS)->text(), QString("Ready"));
    QCOMPARE(Control<QLabel>(IDC_DRIVE_TYPE)->text(), QString("Disk image"));
    QCOMPARE(Control<QLabel>(IDC_CAPACITY)->text(), QString("4.000000 MB"));
    QCOMPARE(Control<QLabel>(IDC_BYTES_PER_SECTOR)->text(), QString("512"));
    QVERIFY(Visible(IDC_NEXT));
    Screenshot("1-drive-picked");

    auto* list = Control<CDriveList>(IDC_DRIVE_LIST);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(20, list->viewport()->height() - 5));
    QCOMPARE(Control<QLabel>(IDC_STATUS)->text(), QString("Not Ready"));
    QVERIFY(!Visible(IDC_NEXT));
  }

  // By its letter, or by its path (its letter may differ in the program
  // started again).
  void aRestartWithTheRightsPicksTheDriveChosenBefore_data() {
    QTest::addColumn<bool>("byPath");
    QTest::newRow("letter") << false;
    QTest::newRow("path") << true;
  }
  void aRestartWithTheRightsPicksTheDriveChosenBefore() {
    QFETCH(bool, byPath);
    delete dlg_;
    const std::string other = (*folder_ / "other.img").string();
    test::WriteAt(other, 4095, "x");
    qputenv("BRINDLEWICK_START_DRIVE", byPath ? QByteArray::fromStdString(image_) : "f");
    MakeDialog("C=" + other + ";F=" + image_);
    qunsetenv("BRINDLEWICK_START_DRIVE");
    QCOMPARE(Control<QLabel>(IDC_STATUS)->text(), QString("Ready"));
    QVERIFY(Visible(IDC_NEXT));
    Click(IDC_NEXT);
    QCOMPARE(QString::fromStdString(dlg_->Request().driveLetter), QString("F"));
  }

  void aDriveWithoutMediumIsNotReady() {
    delete dlg_;
    MakeDialog("A=" + (*folder_ / "gone.img").string() + ";F=" + image_);
    auto* list = Control<CDriveList>(IDC_DRIVE_LIST);
    QCOMPARE(list->topLevelItem(0)->text(0), QString("3 1/2 Floppy(A:)"));
    QCOMPARE(list->topLevelItem(1)->text(0), QString("Removable Disk(F:)"));
    ClickDrive(0);
    QCOMPARE(Control<QLabel>(IDC_STATUS)->text(), QString("Not Ready"));
    QCOMPARE(Control<QLabel>(IDC_DRIVE_TYPE)->text(), QString("3 1/2 Floopy"));
    QVERIFY(!Visible(IDC_NEXT));
  }

  // The standard check, chosen by unticking the Setting window's box, finds
  // what it always did.
  void walksThroughAllThreeSteps() {
    delete dlg_;
    MakeDialog("F=" + image_, false);  // as the program first comes up
    GoToTypeStep();
    auto* types = Control<CTypeList>(IDC_TYPE_LIST);
    QVERIFY(types->isVisible());
    QVERIFY(Visible(IDC_BACK));
    QCOMPARE(types->rowCount(), 19);
    for (int row = 0; row < 19; ++row) QVERIFY(types->IsTicked(row));
    QCOMPARE(types->item(1, 1)->text(), QString("FoundFileJPG"));
    QCOMPARE(SizeCell(1), QString("2000"));
    QCOMPARE(SizeCell(12), QString());
    QCOMPARE(types->item(0, 0)->font().bold(), true);
    QCOMPARE(types->item(12, 0)->font().underline(), true);
    QCOMPARE(CheckLine(), kDeepOn);
    Screenshot("2-type-step");
    SetDeepCheckBox(false);
    QCOMPARE(CheckLine(), kDeepOff);

    RunScan();
    QVERIFY(!dlg_->Request().deepCheck);
    QVERIFY(!Visible(IDC_CHECK_LINE));
    QCOMPARE(TreeTypes(), QStringList({"Found File Type", "JPG", "BMP", "PNG"}));
    const auto& files = dlg_->FoundFiles().Files();
    QCOMPARE(files.size(), std::size_t{4});
    QCOMPARE(QString::fromStdString(files[0].name), QString("FoundFileJPG1.JPG"));
    QCOMPARE(QString::fromStdString(files[3].name), QString("FoundFileJPG4.JPG"));
    QCOMPARE(files[3].startSector, std::uint64_t{6000});
    QCOMPARE(QString::fromStdString(dlg_->Request().driveLetter), QString("F"));
    QVERIFY(Visible(IDC_BACK));
    QVERIFY(!Visible(IDC_STOP));
    QVERIFY(!Visible(IDC_PROGRESS));
    QVERIFY(!Visible(IDC_NEXT));
    QVERIFY(Control<QTreeWidget>(IDC_RESULTS_TREE)->isEnabled());
    QVERIFY(Control<QLabel>(IDC_INSTRUCTION)
                ->text()
                .startsWith("1. Select file type from the left pane"));
    Screenshot("3-results");
  }

  void backFromResultsClearsTheFindsAndKeepsTheTicks() {
    GoToTypeStep();
    ClickCheckBox(2);  // BMP off
    EditSize(1, "300");
    RunScan();
    QCOMPARE(TreeTypes(), QStringList({"Found File Type", "JPG", "PNG"}));
    Click(IDC_BACK);
    QCOMPARE(dlg_->Step(), 2);
    QCOMPARE(dlg_->FoundFiles().FoundCount(), std::uint64_t{0});
    auto* types = Control<CTypeList>(IDC_TYPE_LIST);
    QVERIFY(!types->IsTicked(2));
    QVERIFY(!types->IsTicked(0));
    QCOMPARE(SizeCell(1), QString("300"));
    RunScan();
    QCOMPARE(QString::fromStdString(dlg_->FoundFiles().Files()[0].name),
             QString("FoundFileJPG1.JPG"));
    QCOMPARE(dlg_->Request().entries[0].maxSizeKb, 300);
  }

  void backToTheDriveStepAndNextAgainResetsEverySizeEdit() {
    GoToTypeStep();
    EditSize(1, "500");
    ClickCheckBox(4);
    Click(IDC_BACK);
    QCOMPARE(dlg_->Step(), 1);
    QVERIFY(Visible(IDC_NEXT));
    Click(IDC_NEXT);
    QCOMPARE(SizeCell(1), QString("2000"));
    QVERIFY(Control<CTypeList>(IDC_TYPE_LIST)->IsTicked(4));
  }

  void nextWithNothingTickedGivesAPrompt() {
    GoToTypeStep();
    ClickCheckBox(0);
    ClickCheckBox(12);
    PromptAnswerer ok(IDOK);
    Click(IDC_NEXT);
    QCOMPARE(ok.Text(), QString("Please Select file type to recover"));
    QCOMPARE(ok.Caption(), QString("Zephrin Castolen Brindlewick"));
    QCOMPARE(dlg_->Step(), 2);
    QVERIFY(Visible(IDC_TYPE_LIST));
  }

  void groupTicksFollowMouseClicksButNotTheKeyboard() {
    GoToTypeStep();
    auto* types = Control<CTypeList>(IDC_TYPE_LIST);
    ClickCheckBox(3);
    QVERIFY(!types->IsTicked(3));
    QVERIFY(!types->IsTicked(0));
    ClickCheckBox(3);
    QVERIFY(types->IsTicked(0));
    ClickCheckBox(12);
    for (int row = 12; row <= 18; ++row) QVERIFY(!types->IsTicked(row));
    QVERIFY(types->IsTicked(1));
    ClickCheckBox(12);
    for (int row = 12; row <= 18; ++row) QVERIFY(types->IsTicked(row));

    types->setFocus();
    types->setCurrentCell(5, 0);
    QTest::keyClick(types, Qt::Key_Space);
    QVERIFY(!types->IsTicked(5));
    QVERIFY(types->IsTicked(0));  // no group rule from the keyboard
  }

  // Typed into the editor and ended with Enter. A taken size is stored
  // without blanks; a refused one leaves the cell and is said.
  void theSizeEditorTakesOnlyWholeNumbersInRange_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("prompt");
    const QString refused(
        "Please fill size in KB with a number greater than 0. The size of Music(*.MP3) stays "
        "2000.");
    for (const char* typed :
         {"0", "-3", "-1", "abc", "", " 12abc", "4.5", "3000 KB", "99999999999", "4194305"}) {
      QTest::newRow(*typed ? typed : "empty") << typed << "2000" << refused;
    }
    QTest::newRow("500") << "500"
                         << "500" << QString();
    QTest::newRow("2500") << "2500"
                          << "2500" << QString();
    QTest::newRow("blank before") << " 2500"
                                  << "2500" << QString();
    QTest::newRow("largest") << "4194304"
                             << "4194304" << QString();
  }
  void theSizeEditorTakesOnlyWholeNumbersInRange() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, prompt);
    GoToTypeStep();
    auto* editor = ClickSizeCell(18);
    QVERIFY(editor->hasFocus());
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, typed);
    std::unique_ptr<PromptAnswerer> answer;
    if (!prompt.isEmpty()) answer = std::make_unique<PromptAnswerer>(IDOK);
    QTest::keyClick(editor, Qt::Key_Return);  // ends the edit
    QVERIFY(!editor->isVisible());
    QCOMPARE(SizeCell(18), stored);
    if (answer) QTRY_COMPARE(answer->Text(), prompt);
    QTest::qWait(20);
    QVERIFY(!QApplication::activeModalWidget());  // a good size is taken without a word
    // Prefix cells never open the editor.
    auto* list = Control<CTypeList>(IDC_TYPE_LIST);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1, 1)).center());
    QVERIFY(!Visible(IDC_SIZE_EDIT));
  }

  // Next right after a refused size: the refusal is said first and the
  // search waits, so that it never runs with a size the user did not see.
  void aRefusedSizeIsSaidBeforeNextSearches() {
    GoToTypeStep();
    auto* editor = ClickSizeCell(1);
    QVERIFY(editor->hasFocus());
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "abc");
    QTest::keyClick(editor, Qt::Key_Return);  // leaves the box
    {
      PromptAnswerer ok(IDOK);
      Click(IDC_NEXT);
      QCOMPARE(ok.Text(), QString("Please fill size in KB with a number greater than 0. The "
                                  "size of Jpeg(*.JPG) stays 2000."));
    }
    QCOMPARE(dlg_->Step(), 2);
    QCOMPARE(SizeCell(1), QString("2000"));
    QTest::qWait(20);
    QVERIFY(!QApplication::activeModalWidget());  // said once
    RunScan();
    QCOMPARE(dlg_->Request().entries[0].maxSizeKb, std::int64_t{2000});
  }

  void stopDuringAScanKeepsWhatWasFound() {
    delete dlg_;
    const std::string big = (*folder_ / "big.img").string();
    constexpr std::uint64_t kSectors = 64ull << 21;  // 64 GiB, sparse
    test::WriteAt(big, 10 * 512, kJpg);
    test::WriteAt(big, (kSectors - 8) * 512, "BM");
    test::WriteAt(big, kSectors * 512 - 1, std::string(1, '\0'));
    MakeDialog("G=" + big);
    GoToTypeStep();
    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    Click(IDC_NEXT);
    QVERIFY(Visible(IDC_STOP));
    QVERIFY(!Visible(IDC_BACK));
    QVERIFY(!Control<QTreeWidget>(IDC_RESULTS_TREE)->isEnabled());
    QTRY_COMPARE(TreeTypes(), QStringList({"Found File Type", "JPG"}));
    Screenshot("3-searching");
    {
      PromptAnswerer no(IDNO);
      Click(IDC_STOP);
      QCOMPARE(no.Text(), QString("Do You Want to Stop Current Process"));
    }
    QVERIFY(dlg_->IsScanning());
    QVERIFY(Visible(IDC_PROGRESS));
    PromptAnswerer yes(IDYES);
    Click(IDC_STOP);
    QCOMPARE(yes.Text(), QString("Do You Want to Stop Current Process"));
    QVERIFY(!Visible(IDC_PROGRESS));
    QVERIFY(ended.wait(20000));
    QCOMPARE(dlg_->FoundFiles().FoundCount(), std::uint64_t{1});
    QCOMPARE(TreeTypes(), QStringList({"Found File Type", "JPG"}));
    QVERIFY(Visible(IDC_BACK));
    QVERIFY(!Visible(IDC_STOP));
  }

  // Stop right after Next, before the scan's thread has looked at its flag:
  // the scan stops at its first sectors rather than reading the whole drive.
  void aStopRightAfterNextStopsTheScan() {
    delete dlg_;
    const std::string big = (*folder_ / "big.img").string();
    test::WriteAt(big, (64ull << 30) - 1, std::string(1, '\0'));  // 64 GiB, sparse
    MakeDialog("G=" + big);
    GoToTypeStep();
    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    Click(IDC_NEXT);
    dlg_->RequestStop();
    QVERIFY(ended.wait(20000));
    const QString status = Control<QLabel>(IDC_SEARCH_STATUS)->toolTip();
    QVERIFY2(status.startsWith("Search stopped at sector "), qPrintable(status));
    QVERIFY(!dlg_->IsScanning());
  }

  void aStoppedScanDoesNotOfferTheDeepCheck() {
    delete dlg_;
    const std::string big = (*folder_ / "big.img").string();
    constexpr std::uint64_t kSectors = 64ull << 21;  // 64 GiB, sparse
    test::WriteAt(big, 10 * 512, kJpg);
    test::WriteAt(big, 20 * 512, test::SampleJpeg(3000, true));
    test::WriteAt(big, kSectors * 512 - 1, std::string(1, '\0'));
    MakeDialog("G=" + big);
    GoToTypeStep();
    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    Click(IDC_NEXT);
    QTRY_COMPARE(TreeTypes(), QStringList({"Found File Type", "JPG"}));
    PromptSequence prompts({IDYES, IDNO});  // a question after the stop would be answered No
    Click(IDC_STOP);
    QVERIFY(ended.wait(20000));
    QCOMPARE(prompts.Texts(), QStringList({"Do You Want to Stop Current Process"}));
    QVERIFY(!dlg_->DeepCheck());
  }

  void aStandardScanOffersTheDeepCheckForWhatItLeftOut_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deep");
    QTest::addColumn<QList<quint64>>("starts");
    QTest::newRow("yes: the same scan again with the deep check")
        << int(IDYES) << true << QList<quint64>{16, 64};
    QTest::newRow("no: the results stay") << int(IDNO) << false << QList<quint64>{64};
  }
  void aStandardScanOffersTheDeepCheckForWhatItLeftOut() {
    QFETCH(int, answer);
    QFETCH(bool, deep);
    QFETCH(QList<quint64>, starts);
    MakeCameraCard();
    GoToTypeStep();
    ClickCheckBox(2);                        // BMP off: the second scan must keep the types
    PromptSequence prompts({answer, IDNO});  // a second question would be answered No
    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    Click(IDC_NEXT);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), deep ? 2 : 1, 20000);
    QCOMPARE(prompts.Texts(), QStringList({kDeepOffer}));
    QCOMPARE(dlg_->DeepCheck(), deep);
    QCOMPARE(dlg_->Request().deepCheck, deep);
    QCOMPARE(FoundStarts(), starts);
    QCOMPARE(TreeTypes(), QStringList({"Found File Type", "JPG"}));
    QCOMPARE(dlg_->Step(), 3);
    QCOMPARE(dlg_->Request().entries.size(), std::size_t{16});  // 17 types less BMP
    QVERIFY(Visible(IDC_BACK));
    QVERIFY(!Visible(IDC_STOP));
    QVERIFY(!dlg_->IsScanning());
  }

  // The scan of the small card ends while the Stop question is open: the offer
  // waits for its answer, and a stop wanted drops it.
  void theOfferWaitsForAStopQuestionOpenAtTheEnd_data() {
    QTest::addColumn<int>("stop");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("stop") << int(IDYES) << QStringList({"Do You Want to Stop Current Process"});
    QTest::newRow("go on") << int(IDNO)
                           << QStringList({"Do You Want to Stop Current Process", kDeepOffer});
  }
  void theOfferWaitsForAStopQuestionOpenAtTheEnd() {
    QFETCH(int, stop);
    QFETCH(QStringList, texts);
    MakeCameraCard();
    GoToTypeStep();
    PromptSequence prompts({stop, IDNO});
    Click(IDC_NEXT);
    Click(IDC_STOP);
    QTRY_VERIFY(Visible(IDC_BACK));
    QCoreApplication::processEvents();  // what the answer left queued
    QCOMPARE(prompts.Texts(), texts);
    QVERIFY(!dlg_->DeepCheck());
    QCOMPARE(dlg_->Step(), 3);
  }

  void clickingATypeListsItsThumbnails() {
    WritePhotos();
    GoToTypeStep();
    RunScan();
    auto* tree = Control<CFolderSelectTree>(IDC_RESULTS_TREE);
    auto* list = Control<CThumbnailList>(IDC_THUMBNAIL_LIST);
    QSignalSpy ended(list, &CThumbnailList::buildEnded);
    QSignalSpy status(list, &CThumbnailList::statusChanged);
    const QTreeWidgetItem* jpg = tree->topLevelItem(0)->child(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(jpg).center());
    QVERIFY(Visible(IDC_STOP));
    QVERIFY(!Visible(IDC_BACK));
    QVERIFY(!tree->isEnabled());
    QVERIFY(ended.wait(10000));
    QCOMPARE(status.isEmpty(), false);
    for (const QList<QVariant>& text : status)
      QVERIFY2(text[0].toString().startsWith("Making thumbnails: "),
               qPrintable(text[0].toString()));
    QCOMPARE(status.last()[0].toString(), QString("Making thumbnails: 2 of 2"));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QString("FoundFileJPG1.JPG"));
    QCOMPARE(list->item(1)->text(), QString("FoundFileJPG4.JPG"));
    QCOMPARE(CThumbnailList::SlotOf(list->item(1)), 1);
    QVERIFY(Visible(IDC_BACK));
    QVERIFY(!Visible(IDC_STOP));
    QVERIFY(!Visible(IDC_PROGRESS));
    QVERIFY(tree->isEnabled());
    Screenshot("4-thumbnails");
  }

  // A card reader is slow and a failing card wears with each read: the
  // thumbnails are made from what the search read, not from the card again,
  // even once the kernel's cache of it is gone (a card larger than the memory).
  void thumbnailsOfACardAreMadeWithoutReadingItAgain() {
    if (::geteuid() != 0) QSKIP("needs root for a loop device");
    WritePhotos();
    test::LoopDevice loop(image_);
    if (!loop.Attached()) QSKIP(qPrintable(QString::fromStdString(loop.Error())));
    delete dlg_;
    MakeDialog("F=" + loop.Path());
    GoToTypeStep();
    RunScan();
    QCOMPARE(dlg_->FoundFiles().FoundCount(), std::uint64_t{4});
    QCOMPARE(test::RunCommand("blockdev --flushbufs " + loop.Path()), 0);
    const std::uint64_t searched = test::SectorsReadFrom(loop.Path());
    ShowFirstTypesThumbnails();
    QCOMPARE(Control<CThumbnailList>(IDC_THUMBNAIL_LIST)->count(), 2);
    QCOMPARE(test::SectorsReadFrom(loop.Path()), searched);
    delete dlg_;  // the window closes its volume before the device goes
    dlg_ = nullptr;
  }

  // Typed into the focused box and confirmed with Enter, as a user does. A
  // taken size is kept without blanks; a refused one stays in the box.
  void theSettingDialogTakesOnlyGoodPrefixesAndSizes_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("kept");  // the size text the dialog ends with
    QTest::addColumn<QString>("prompt");
    const QString illegal("Illegal character found in file pre fix ss");
    QTest::newRow("slash") << "a/b"
                           << "500"
                           << "500" << illegal;
    QTest::newRow("colon") << "x:"
                           << "500"
                           << "500" << illegal;
    QTest::newRow("empty") << ""
                           << "500"
                           << "500"
                           << "Please fill prefix";
    QTest::newRow("blank") << "a b"
                           << "500"
                           << "500"
                           << "";
    QTest::newRow("point") << "a.b"
                           << "500"
                           << "500"
                           << "";
    const QString badSize("Please fill size in KB with a number greater than 0");
    for (const char* refused :
         {"0", "-1", "abc", "", "12kb", "4.5", "3000 KB", "99999999999", "4194305"}) {
      QTest::newRow(qPrintable("size '" + QString(refused) + "'"))
          << "Lost" << refused << refused << badSize;
    }
    QTest::newRow("size with blanks") << "Lost"
                                      << " 2500 "
                                      << "2500"
                                      << "";
    QTest::newRow("size 2500") << "Lost"
                               << "2500"
                               << "2500"
                               << "";
    QTest::newRow("largest size") << "Lost"
                                  << "4194304"
                                  << "4194304"
                                  << "";
  }
  void theSettingDialogTakesOnlyGoodPrefixesAndSizes() {
    QFETCH(QString, prefix);
    QFETCH(QString, size);
    QFETCH(QString, kept);
    QFETCH(QString, prompt);
    CFileNameSettingDlg setting("FoundFile", "2000", dlg_);
    setting.show();
    setting.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&setting));
    const auto type = [&](const char* id, const QString& text) {
      auto* box = setting.findChild<QLineEdit*>(id);
      box->setFocus();
      QTRY_COMPARE(QApplication::focusWidget(), box);
      QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(box, Qt::Key_Delete);
      QTest::keyClicks(box, text);
    };
    type("1016", prefix);
    type("1025", size);
    std::unique_ptr<PromptAnswerer> answer;
    if (!prompt.isEmpty()) answer = std::make_unique<PromptAnswerer>(IDOK);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // the default button, OK
    if (answer) QCOMPARE(answer->Text(), prompt);
    QCOMPARE(setting.result() == QDialog::Accepted, prompt.isEmpty());
    QCOMPARE(setting.isVisible(), !prompt.isEmpty());
    QCOMPARE(setting.SizeText(), kept);
  }

  // A size the dialog refuses never reaches the type rows.
  void aRefusedSettingLeavesEveryRowsSize() {
    GoToTypeStep();
    QTimer::singleShot(0, [] {
      auto* setting = qobject_cast<CFileNameSettingDlg*>(QApplication::activeModalWidget());
      auto* size = setting->findChild<QLineEdit*>("1025");
      size->setFocus();
      QTest::keyClick(size, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(size, "4.5");
      PromptAnswerer ok(IDOK);
      QTest::keyClick(size, Qt::Key_Return);
      QTRY_VERIFY(!ok.Text().isEmpty());
      QTest::mouseClick(setting->findChild<QWidget*>("2"), Qt::LeftButton);  // Cancel
    });
    Click(IDC_SETTING);
    QCOMPARE(dlg_->CommonSizeText(), QString("2000"));
    for (const int row : {1, 18}) QCOMPARE(SizeCell(row), QString("2000"));
  }

  void aNewPrefixAndSizeNameTheNextScansFinds() {
    GoToTypeStep();
    EditSize(1, "700");
    ChangeSettings("Lost", "500");
    auto* types = Control<CTypeList>(IDC_TYPE_LIST);
    QCOMPARE(types->item(1, 1)->text(), QString("LostJPG"));
    QCOMPARE(types->item(18, 1)->text(), QString("LostMP3"));
    QCOMPARE(SizeCell(1), QString("500"));  // the single edit is overwritten
    RunScan();
    QCOMPARE(QString::fromStdString(dlg_->FoundFiles().Files()[0].name), QString("LostJPG1.JPG"));
    // In the results step the setting cannot change: a prompt says why.
    {
      PromptAnswerer ok(IDOK);
      dlg_->OnSetting();
      QVERIFY(ok.Text().startsWith("Setting cannot be changed for the files already found."));
    }
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(dlg_->CommonPrefix(), QString("Lost"));
  }

  // As the program first comes up the deep check is on, its box ticked and
  // the line under the types says so: the camera JPEG is found.
  void theDeepCheckIsOnAtFirstAndFindsCameraPhotos() {
    MakeCameraCard(false);
    QVERIFY(dlg_->DeepCheck());
    GoToTypeStep();
    QVERIFY(Visible(IDC_CHECK_LINE));
    QCOMPARE(CheckLine(), kDeepOn);
    QTimer::singleShot(0, [] {
      auto* setting = qobject_cast<CFileNameSettingDlg*>(QApplication::activeModalWidget());
      QVERIFY(setting->DeepCheck());
      setting->reject();
    });
    Click(IDC_SETTING);
    RunScan();
    QVERIFY(dlg_->Request().deepCheck);
    QCOMPARE(FoundStarts(), (QList<quint64>{16, 64}));
    QTest::qWait(20);
    QVERIFY(!QApplication::activeModalWidget());  // nothing left out to offer
  }

  // Two runs in a row over one settings file: what the first chose, the
  // second starts from.
  void theSettingsOfARunAreWhereTheNextStarts() {
    const SettingsStore kept(QString::fromStdString((*folder_ / "settings.ini").string()));
    delete dlg_;
    dlg_ = new CRecoveryDlg(DriveTable::Build(("F=" + image_).c_str(), {}), kept);
    dlg_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg_));
    QVERIFY(dlg_->DeepCheck());
    GoToTypeStep();
    ChangeSettings("Lost", "8000", false);
    delete dlg_;

    dlg_ = new CRecoveryDlg(DriveTable::Build(("F=" + image_).c_str(), {}), kept);
    dlg_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg_));
    QCOMPARE(dlg_->CommonPrefix(), QString("Lost"));
    QCOMPARE(dlg_->CommonSizeText(), QString("8000"));
    QVERIFY(!dlg_->DeepCheck());
    GoToTypeStep();
    QCOMPARE(Control<CTypeList>(IDC_TYPE_LIST)->item(1, 1)->text(), QString("LostJPG"));
    QCOMPARE(SizeCell(1), QString("8000"));
    QCOMPARE(CheckLine(), kDeepOff);
  }

  // A settings file edited by hand: what the Setting window would refuse is
  // its default, the rest is taken.
  void aSettingWrittenByHandIsTakenOnlyWhenGood_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("deep");
    QTest::newRow("a good prefix") << "names/prefix"
                                   << "Lost"
                                   << "Lost"
                                   << "2000" << true;
    QTest::newRow("a prefix with a slash") << "names/prefix"
                                           << "../x"
                                           << "FoundFile"
                                           << "2000" << true;
    QTest::newRow("an empty prefix") << "names/prefix"
                                     << ""
                                     << "FoundFile"
                                     << "2000" << true;
    QTest::newRow("a newline in the prefix") << "names/prefix"
                                             << "a\nb"
                                             << "FoundFile"
                                             << "2000" << true;
    QTest::newRow("a good size") << "names/size"
                                 << " 300 "
                                 << "FoundFile"
                                 << "300" << true;
    QTest::newRow("4.5 KB") << "names/size"
                            << "4.5"
                            << "FoundFile"
                            << "2000" << true;
    QTest::newRow("past 4 GiB") << "names/size"
                                << "4194305"
                                << "FoundFile"
                                << "2000" << true;
    QTest::newRow("the standard check") << "search/deepCheck"
                                        << "false"
                                        << "FoundFile"
                                        << "2000" << false;
  }
  void aSettingWrittenByHandIsTakenOnlyWhenGood() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, prefix);
    QFETCH(QString, size);
    QFETCH(bool, deep);
    const QString file = QString::fromStdString((*folder_ / "edited.ini").string());
    QSettings(file, QSettings::IniFormat).setValue(key, value);
    const WizardSettings loaded = SettingsStore(file).Load();
    QCOMPARE(loaded.prefix, prefix);
    QCOMPARE(loaded.sizeText, size);
    QCOMPARE(loaded.deepCheck, deep);
  }

  void scrollingTheTypeListEndsAnEditFirst() {
    GoToTypeStep();
    auto* list = Control<CTypeList>(IDC_TYPE_LIST);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1, 2)).center());
    auto* editor = Control<QLineEdit>(IDC_SIZE_EDIT);
    QVERIFY(editor->isVisible());
    editor->setText("321");
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QVERIFY(!editor->isVisible());
    QCOMPARE(SizeCell(1), QString("321"));
  }

  // The splash comes up before the window is shown and before its lists are
  // filled, with the window already known as the main one.
  void theWindowComesUpWithTheSplashFirst() {
    SplashWatch watch;
    qApp->installEventFilter(&watch);
    g_splashWanted = true;
    CRecoveryDlg fresh(DriveTable::Build(("F=" + image_).c_str(), {}));
    g_splashWanted = false;
    qApp->removeEventFilter(&watch);
    QVERIFY(CurrentSplash());  // up before the window is shown
    HideSplash();
    QVERIFY(watch.seen);
    QCOMPARE(watch.mainWindow, &fresh);
    QCOMPARE(watch.windowVisible, false);
    QCOMPARE(watch.drives, 0);
    QCOMPARE(watch.types, 0);
    QCOMPARE(guitest::Control<CDriveList>(&fresh, IDC_DRIVE_LIST)->topLevelItemCount(), 1);
    QVERIFY(guitest::Control<CTypeList>(&fresh, IDC_TYPE_LIST)->rowCount() > 0);
    QCOMPARE(g_mainWindow, &fresh);
    g_mainWindow = dlg_;
  }

  void anUnreadableDriveIsSaidBeforeTheScan() {
    GoToTypeStep();
    QVERIFY(QFile::remove(QString::fromStdString(image_)));
    PromptAnswerer ok(IDOK);
    Click(IDC_NEXT);
    QVERIFY(ok.Text().contains("No such file or directory"));
    QCOMPARE(dlg_->Step(), 2);
    QVERIFY(Visible(IDC_TYPE_LIST));
  }

  // Enter and Escape on the focused Next or Back button, as a user's keys go:
  // neither goes on, goes back nor closes the window.
  void enterAndEscapeDoNotDriveTheWizard_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("button");
    QTest::newRow("Next of the drive step") << 1 << int(IDC_NEXT);
    QTest::newRow("Next of the type step") << 2 << int(IDC_NEXT);
    QTest::newRow("Back of the type step") << 2 << int(IDC_BACK);
  }
  void enterAndEscapeDoNotDriveTheWizard() {
    QFETCH(int, step);
    QFETCH(int, button);
    dlg_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg_));
    ClickDrive(0);
    if (step == 2) Click(IDC_NEXT);
    QCOMPARE(dlg_->Step(), step);
    auto* focused = Control<QWidget>(button);
    focused->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), focused);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QTest::keyClick(QApplication::focusWidget(), key);
      QCOMPARE(dlg_->Step(), step);
      QVERIFY(dlg_->isVisible());
      QVERIFY(!dlg_->IsScanning());
    }
  }

  // A card that reads at 0.5 MiB/s, its scan stopped as it reaches 28 MiB of
  // 64: the status line says where the search is, the line under the
  // instruction how far, how fast and how long.
  void aSearchSaysHowFastItGoesAndHowLongItHasLeft() {
    test::FakeVolumeSource volumes;
    test::FakeClock clock;
    auto disk = volumes.AddDisk('F', 64 << 20);
    disk->clock = &clock;
    disk->bytesPerSecond = 1 << 19;
    for (const std::uint64_t sector : {100, 5000, 40000, 60000}) disk->Plant(sector, kJpg);
    ScanFlags flags;
    disk->onRead = [&](std::uint64_t offset) {
      if (offset == 28 << 20) flags.stop = true;
    };
    ScanRequest request;
    request.driveLetter = "F";
    request.entries = {{"JPG", "FoundFileJPG", 2000}};
    FoundFileRegister found;
    CScanReportAdapter adapter(dlg_, clock.Source());
    dlg_->HideDriveStep();
    dlg_->ShowSearchStep();
    auto* status = Control<QLabel>(IDC_SEARCH_STATUS);
    auto* pace = Control<QLabel>(IDC_SEARCH_PACE);
    QVERIFY(pace->isVisible());
    ScanVolume({request, volumes, found, adapter, flags, clock.Source()});
    // 28 blocks of 1 MiB read in 56 s; the clock stands still while the 28th
    // is tested, so its first status is the last one passed on.
    QTRY_COMPARE(status->text(), QString("Searching sector 55296 of 131072"));
    QCOMPARE(pace->text(), QString("42 %, 0.5 MB/s, 0:56 elapsed, about 1:15 left, 3 files found"));
    Screenshot("3-searching-pace");
  }

  // Every report of a scan comes within 50 ms of the first (the clock stands
  // still): the last status and its pace still reach the window before the
  // end, so the line under the instruction has counted every find by then.
  void theLastStatusOfAScanArrivesBeforeItsEnd() {
    test::FakeVolumeSource volumes;
    test::FakeClock clock;
    const char letter = DriveLetterOf(dlg_->Request().driveLetter);
    auto disk = volumes.AddDisk(letter, 4096 * 512);
    for (const std::uint64_t sector : {100, 200, 300}) disk->Plant(sector, kJpg);
    ScanRequest request;
    request.driveLetter = std::string(1, letter);
    request.entries = {{"JPG", "FoundFileJPG", 2000}};
    FoundFileRegister found;
    ScanFlags flags;
    CScanReportAdapter adapter(dlg_, clock.Source());
    dlg_->HideDriveStep();
    dlg_->ShowSearchStep();
    auto* pace = Control<QLabel>(IDC_SEARCH_PACE);
    QString paceAtTheEnd;
    QObject receiver;
    connect(dlg_, &CRecoveryDlg::scanEnded, &receiver, [&] { paceAtTheEnd = pace->text(); });
    ScanThreadMain({request, volumes, found, adapter, flags, clock.Source()});
    QTRY_VERIFY(!paceAtTheEnd.isEmpty());
    QVERIFY2(paceAtTheEnd.endsWith(", 3 files found"), qPrintable(paceAtTheEnd));
  }

  // The scan's reports of a drive whose sectors fail, carried by the adapter:
  // none read is said as a broken drive, some unread as sectors skipped, and
  // a drive that stopped answering as gone.
  void aScanThatCouldReadNoSectorSaysSo_data() {
    QTest::addColumn<quint64>("badSectors");
    QTest::addColumn<int>("answeredReads");  // then every read fails; 0: all answered
    QTest::addColumn<QString>("text");
    QTest::newRow("none read") << quint64{4096} << 0
                               << "No sector of the drive could be read: all 4096 sectors "
                                  "failed. Please check that the drive is still connected (its "
                                  "cable, card reader or card) and search again.";
    QTest::newRow("some unread") << quint64{16} << 0
                                 << "16 of the drive's 4096 sectors could not be read and were "
                                    "skipped; everything found in the rest is listed.";
    QTest::newRow("stopped answering")
        << quint64{0} << 1
        << "The drive %1: went away at sector 2048 of 4096 (removed or disconnected); what was "
           "found before it is listed.";
  }
  void aScanThatCouldReadNoSectorSaysSo() {
    QFETCH(quint64, badSectors);
    QFETCH(int, answeredReads);
    QFETCH(QString, text);
    // The window names the drive of its own request.
    const char letter = DriveLetterOf(dlg_->Request().driveLetter);
    test::FakeVolumeSource volumes;
    const auto disk = volumes.AddDisk(letter, 4096 * 512);
    disk->badSectors = {{0, badSectors}};
    if (answeredReads > 0) disk->vanishAfterReads = answeredReads;
    ScanRequest request;
    request.driveLetter = std::string(1, letter);
    request.entries = {{"JPG", "FoundFileJPG", 2000}};
    FoundFileRegister found;
    ScanFlags flags;
    CScanReportAdapter adapter(dlg_);
    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    PromptAnswerer ok(IDOK);
    ScanThreadMain({request, volumes, found, adapter, flags});
    QVERIFY(ended.wait(10000));
    QCOMPARE(ok.Text(), text.contains("%1") ? text.arg(letter) : text);
  }

  // A termination signal while thumbnails are made or a scan runs: the work
  // stops, the program's loop ends with 128 + the signal, and the window takes
  // its temporary folder along.
  void aTerminationSignalEndsTheProgramWithoutItsTemporaryFolder_data() {
    QTest::addColumn<bool>("duringScan");
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM while thumbnails are made") << false << int{SIGTERM};
    QTest::newRow("SIGHUP while thumbnails are made") << false << int{SIGHUP};
    QTest::newRow("SIGINT during a scan") << true << int{SIGINT};
    QTest::newRow("SIGTERM during a scan") << true << int{SIGTERM};
  }
  void aTerminationSignalEndsTheProgramWithoutItsTemporaryFolder() {
    QFETCH(bool, duringScan);
    QFETCH(int, signalNumber);
    const QString temp = QString::fromStdString((*folder_ / "tmp").string());
    QVERIFY(QDir().mkpath(temp));
    const QByteArray previousTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.toUtf8());
    // F: 256 MiB with a JPG at its start, whose thumbnail reads it to the end
    // when its size is large; G: 64 GiB, whose scan runs for long.
    const std::string card = (*folder_ / "card256.img").string();
    const std::string big = (*folder_ / "big.img").string();
    test::WriteAt(card, 100 * 512, kJpg);
    test::WriteAt(card, (256ull << 20) - 1, std::string(1, '\0'));
    test::WriteAt(big, 10 * 512, kJpg);
    test::WriteAt(big, (64ull << 30) - 1, std::string(1, '\0'));
    delete dlg_;
    MakeDialog("F=" + card + ";G=" + big);
    CTerminationSignals termination;
    QVERIFY(termination.IsInstalled());

    GoToTypeStep();
    if (!duringScan) EditSize(1, "1000000");
    RunScan();
    auto* tree = Control<CFolderSelectTree>(IDC_RESULTS_TREE);
    auto* list = Control<CThumbnailList>(IDC_THUMBNAIL_LIST);
    QSignalSpy built(list, &CThumbnailList::buildEnded);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(tree->topLevelItem(0)->child(0)).center());
    const QStringList made = QDir(temp).entryList({"brindlewick-*"}, QDir::Dirs);
    QCOMPARE(made.size(), 1);
    const QString ownFolder = temp + "/" + made[0];
    if (duringScan) {
      QVERIFY(built.wait(20000));
      Click(IDC_BACK);
      Click(IDC_BACK);
      ClickDrive(1);
      Click(IDC_NEXT);
      Click(IDC_NEXT);
      QTRY_COMPARE(TreeTypes(), QStringList({"Found File Type", "JPG"}));
      QVERIFY(dlg_->IsScanning());
    } else {
      // Reading its 256 MiB (no Exif thumbnail: the whole photo is read).
      QVERIFY(list->IsBusy());
    }

    QTimer watchdog;  // ends the loop should the signal never arrive
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    watchdog.start(60000);
    QCOMPARE(::kill(::getpid(), signalNumber), 0);
    QCOMPARE(CRecoveryApp::RunWindow(*dlg_, termination), 128 + signalNumber);
    QVERIFY(!dlg_->IsScanning());
    QVERIFY(!list->IsBusy());
    delete dlg_;
    dlg_ = nullptr;
    QVERIFY(!QFileInfo::exists(ownFolder));
    QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    if (previousTemp.isNull()) {
      qunsetenv("TMPDIR");
    } else {
      qputenv("TMPDIR", previousTemp);
    }
  }

  void anAttachedImageIsListedAsARemovableDrive() {
    auto* list = Control<CDriveList>(IDC_DRIVE_LIST);
    const std::string other = (*folder_ / "other.img").string();
    test::WriteAt(other, 4095, "x");
    QVERIFY(list->AttachImage(QString::fromStdString(other)));
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QString("Removable Disk(C:)"));
    QCOMPARE(list->topLevelItem(1)->text(0), QString("Removable Disk(F:)"));
    // The card of F: attached again keeps its one letter.
    PromptAnswerer ok(IDOK);
    QVERIFY(list->AttachImage(QString::fromStdString(image_)));
    QCOMPARE(ok.Text(), QString::fromStdString(image_ + " is already attached as F:"));
    QCOMPARE(list->topLevelItemCount(), 2);
  }
};

GUI_TEST_MAIN(RecoveryDlgTest)
#include "RecoveryDlgTest.moc"
