// The window's commands: menus, Exit, Help, Live Update, and saving found files.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/CRecoveryApp.h"
#include "app/CStartupSplash.h"
#include "app/CTerminationSignals.h"
#include "gui/GuiTestSupport.h"
#include "results/CFileSavingDlg.h"
#include "results/CFolderSelectTree.h"
#include "support/TestFiles.h"
#include "ui/COwnerDrawMenu.h"
#include "wizard/CDriveList.h"
#include "wizard/CRecoveryDlg.h"
#include "wizard/ControlIds.h"

using namespace brindlewick;
using guitest::PromptAnswerer;
using guitest::PromptSequence;

namespace {

const std::string kJpg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);

// The window without the two things a test cannot do: end the process, and
// have a person pick a folder.
class TestableDlg : public CRecoveryDlg {
 public:
  using CRecoveryDlg::CRecoveryDlg;
  int terminated = -1;
  int foldersAsked = 0;
  QString folder;

 protected:
  void TerminateProcess(int exitCode) override { terminated = exitCode; }
  QString ChooseRecoveryFolder(const QString&) override {
    ++foldersAsked;
    return folder;
  }
};

}  // namespace

class CommandsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::ScratchFolder> folder_;
  std::string image_;
  TestableDlg* dlg_ = nullptr;
  QString previousFolder_;

  void ScanToResults(const std::function<void()>& inTypeStep = {}) {
    auto* drives = dlg_->findChild<CDriveList*>(ControlName(IDC_DRIVE_LIST));
    QTest::mouseClick(drives->viewport(), Qt::LeftButton, {},
                      drives->visualItemRect(drives->topLevelItem(0)).center());
    dlg_->OnNext();
    if (inTypeStep) inTypeStep();
    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    dlg_->OnNext();
    QVERIFY(ended.wait(10000));
  }
  std::string ImageBytes(std::uint64_t sector, std::size_t length) {
    const auto bytes = test::ReadFileBytes(image_);
    return std::string(bytes.begin() + sector * 512, bytes.begin() + sector * 512 + length);
  }
  std::string FileText(const QString& path) {
    const auto bytes = test::ReadFileBytes(path.toStdString());
    return std::string(bytes.begin(), bytes.end());
  }

 private slots:
  void initTestCase() { g_splashWanted = false; }

  void init() {
    folder_ = std::make_unique<test::ScratchFolder>();
    image_ = (*folder_ / "card.img").string();
    for (int i = 0; i < 64; ++i)
      test::WriteAt(image_, i * 512, std::string(512, static_cast<char>('a' + i % 26)));
    test::WriteAt(image_, 8 * 512, kJpg);
    test::WriteAt(image_, 20 * 512, "BM");
    test::WriteAt(image_, 40 * 512, kJpg);
    test::WriteAt(image_, 4096 * 512 - 1, std::string(1, '\0'));
    // The working folder: empty, so that no help file or updater is found there.
    previousFolder_ = QDir::currentPath();
    QDir().mkpath(QString::fromStdString((*folder_ / "work").string()));
    QDir::setCurrent(QString::fromStdString((*folder_ / "work").string()));
    dlg_ = new TestableDlg(DriveTable::Build(("F=" + image_).c_str(), {}));
    dlg_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg_));
  }

  void cleanup() {
    delete dlg_;
    QDir::setCurrent(previousFolder_);
    folder_.reset();
  }

  void theMenuBarHoldsTheThreeOwnerDrawnMenus() {
    QStringList titles, items;
    for (QAction* menu : dlg_->MenuBar()->actions()) {
      titles << menu->text();
      auto* popup = qobject_cast<COwnerDrawMenu*>(menu->menu());
      QVERIFY(popup);
      for (QAction* item : popup->actions()) items << item->text() + "=" + item->data().toString();
      QCOMPARE(popup->actionGeometry(popup->actions().first()).size(), QSize(150, 20));
    }
    QCOMPARE(titles, QStringList({"&File", "Tools", "Help"}));
    QCOMPARE(items,
             QStringList({"Recover All=32771", "Recover Selected=32772", "Exit=32773",
                          "Setting=32774", "Liveupdate=32775", "Help=32776", "About=32777"}));
  }

  void exitAsksAndEndsOnlyOnYes() {
    {
      PromptAnswerer no(IDNO);
      dlg_->close();
      QCOMPARE(no.Text(), QString("Do you really want to exit ?"));
    }
    QVERIFY(dlg_->isVisible());
    QCOMPARE(dlg_->terminated, -1);
    PromptAnswerer yes(IDYES);
    dlg_->OnExit();
    QCOMPARE(dlg_->terminated, 0);
  }

  void helpAndLiveUpdateSayWhenTheirFilesAreMissing() {
    {
      PromptAnswerer ok(IDOK);
      QTest::keyClick(dlg_, Qt::Key_F1);
      QCOMPARE(ok.Text(), QString(" Zephrin Castolen Brindlewick.chm not found"));
    }
    {
      PromptAnswerer ok(IDOK);
      dlg_->OnLiveUpdate();
      QCOMPARE(ok.Text(), QString("Live Update file not found. Please re-instaill the software."));
    }
    test::WriteFileBytes(*folder_ / "work" / "Castolen Live Update.exe", "not a program");
    PromptAnswerer no(IDNO);
    dlg_->OnLiveUpdate();
    QVERIFY(no.Text().startsWith("The application will be closed if you want to run Live Update"));
    QCOMPARE(dlg_->terminated, -1);
  }

  void recoverBeforeTheResultsOnlySetsTheMode() {
    dlg_->OnRecoverSelected();
    QCOMPARE(dlg_->RecoveryMode(), 0);
    dlg_->OnRecoverAll();
    QCOMPARE(dlg_->RecoveryMode(), 1);
    QCOMPARE(dlg_->foldersAsked, 0);
  }

  void recoverAllWritesExactCopiesAndNeverOverwrites() {
    ScanToResults();
    const QString out = QString::fromStdString((*folder_ / "out").string());
    QDir().mkpath(out);
    test::WriteFileBytes((*folder_ / "out" / "FoundFileJPG1.JPG").string(), "mine");
    dlg_->folder = out;
    PromptSequence answers({IDNO});
    dlg_->OnRecoverAll();
    QCOMPARE(answers.Texts().size(), 1);
    QVERIFY(answers.Texts()[0].startsWith("3 of 3 file(s) saved in " + out));
    QCOMPARE(FileText(out + "/FoundFileJPG1.JPG"), std::string("mine"));
    QCOMPARE(FileText(out + "/FoundFileJPG1 (1).JPG"), ImageBytes(8, 2000 * 1024));
    QCOMPARE(FileText(out + "/FoundFileBMP2.BMP"), ImageBytes(20, 2000 * 1024));
    QCOMPARE(FileText(out + "/FoundFileJPG3.JPG"), ImageBytes(40, 2000 * 1024));
  }

  void recoverSelectedTakesSelectedThumbnailsAndMarkedTypes() {
    ScanToResults();
    auto* tree = dlg_->findChild<CFolderSelectTree*>(ControlName(IDC_RESULTS_TREE));
    tree->SelectSubtree(tree->topLevelItem(0)->child(1), true);  // BMP marked
    const QString out = QString::fromStdString((*folder_ / "selected").string());
    QDir().mkpath(out);
    dlg_->folder = out;
    PromptSequence answers({IDNO});
    dlg_->OnRecoverSelected();
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList({"FoundFileBMP2.BMP"}));
  }

  void aDestinationThatCannotBeWrittenStopsWithAClearPrompt() {
    ScanToResults();
    dlg_->folder = "/proc";
    PromptSequence answers({IDNO, IDNO});
    dlg_->OnRecoverAll();
    QCOMPARE(answers.Texts().size(), 2);
    QVERIFY2(answers.Texts()[0].startsWith("Could not save FoundFileJPG1.JPG:\ncannot create "
                                           "/proc/FoundFileJPG1.JPG"),
             qPrintable(answers.Texts()[0]));
    QVERIFY2(answers.Texts()[1].contains("0 of 3 file(s) saved") &&
                 answers.Texts()[1].contains("Saving stopped"),
             qPrintable(answers.Texts()[1]));
  }

  void aFullDestinationStopsOrSkipsAsTheUserChooses() {
    ScanToResults([this] {  // JPEGs of 1 KB, bitmaps of 2000 KB
      dlg_->findChild<QTableWidget*>(ControlName(IDC_TYPE_LIST))->item(1, 2)->setText("1");
    });
    const QString out = QString::fromStdString((*folder_ / "full").string());
    QDir().mkpath(out);
    dlg_->folder = out;
    // A file size limit makes the second file's writes fail as on a full disk.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    {
      PromptSequence answers({IDNO, IDNO});  // do not skip: the run ends
      dlg_->OnRecoverAll();
      QVERIFY2(answers.Texts()[0].startsWith("Could not save FoundFileBMP2.BMP") &&
                   answers.Texts()[0].contains("File too large"),
               qPrintable(answers.Texts()[0]));
      QVERIFY2(answers.Texts()[1].contains("Saving stopped"), qPrintable(answers.Texts()[1]));
      QCOMPARE(QDir(out).entryList(QDir::Files), QStringList({"FoundFileJPG1.JPG"}));
    }
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    {
      PromptSequence answers({IDYES, IDNO});  // skip it: the others are saved
      dlg_->OnRecoverAll();
      QVERIFY2(answers.Texts()[1].contains("1 could not be written and were skipped"),
               qPrintable(answers.Texts()[1]));
      QCOMPARE(QDir(out).entryList(QDir::Files),
               QStringList({"FoundFileJPG1.JPG", "FoundFileJPG3.JPG"}));
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
  }

  // SIGTERM while a find is being saved: the run stops, the file being written
  // is removed, and the program's loop ends with 143.
  void aTerminationSignalWhileSavingRemovesTheFileBeingWritten() {
    delete dlg_;
    const std::string big = (*folder_ / "big.img").string();
    test::WriteAt(big, 8 * 512, kJpg);
    test::WriteAt(big, (std::uint64_t{512} << 20) - 1, std::string(1, '\0'));
    dlg_ = new TestableDlg(DriveTable::Build(("F=" + big).c_str(), {}));
    dlg_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg_));
    ScanToResults([this] {  // the JPEG copied to the card's end: 512 MB
      dlg_->findChild<QTableWidget*>(ControlName(IDC_TYPE_LIST))->item(1, 2)->setText("1000000");
    });
    const QString out = QString::fromStdString((*folder_ / "saved").string());
    QDir().mkpath(out);
    dlg_->folder = out;

    CTerminationSignals termination;
    QTimer partial;  // signals once the file being saved is there
    connect(&partial, &QTimer::timeout, [&] {
      if (!QFileInfo::exists(out + "/FoundFileJPG1.JPG")) return;
      partial.stop();
      ::kill(::getpid(), SIGTERM);
    });
    QTimer::singleShot(0, dlg_, [&] {
      partial.start(5);
      dlg_->OnRecoverAll();
    });
    QTimer watchdog;  // ends the loop should the signal never arrive
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    watchdog.start(60000);
    QCOMPARE(CRecoveryApp::RunWindow(*dlg_, termination), 128 + SIGTERM);
    QVERIFY(!partial.isActive());
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList());
    QCOMPARE(dlg_->terminated, -1);  // not through the Exit command
  }

  void stoppingTheSavingRemovesTheFileBeingWritten() {
    const std::vector<FoundFile> files = {{"Big1.JPG", "JPG", 0}, {"Big2.JPG", "JPG", 0}};
    const ScanRequest request{"F", {{"JPG", "Big", 400000}}};  // 400 MB each, from a sparse card
    const std::string big = (*folder_ / "big.img").string();
    test::WriteAt(big, (std::uint64_t{1} << 30) - 1, std::string(1, '\0'));
    DriveTable drives = DriveTable::Build(("F=" + big).c_str(), {});
    const auto out = *folder_ / "stopped";
    QDir().mkpath(QString::fromStdString(out.string()));
    CFileSavingDlg saving(drives, request, files, out, dlg_);
    PromptSequence answers({IDNO, IDYES});
    QTimer::singleShot(50, &saving, [&] { saving.OnCancel(); });  // No: goes on
    QTimer::singleShot(150, &saving, [&] { saving.close(); });    // Yes: stops
    const RecoveryReport report = saving.Run();
    QCOMPARE(answers.Texts(), QStringList({"Do you really want to stop saving process ?",
                                           "Do you really want to stop saving process ?"}));
    QVERIFY(report.stopped);
    QCOMPARE(QDir(QString::fromStdString(out.string())).entryList(QDir::Files).size(),
             static_cast<int>(report.saved));
  }
};

QTEST_MAIN(CommandsTest)
#include "CommandsTest.moc"
