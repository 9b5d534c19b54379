// The window's commands: menus, Exit, Help, Live Update, and saving found files.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolBar>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/CRecoveryApp.h"
#include "app/CTerminationSignals.h"
#include "extraction/RecoveryFolder.h"
#include "gui/GuiTestMain.h"
#include "gui/GuiTestSupport.h"
#include "results/CFileSavingDlg.h"
#include "results/CFolderSelectTree.h"
#include "results/CThumbnailList.h"
#include "support/FileSamples.h"
#include "support/TestFiles.h"
#include "ui/CHelpWindow.h"
#include "ui/COwnerDrawMenu.h"
#include "ui/CStartupSplash.h"
#include "wizard/CDriveList.h"
#include "wizard/CRecoveryDlg.h"
#include "wizard/ControlIds.h"

using namespace brindlewick;
using guitest::PromptAnswerer;
using guitest::PromptSequence;

namespace {

// The header planted at sectors 8 and 40 of the card image, the two JPG finds of the searches
// below. The explicit length of 11 keeps the embedded zero bytes, which constructing from the
// pointer alone would cut off at the first one.
const std::string kJpg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);

// The window without the two things a test cannot do: end the process, and
// have a person pick a folder.
class TestableDlg : public CRecoveryDlg {
 public:
  using CRecoveryDlg::CRecoveryDlg;
  // The exit code last passed to TerminateProcess, or -1 while nothing has asked to end the
  // process. Tests compare it to -1 after a No or Escape answer, and to 0 after Exit is answered
  // Yes.
  int terminated = -1;
  // Counts calls to ChooseRecoveryFolder, so a test can show that a refused command stopped before
  // the folder step.
  int foldersAsked = 0;
  // What ChooseRecoveryFolder hands back. Tests set it before OnRecoverAll or OnRecoverSelected,
  // in place of a person picking a folder.
  QString folder;
  QString dialogStart;  // where the folder dialog would have opened

 protected:
  // Records the code instead of ending, so the test process outlives Exit and Live Update answered
  // Yes.
  void TerminateProcess(int exitCode) override { terminated = exitCode; }
  // Keeps the start folder it was asked to open on, which
  // theLastRecoveryFolderIsWhereTheNextRunsDialogOpens compares across two windows.
  QString ChooseRecoveryFolder(const QString& start) override {
    ++foldersAsked;
    dialogStart = start;
    return folder;
  }
};

// The names of the anchors in a page ("drive" for <a name="drive">).
QStringList AnchorsOf(const QTextDocument* page) {
  // Every block of the document is walked, then every fragment of each block, and the anchor names
  // of each fragment's character format are appended. A name carried by several fragments appears
  // several times.
  QStringList names;
  for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it)
      names << it.fragment().charFormat().anchorNames();
  }
  // Used to check that the fragment the help window jumped to names an anchor in the page it
  // loaded.
  return names;
}

}  // namespace

// QtTest calls init before each private slot and cleanup after it, so each test starts on a fresh
// 2 MiB card image, an empty working folder and a new window at step 1.
class CommandsTest : public QObject {
  Q_OBJECT

 private:
  // Owns the scratch folder. cleanup resets it only after the working folder has been set back, so
  // the current folder is not left inside a removed tree.
  std::unique_ptr<test::ScratchFolder> folder_;
  // A card of 4096 sectors, 2 MiB. The status line reports it as 2.0 MB.
  std::string image_;
  // Owned by the test. It is deleted by OpenWindowOn, by cleanup, and by the tests that replace
  // it; where a test deletes it early it sets it to nullptr, so the delete in cleanup does
  // nothing.
  TestableDlg* dlg_ = nullptr;
  // The current folder before init moved into work, put back by cleanup.
  QString previousFolder_;

  // Clicks the centre of the first top-level item. Every drive table built here holds drive F
  // alone, so that item is the card under test.
  void ClickFirstDrive() {
    auto* drives = dlg_->findChild<CDriveList*>(ControlName(IDC_DRIVE_LIST));
    QTest::mouseClick(drives->viewport(), Qt::LeftButton, {},
                      drives->visualItemRect(drives->topLevelItem(0)).center());
  }
  // A window of its own over a card image as drive F:.
  void OpenWindowOn(const std::string& card) {
    // The window from init or from an earlier call goes before its replacement is built.
    delete dlg_;
    // "F=path" makes the image file appear as drive F. The settings are made from the same scratch
    // path as init's, so every window of a test shares them.
    dlg_ = new TestableDlg(DriveTable::Build(("F=" + card).c_str(), {}),
                           guitest::StandardCheckSettings(folder_->Path()));
    dlg_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg_));
  }
  // Goes from step 1 to the results: select the drive, Next to the file types, run inTypeStep
  // while the type table is on screen (used to edit a copy size), then Next to search. It waits up
  // to 10 s for scanEnded.
  void ScanToResults(const std::function<void()>& inTypeStep = {}) {
    ClickFirstDrive();
    dlg_->OnNext();
    if (inTypeStep) inTypeStep();
    // The spy is made before the Next that starts the search, so a search that ends at once is
    // still counted.
    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    dlg_->OnNext();
    QVERIFY(ended.wait(10000));
  }
  // The whole image is read again on each call, and length bytes are taken from the start of
  // sector. For example, ImageBytes(8, 2000 * 1024) is 2,048,000 bytes from byte 4096; that is
  // 4000 sectors, ending at sector 4008 of 4096.
  std::string ImageBytes(std::uint64_t sector, std::size_t length) {
    const auto bytes = test::ReadFileBytes(image_);
    return std::string(bytes.begin() + sector * 512, bytes.begin() + sector * 512 + length);
  }
  // The file's bytes as a std::string, so QCOMPARE can set them against ImageBytes or a short
  // text.
  std::string FileText(const QString& path) {
    const auto bytes = test::ReadFileBytes(path.toStdString());
    return std::string(bytes.begin(), bytes.end());
  }
  // The text of the label that reports the end of a search.
  QString StatusLine() { return dlg_->findChild<QLabel*>(ControlName(IDC_SEARCH_STATUS))->text(); }
  // Controls are found by the object name that ControlName gives their id, and are clicked at
  // their centre.
  void ClickControl(int id) {
    QTest::mouseClick(dlg_->findChild<QWidget*>(ControlName(id)), Qt::LeftButton);
  }
  // Help pages in the working folder: a first page with a link to a second
  // one and one to the web, and their contents.
  void MakeHelpPages() {
    // The pages go under work/help, relative to the working folder set in init. The two entries of
    // contents.hhc are the two topics the help window is expected to list.
    const auto help = *folder_ / "work" / "help";
    std::filesystem::create_directories(help);
    test::WriteFileBytes(help / "index.html",
                         "<html><head><title>Zephrin Castolen Brindlewick</title></head><body>"
                         "<h1>Welcome</h1><p><a href=\"steps.html\">The three steps</a></p>"
                         "<p><a href=\"https://brindlewick.example.org/faq\">Questions</a></p>"
                         "</body></html>");
    test::WriteFileBytes(help / "steps.html",
                         "<html><head><title>The three steps</title></head><body>"
                         "<h1>Steps</h1><p><a href=\"index.html\">Back home</a></p></body></html>");
    test::WriteFileBytes(
        help / "contents.hhc",
        "<ul><li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Welcome\">"
        "<param name=\"Local\" value=\"index.html\"></object>"
        "<li><object type=\"text/sitemap\"><param name=\"Name\" value=\"The three steps\">"
        "<param name=\"Local\" value=\"steps.html\"></object></ul>");
  }
  // Clicks the link whose text is anchor on the page shown.
  void ClickLink(QTextBrowser* page, const QString& anchor) {
    // The first match of the link's text is found, and the click goes to the middle character of
    // it, so it lands inside the link and not on its edge.
    const QTextCursor found = page->document()->find(anchor);
    QVERIFY2(!found.isNull(), qPrintable(anchor));
    QTextCursor middle(page->document());
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    QTest::mouseClick(page->viewport(), Qt::LeftButton, {}, page->cursorRect(middle).center());
  }
  // The file name alone: the fragment of the URL is left out here and checked apart.
  QString PageName(CHelpWindow* help) { return help->CurrentPage().fileName(); }

 private slots:
  // Set once before any window is made, so no startup splash comes up in any test.
  void initTestCase() { g_splashWanted = false; }

  // The image is built one sector at a time. Sector i holds 512 copies of 'a' + i % 26, so sector
  // 8 is 512 'i' bytes before the header overwrites its start.
  void init() {
    folder_ = std::make_unique<test::ScratchFolder>();
    image_ = (*folder_ / "card.img").string();
    for (int i = 0; i < 64; ++i)
      test::WriteAt(image_, i * 512, std::string(512, static_cast<char>('a' + i % 26)));
    // Headers at sectors 8, 20 and 40: the 2 JPG and 1 BMP of the status line test.
    test::WriteAt(image_, 8 * 512, kJpg);
    test::WriteAt(image_, 20 * 512, "BM");
    test::WriteAt(image_, 40 * 512, kJpg);
    // A single zero byte at the last byte of sector 4095 extends the file to 4096 sectors. Sectors
    // 64 to 4094 are never written.
    test::WriteAt(image_, 4096 * 512 - 1, std::string(1, '\0'));
    // The working folder: empty, so that no help file or updater is found there.
    previousFolder_ = QDir::currentPath();
    QDir().mkpath(QString::fromStdString((*folder_ / "work").string()));
    QDir::setCurrent(QString::fromStdString((*folder_ / "work").string()));
    // The window every slot starts from, on the card as drive F.
    dlg_ = new TestableDlg(DriveTable::Build(("F=" + image_).c_str(), {}),
                           guitest::StandardCheckSettings(folder_->Path()));
    dlg_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg_));
  }

  // The window goes first, while the working folder and scratch files it may still use are in
  // place. The folder is set back before the scratch tree is removed.
  void cleanup() {
    delete dlg_;
    QDir::setCurrent(previousFolder_);
    folder_.reset();
  }

  // Every title and item has a mnemonic; the items' shortcuts are in the menus.
  void theMenuBarHoldsTheThreeOwnerDrawnMenus() {
    QStringList titles, items;
    for (QAction* menu : dlg_->MenuBar()->actions()) {
      titles << menu->text();
      auto* popup = qobject_cast<COwnerDrawMenu*>(menu->menu());
      QVERIFY(popup);
      for (QAction* item : popup->actions()) {
        items << item->text() + "=" + item->data().toString() + " " +
                     item->shortcut().toString(QKeySequence::PortableText);
      }
      // 150 pixels a label, and a column beside for the widest shortcut.
      const QSize item = popup->actionGeometry(popup->actions().first()).size();
      QCOMPARE(item.height(), 20);
      QVERIFY2(item.width() >= 150 + popup->fontMetrics().horizontalAdvance("Ctrl+Shift+S") ||
                   menu->text() != "&File",
               qPrintable(QString::number(item.width())));
    }
    QCOMPARE(titles, QStringList({"&File", "&Tools", "&Help"}));
    // Each entry is text=data shortcut. The data numbers are what settingInTheResultsSaysWhy looks
    // for (32774 is the Setting item), and an empty shortcut leaves a trailing space.
    QCOMPARE(items,
             QStringList({"&Recover All=32771 Ctrl+Shift+S", "Recover &Selected=32772 Ctrl+S",
                          "E&xit=32773 Ctrl+Q", "&Setting=32774 Ctrl+,", "&Liveupdate=32775 ",
                          "&Help=32776 F1", "&About=32777 "}));
  }

  // Closing the window asks the same question as Exit. The inner scope removes the No answerer
  // before the Yes one is installed, so each prompt meets the answer meant for it.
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

  // With an empty working folder, F1 and Live Update each report a missing file. Once a dummy
  // updater file exists, Live Update reaches its question instead; No leaves terminated at -1, so
  // the file is never started.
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
    // Named as Live Update looks for it in the working folder; its content is never run here.
    test::WriteFileBytes(*folder_ / "work" / "Castolen Live Update.exe", "not a program");
    PromptAnswerer no(IDNO);
    dlg_->OnLiveUpdate();
    QVERIFY(no.Text().startsWith("The application will be closed if you want to run Live Update"));
    QCOMPARE(dlg_->terminated, -1);
  }

  // F1 is pressed with focus in the drive list, so the help opens on the steps page of step 1. The
  // topic list's current row follows the page shown, whether it was reached by topic click, link,
  // Back, Forward, Alt+Left or Contents.
  void f1OpensTheHelpWindowOnItsContentsWhereLinksWork() {
    MakeHelpPages();
    auto* drives = dlg_->findChild<CDriveList*>(ControlName(IDC_DRIVE_LIST));
    drives->setFocus();
    QTest::keyClick(drives, Qt::Key_F1);
    auto* help = dlg_->findChild<CHelpWindow*>();
    QVERIFY(help);
    QVERIFY(QTest::qWaitForWindowActive(help));
    QCOMPARE(PageName(help), QString("steps.html"));  // of the drive step
    auto* topics = help->findChild<QListWidget*>("helpTopics");
    QCOMPARE(topics->count(), 2);
    QCOMPARE(topics->item(1)->text(), QString("The three steps"));
    QCOMPARE(topics->currentRow(), 1);
    auto* page = help->findChild<QTextBrowser*>("helpPage");
    QTest::mouseClick(topics->viewport(), Qt::LeftButton, {},
                      topics->visualItemRect(topics->item(0)).center());
    QCOMPARE(PageName(help), QString("index.html"));
    QCOMPARE(help->windowTitle(), QString("Zephrin Castolen Brindlewick Help"));
    QVERIFY(page->toPlainText().contains("Welcome"));

    ClickLink(page, "The three steps");
    QCOMPARE(PageName(help), QString("steps.html"));
    QVERIFY(page->toPlainText().contains("Steps"));
    QCOMPARE(topics->currentRow(), 1);
    QCOMPARE(help->windowTitle(), QString("The three steps - Zephrin Castolen Brindlewick Help"));
    auto* toolbar = help->findChild<QToolBar*>();
    const auto button = [&](const char* name) {
      return toolbar->widgetForAction(help->findChild<QAction*>(name));
    };
    // Forward is off: following a link leaves nothing ahead in the history.
    QVERIFY(!button("helpForward")->isEnabled());
    QTest::mouseClick(button("helpBack"), Qt::LeftButton);
    QCOMPARE(PageName(help), QString("index.html"));
    QTest::mouseClick(button("helpForward"), Qt::LeftButton);
    QCOMPARE(PageName(help), QString("steps.html"));
    QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier);  // Back from the keyboard
    QCOMPARE(PageName(help), QString("index.html"));
    QTest::mouseClick(topics->viewport(), Qt::LeftButton, {},
                      topics->visualItemRect(topics->item(1)).center());
    QCOMPARE(PageName(help), QString("steps.html"));
    QTest::mouseClick(button("helpContents"), Qt::LeftButton);
    QCOMPARE(PageName(help), QString("index.html"));

    // A link to the web goes to the desktop; with no launcher (as here) the
    // address is shown instead.
    {
      PromptAnswerer ok(IDOK);
      ClickLink(page, "Questions");
      QVERIFY2(ok.Text().startsWith("No program could be started to open the link") &&
                   ok.Text().endsWith(":\nhttps://brindlewick.example.org/faq"),
               qPrintable(ok.Text()));
    }
    // The web link leaves the page shown unchanged.
    QCOMPARE(PageName(help), QString("index.html"));

    // F1 again brings back the same window, on the step's page.
    QTest::keyClick(page, Qt::Key_Escape);
    // Escape hides the help window rather than destroying it.
    QVERIFY(!help->isVisible());
    dlg_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg_));
    QTest::keyClick(drives, Qt::Key_F1);
    QVERIFY(help->isVisible());
    QCOMPARE(dlg_->findChildren<CHelpWindow*>().size(), 1);
    QCOMPARE(PageName(help), QString("steps.html"));
  }

  // F1 shows the part of the help's steps page about the step on screen.
  void f1OpensTheHelpOfTheStepOnScreen() {
    // The real help pages are copied into work/help, so the anchors checked are those of the
    // shipped steps page.
    const auto help = *folder_ / "work" / "help";
    std::filesystem::create_directories(help);
    for (const auto& page : std::filesystem::directory_iterator(HELP_SOURCE_DIR)) {
      std::filesystem::copy_file(page.path(), help / page.path().filename());
    }
    // The help read is closed, and F1 pressed in the window again.
    const auto pressF1 = [&] {
      if (auto* open = dlg_->findChild<CHelpWindow*>()) open->close();
      dlg_->activateWindow();
      QTRY_COMPARE(QApplication::activeWindow(), dlg_);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    };
    // An empty URL when no help window exists, so a missing window fails the comparisons instead
    // of dereferencing null.
    const auto shown = [&] {
      auto* window = dlg_->findChild<CHelpWindow*>();
      return window ? window->CurrentPage() : QUrl();
    };
    const struct {
      int step;
      QString place;
    } steps[] = {{1, "drive"}, {2, "types"}, {3, "search"}};
    // Step 2 is reached by selecting the drive and Next. Step 3 is reached by the Next that starts
    // the search, whose end is awaited before F1.
    for (const auto& [step, place] : steps) {
      if (step == 2) {
        ClickFirstDrive();
        ClickControl(IDC_NEXT);
      } else if (step == 3) {
        QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
        ClickControl(IDC_NEXT);
        QVERIFY(ended.wait(10000));
      }
      QCOMPARE(dlg_->Step(), step);
      pressF1();
      QCOMPARE(shown().fileName(), QString("steps.html"));
      QCOMPARE(shown().fragment(), place);
      auto* page = dlg_->findChild<CHelpWindow*>()->findChild<QTextBrowser*>("helpPage");
      // The fragment the window jumped to must exist as an anchor in the page it loaded, not just
      // in the URL.
      QVERIFY2(AnchorsOf(page->document()).contains(place), qPrintable(place));
    }
  }

  // Escape on a question answers No: everything goes on as before it.
  void escapeAnswersNoToEveryQuestion() {
    using guitest::kEscape;
    // With a dummy updater present, OnLiveUpdate asks its question instead of reporting the file
    // missing.
    test::WriteFileBytes(*folder_ / "work" / "Castolen Live Update.exe", "not a program");
    const std::pair<std::function<void()>, QString> questions[] = {
        {[&] { dlg_->OnExit(); }, "Do you really want to exit ?"},
        {[&] { dlg_->close(); }, "Do you really want to exit ?"},
        {[&] { dlg_->OnLiveUpdate(); },
         "The application will be closed if you want to run Live Update of the software. "
         "Continue ?"},
    };
    // Each question is answered by Escape, and afterwards nothing has ended and the window is
    // still shown.
    for (const auto& [ask, text] : questions) {
      PromptAnswerer escape(kEscape);
      ask();
      QCOMPARE(escape.Text(), text);
      QCOMPARE(dlg_->terminated, -1);
      QVERIFY(dlg_->isVisible());
    }

    // The Stop question, during a long search: it goes on.
    const std::string big = (*folder_ / "big.img").string();
    // A sparse 64 GiB image: the search is still running when Stop is clicked.
    test::WriteAt(big, (64ull << 30) - 1, std::string(1, '\0'));
    OpenWindowOn(big);
    ClickFirstDrive();
    ClickControl(IDC_NEXT);
    // Made before the Next that starts the search, so its end is not missed.
    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    ClickControl(IDC_NEXT);
    {
      PromptAnswerer escape(kEscape);
      ClickControl(IDC_STOP);
      QCOMPARE(escape.Text(), QString("Do You Want to Stop Current Process"));
    }
    // Escape on the Stop question leaves the search running; the second Stop, answered Yes, ends
    // it.
    QVERIFY(dlg_->IsScanning());
    {
      PromptAnswerer yes(IDYES);
      ClickControl(IDC_STOP);
    }
    QVERIFY(ended.wait(20000));

    // The offer of the deep check after a standard search: the results stay.
    const std::string camera = (*folder_ / "camera.img").string();
    // A camera card of 256 sectors with one sample JPEG at sector 16. After the standard search
    // the window offers a deep check.
    test::WriteAt(camera, 16 * 512, test::SampleJpeg(3000, true));
    test::WriteAt(camera, 256 * 512 - 1, std::string(1, '\0'));
    OpenWindowOn(camera);
    {
      PromptSequence escape({kEscape});
      ScanToResults();
      // The offer follows scanEnded, so the test polls until the question has been asked.
      QTRY_COMPARE(escape.Texts().size(), 1);
      QVERIFY(escape.Texts()[0].endsWith("Search again with the deep check?"));
    }
    // A short wait lets anything queued after the answer run before the test checks that no deep
    // check started.
    QTest::qWait(20);
    QVERIFY(!dlg_->DeepCheck());
    QVERIFY(!dlg_->IsScanning());
  }

  // The folder of the last saving run is where the folder dialog of the next
  // run opens, the program started again in between.
  void theLastRecoveryFolderIsWhereTheNextRunsDialogOpens() {
    // Each run builds a new window and deletes the one before. The second window can only learn
    // the folder from outside the window object.
    const QString out = QString::fromStdString((*folder_ / "out").string());
    QDir().mkpath(out);
    for (int run = 0; run < 2; ++run) {
      OpenWindowOn(image_);
      ScanToResults();
      dlg_->folder = out;
      // No to the end message's offer to open the folder, so no launcher is tried.
      PromptSequence answers({IDNO});
      dlg_->OnRecoverAll();
      QCOMPARE(answers.Texts().size(), 1);
      // The first run must not open on out, so the second run's match comes from the save that
      // went there.
      if (run == 0) QVERIFY(dlg_->dialogStart != out);
      if (run == 1) QCOMPARE(dlg_->dialogStart, out);
    }
  }

  // Tags are read in either case and params in either order. The entry with no page and the cut
  // entry at the end are dropped, which leaves two topics.
  void theHelpContentsAreReadFromTheSitemap() {
    const std::vector<HelpTopic> topics = ReadHelpContents(
        "<UL><LI><OBJECT type=\"text/sitemap\">\n <param name=\"Name\" value=\"One\">\n"
        " <param name=\"Local\" value=\"one.html\"></OBJECT>"
        "<li><object type=\"text/sitemap\"><param name=\"Name\" value=\"No page\"></object>"
        "<li><object type=\"text/sitemap\"><param name=\"Local\" value=\"b.html\">"
        "<param name=\"Name\" value=\"Two\"></object>"
        "<li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Cut");
    QCOMPARE(static_cast<int>(topics.size()), 2);
    QCOMPARE(topics[0].name + "=" + topics[0].page, QString("One=one.html"));
    QCOMPARE(topics[1].name + "=" + topics[1].page, QString("Two=b.html"));
  }

  // Commands that hand something to the desktop say so, with the path or the
  // address, when no launcher takes it (the offscreen platform has none).
  void aMissingLauncherIsSaidWithThePathOrAddress() {
    {
      // The offscreen platform has no launcher, so the home page command reports the address.
      PromptAnswerer ok(IDOK);
      ClickControl(IDC_HOME_PAGE);
      QVERIFY2(ok.Text().startsWith("No program could be started to open the software home page") &&
                   ok.Text().endsWith(":\nhttps://brindlewick.example.org/"),
               qPrintable(ok.Text()));
    }
    // A dummy help file in the working folder makes F1 try to open it instead of saying it is
    // missing. The window is activated again so the key goes to it after the last prompt.
    test::WriteFileBytes(*folder_ / "work" / "Brindlewick.chm", "ITSF");
    dlg_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg_));
    {
      PromptAnswerer ok(IDOK);
      QTest::keyClick(dlg_, Qt::Key_F1);
      QVERIFY2(ok.Text().startsWith("No program could be started to open the help file") &&
                   ok.Text().endsWith("/work/Brindlewick.chm"),
               qPrintable(ok.Text()));
    }
    ScanToResults();
    const QString out = QString::fromStdString((*folder_ / "out").string());
    QDir().mkpath(out);
    dlg_->folder = out;
    // Yes to opening the folder, then OK on the message that no launcher could open it.
    PromptSequence answers({IDYES, IDOK});  // open the folder: no launcher
    dlg_->OnRecoverAll();
    QTRY_COMPARE(answers.Texts().size(), 2);
    QVERIFY2(answers.Texts()[1].startsWith("No program could be started to open the folder") &&
                 answers.Texts()[1].endsWith(":\n" + out),
             qPrintable(answers.Texts()[1]));
  }

  // The finds at sectors 8, 20 and 40, on the 4096-sector image.
  void theStatusLineSaysWhatTheSearchFound() {
    const QString found(
        "Search complete: 3 files found (2 JPG, 1 BMP) on drive F: (card.img, 2.0 MB)");
    ScanToResults();
    QCOMPARE(StatusLine(), found);
    QVERIFY(dlg_->findChild<QLabel*>(ControlName(IDC_SEARCH_STATUS))->isVisible());
    // After the thumbnails of a type the line says it again.
    auto* list = dlg_->findChild<CThumbnailList*>(ControlName(IDC_THUMBNAIL_LIST));
    QSignalSpy built(list, &CThumbnailList::buildEnded);
    // Showing BMP starts a thumbnail build. When the build ends, the status line must hold the
    // search result again.
    dlg_->ShowTypeFiles("BMP");
    QVERIFY(built.wait(10000));
    QCOMPARE(StatusLine(), found);

    // Back to the file types hides the status line.
    ClickControl(IDC_BACK);
    QVERIFY(!dlg_->findChild<QLabel*>(ControlName(IDC_SEARCH_STATUS))->isVisible());
    // Only MP3: nothing on this card.
    auto* types = dlg_->findChild<QTableWidget*>(ControlName(IDC_TYPE_LIST));
    // Only row 18 is left checked. The card holds none of that type, so the search ends with no
    // files.
    for (int row = 0; row < types->rowCount(); ++row)
      types->item(row, 0)->setCheckState(row == 18 ? Qt::Checked : Qt::Unchecked);
    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    ClickControl(IDC_NEXT);
    QVERIFY(ended.wait(10000));
    QCOMPARE(StatusLine(),
             QString("Search complete: no files found on drive F: (card.img, 2.0 MB)"));
  }

  void aStoppedSearchSaysWhereItStopped() {
    const std::string big = (*folder_ / "big.img").string();
    // 64 << 21 sectors of 512 bytes are 64 GiB, the 134217728 of the expected text.
    constexpr std::uint64_t kSectors = 64ull << 21;  // 64 GiB, sparse: the scan runs long
    test::WriteAt(big, 10 * 512, kJpg);
    test::WriteAt(big, kSectors * 512 - 1, std::string(1, '\0'));
    OpenWindowOn(big);
    ClickFirstDrive();
    ClickControl(IDC_NEXT);
    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    ClickControl(IDC_NEXT);
    // The stop comes only once the JPG at sector 10 has been found, so the stop sector must lie
    // past 10.
    QTRY_COMPARE(dlg_->FoundFiles().FoundCount(), std::uint64_t{1});
    {
      PromptAnswerer yes(IDYES);
      ClickControl(IDC_STOP);
    }
    QVERIFY(ended.wait(20000));
    const QRegularExpression stopped(
        "^Search stopped at sector (\\d+) of 134217728 \\((\\d+)%\\): 1 file found \\(1 JPG\\) "
        "on drive F: \\(big\\.img, 64\\.0 GB\\)$");
    const QRegularExpressionMatch match = stopped.match(StatusLine());
    QVERIFY2(match.hasMatch(), qPrintable(StatusLine()));
    const quint64 sector = match.captured(1).toULongLong();
    QVERIFY(sector > 10 && sector < kSectors);
    // The percentage is the integer quotient sector * 100 / kSectors. For example, sector 67108864
    // gives 50.
    QCOMPARE(match.captured(2).toULongLong(), sector * 100 / kSectors);
  }

  // While a search or a thumbnail build runs, the commands that would read
  // the drive or change the request say why they do nothing.
  void commandsRefusedDuringWorkSayWhy_data() {
    // Each row sets whether the work under way is a thumbnail build or a search, and the refusal
    // the Recover buttons must show.
    QTest::addColumn<bool>("thumbnails");
    QTest::addColumn<QString>("recoverText");
    QTest::newRow("during a search")
        << false << "Please wait until the search is over, or stop it, to recover files.";
    QTest::newRow("during a thumbnail build")
        << true << "Please wait until the thumbnails are shown, or stop it, to recover files.";
  }
  void commandsRefusedDuringWorkSayWhy() {
    QFETCH(bool, thumbnails);
    QFETCH(QString, recoverText);
    const QString settingText(
        "Setting cannot be changed during the current process. Please stop it, then go Back "
        "to the file types to change it.");
    // A sparse 64 GiB card searches for long; a JPG copied 1 GB far makes
    // its thumbnail take a while.
    const QString temp = QString::fromStdString((*folder_ / "tmp").string());
    QVERIFY(QDir().mkpath(temp));
    // The previous value is read by the member initializer, before the constructor points TMPDIR
    // at the scratch folder. The destructor then restores it, or unsets it if it was unset, so
    // later tests see the old value.
    struct TempFolderSetting {  // the thumbnails' temporary files go to the scratch folder
      QByteArray previous = qgetenv("TMPDIR");
      explicit TempFolderSetting(const QString& folder) { qputenv("TMPDIR", folder.toUtf8()); }
      ~TempFolderSetting() {
        if (previous.isNull()) {
          qunsetenv("TMPDIR");
        } else {
          qputenv("TMPDIR", previous);
        }
      }
    } tempFolder(temp);
    const std::string card = (*folder_ / "big.img").string();
    // 256 MiB for the thumbnail case and 64 GiB for the search case.
    const std::uint64_t bytes = thumbnails ? 256ull << 20 : 64ull << 30;
    test::WriteAt(card, 10 * 512, kJpg);
    test::WriteAt(card, bytes - 1, std::string(1, '\0'));
    OpenWindowOn(card);
    if (thumbnails) {
      ScanToResults([this] {
        dlg_->findChild<QTableWidget*>(ControlName(IDC_TYPE_LIST))->item(1, 2)->setText("1000000");
      });
      auto* tree = dlg_->findChild<CFolderSelectTree*>(ControlName(IDC_RESULTS_TREE));
      // Clicking the first child of the results tree's top item starts a thumbnail build, which
      // must still be busy when the commands are tried.
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                        tree->visualItemRect(tree->topLevelItem(0)->child(0)).center());
      QVERIFY(dlg_->findChild<CThumbnailList*>(ControlName(IDC_THUMBNAIL_LIST))->IsBusy());
    } else {
      ClickFirstDrive();
      ClickControl(IDC_NEXT);
      // The first Next goes to the file types, the second starts the search.
      ClickControl(IDC_NEXT);
      QCOMPARE(dlg_->Step(), 3);
    }
    const struct {
      int control;
      QString text;
    } commands[] = {{IDC_RECOVER_ALL, recoverText},
                    {IDC_RECOVER_SELECTED, recoverText},
                    {IDC_SETTING, settingText}};
    // Each command is answered OK, and its message must match the refusal for this kind of work.
    for (const auto& command : commands) {
      PromptAnswerer ok(IDOK);
      ClickControl(command.control);
      QCOMPARE(ok.Text(), command.text);
    }
    QCOMPARE(dlg_->foldersAsked, 0);
    auto* list = dlg_->findChild<CThumbnailList*>(ControlName(IDC_THUMBNAIL_LIST));
    // Both spies are made before Stop, and only the one matching the work under way is awaited.
    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    QSignalSpy built(list, &CThumbnailList::buildEnded);
    {
      PromptAnswerer yes(IDYES);
      ClickControl(IDC_STOP);
    }
    QVERIFY(thumbnails ? built.wait(20000) : ended.wait(20000));
    // The window goes while the card and TMPDIR setting still exist. The null pointer makes the
    // delete in cleanup do nothing.
    delete dlg_;
    dlg_ = nullptr;
  }

  void settingInTheResultsSaysWhy() {
    ScanToResults();
    PromptAnswerer ok(IDOK);
    QAction* setting = nullptr;
    for (QAction* menu : dlg_->MenuBar()->actions()) {
      // Every menu bar entry carries a popup, as theMenuBarHoldsTheThreeOwnerDrawnMenus checks, so
      // menu() is followed without a test.
      for (QAction* item : menu->menu()->actions())
        if (item->data().toInt() == 32774) setting = item;
    }
    setting->trigger();
    QCOMPARE(ok.Text(), QString("Setting cannot be changed for the files already found. Please "
                                "go Back to the file types to change it for a new search."));
  }

  // Before the results the Recover buttons ask nothing and say nothing, and
  // the wizard stays in its step.
  void recoverBeforeTheResultsDoesNothing() {
    for (const int step : {1, 2}) {
      if (step == 2) {
        ClickFirstDrive();
        ClickControl(IDC_NEXT);
      }
      QCOMPARE(dlg_->Step(), step);
      for (const int button : {IDC_RECOVER_ALL, IDC_RECOVER_SELECTED}) {
        PromptAnswerer ok(IDOK);
        ClickControl(button);
        // An empty text means no prompt came up at all.
        QCOMPARE(ok.Text(), QString());
        QCOMPARE(dlg_->Step(), step);
        QVERIFY(!QApplication::activeModalWidget());
      }
    }
    QCOMPARE(dlg_->foldersAsked, 0);
  }

  // An existing file with the first find's name is kept; the find goes under the same name with "
  // (1)" added. Each copy is 2000 KB from the find's start sector.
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

  // Recover All again into the same folder through the File Saving window:
  // only a find whose bytes are not there under its name is saved, and the
  // end message says how many were.
  void recoverAllAgainSavesOnlyWhatIsNotThere_data() {
    // Each row gives the file overwritten between the two runs (empty for none), the end message
    // expected, and the folder listing in name order.
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QStringList>("files");
    const QStringList saved = {"FoundFileBMP2.BMP", "FoundFileJPG1.JPG", "FoundFileJPG3.JPG"};
    QTest::newRow("nothing changed")
        << ""
        << "0 of 3 file(s) saved in %1.\n3 already in the folder were not saved again." << saved;
    QTest::newRow("one changed")
        << "FoundFileBMP2.BMP"
        << "1 of 3 file(s) saved in %1.\n2 already in the folder were not saved again."
        << (QStringList("FoundFileBMP2 (1).BMP") << saved);
  }
  // The first run fills the folder. The second saves a find only where its name in the folder does
  // not hold its bytes: an unchanged file is skipped, and a changed one gets a " (1)" copy beside
  // it.
  void recoverAllAgainSavesOnlyWhatIsNotThere() {
    QFETCH(QString, changed);
    QFETCH(QString, told);
    QFETCH(QStringList, files);
    ScanToResults();
    const QString out = QString::fromStdString((*folder_ / "out").string());
    QDir().mkpath(out);
    dlg_->folder = out;
    {
      PromptSequence answers({IDNO});
      dlg_->OnRecoverAll();
      QVERIFY(answers.Texts().value(0).startsWith("3 of 3 file(s) saved in " + out + "."));
    }
    if (!changed.isEmpty()) test::WriteFileBytes((out + "/" + changed).toStdString(), "mine");
    PromptSequence answers({IDNO});
    dlg_->OnRecoverAll();
    QCOMPARE(answers.Texts().size(), 1);
    QCOMPARE(answers.Texts()[0], told.arg(out) + "\n\nOpen the folder now?");
    // Hidden files are listed too, so a leftover partial file would show.
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
    QCOMPARE(FileText(out + "/FoundFileJPG1.JPG"), ImageBytes(8, 2000 * 1024));
    if (!changed.isEmpty()) {
      QCOMPARE(FileText(out + "/FoundFileBMP2 (1).BMP"), ImageBytes(20, 2000 * 1024));
    }
  }

  void recoverSelectedTakesSelectedThumbnailsAndMarkedTypes() {
    ScanToResults();
    auto* tree = dlg_->findChild<CFolderSelectTree*>(ControlName(IDC_RESULTS_TREE));
    // Marking the second child, the BMP type, selects its file. Only that file may be saved.
    tree->SelectSubtree(tree->topLevelItem(0)->child(1), true);  // BMP marked
    const QString out = QString::fromStdString((*folder_ / "selected").string());
    QDir().mkpath(out);
    dlg_->folder = out;
    PromptSequence answers({IDNO});
    dlg_->OnRecoverSelected();
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList({"FoundFileBMP2.BMP"}));
  }

  // A folder is refused in the core's words, the command line's too, before
  // the File Saving window opens: here the card image went away after the
  // search, so that no folder can be told apart from it.
  void aRefusedFolderIsRefusedInTheCoresWords() {
    // With the image moved, IdentifyVolume fails. The window must refuse the folder with the same
    // FolderRefusal text, built from that failure's reason.
    ScanToResults();
    const std::string moved = image_ + ".moved";
    std::filesystem::rename(image_, moved);
    std::string reason;
    QVERIFY(!IdentifyVolume(image_, &reason));
    const QString out = QString::fromStdString((*folder_ / "out").string());
    QDir().mkpath(out);
    dlg_->folder = out;
    PromptSequence answers({IDOK});
    dlg_->OnRecoverAll();
    // The image is put back right after the command, before any comparison can fail and end the
    // slot.
    std::filesystem::rename(moved, image_);
    QCOMPARE(answers.Texts(), QStringList(QString::fromStdString(
                                  FolderRefusal(out.toStdString(), {false, true, reason}))));
    QCOMPARE(answers.Texts()[0], "The folder " + out +
                                     " may be on the drive the files are recovered from: " +
                                     QString::fromStdString(reason) +
                                     ". Saving there could overwrite the very files you want "
                                     "back. Please choose a folder on another drive.");
    // Refused before the File Saving window exists, and nothing is written.
    QVERIFY(!dlg_->findChild<CFileSavingDlg*>());
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
  }

  void aDestinationThatCannotBeWrittenStopsWithAClearPrompt() {
    ScanToResults();
    // Files cannot be created in /proc. The first No declines to skip, and the second answers the
    // end message.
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
    // With JPEGs of 1 KB only the 2000 KB bitmap passes the 1 MiB limit below.
    ScanToResults([this] {  // JPEGs of 1 KB, bitmaps of 2000 KB
      dlg_->findChild<QTableWidget*>(ControlName(IDC_TYPE_LIST))->item(1, 2)->setText("1");
    });
    const QString out = QString::fromStdString((*folder_ / "full").string());
    QDir().mkpath(out);
    dlg_->folder = out;
    // A file size limit makes the second file's writes fail as on a full disk.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ is ignored so that a write past the limit fails with EFBIG ("File too large")
    // instead of ending the test process. The old limit and handler are kept for restoring.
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
      // No to skipping ends the run at the bitmap, and the JPEG after it is never saved.
      QCOMPARE(QDir(out).entryList(QDir::Files), QStringList({"FoundFileJPG1.JPG"}));
    }
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    {
      PromptSequence answers({IDYES, IDNO});  // skip it: the others are saved
      dlg_->OnRecoverAll();
      // Yes to skipping goes on past the bitmap and saves both JPEGs.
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
    // This test needs a 512 MiB card, so init's window is replaced.
    delete dlg_;
    const std::string big = (*folder_ / "big.img").string();
    test::WriteAt(big, 8 * 512, kJpg);
    test::WriteAt(big, (std::uint64_t{512} << 20) - 1, std::string(1, '\0'));
    dlg_ = new TestableDlg(DriveTable::Build(("F=" + big).c_str(), {}),
                           guitest::StandardCheckSettings(folder_->Path()));
    dlg_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg_));
    ScanToResults([this] {  // the JPEG copied to the card's end: 512 MB
      dlg_->findChild<QTableWidget*>(ControlName(IDC_TYPE_LIST))->item(1, 2)->setText("1000000");
    });
    const QString out = QString::fromStdString((*folder_ / "saved").string());
    QDir().mkpath(out);
    dlg_->folder = out;

    // Made before SIGTERM is raised and handed to RunWindow. The test expects that loop to return
    // 128 + SIGTERM, which is 143.
    CTerminationSignals termination;
    QTimer partial;  // signals once the file being saved is there, under its partial name
    // Polls every 5 ms. As soon as any file, hidden included, is in the folder, the polling stops
    // and SIGTERM is raised once.
    connect(&partial, &QTimer::timeout, [&] {
      if (QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty()) return;
      partial.stop();
      ::kill(::getpid(), SIGTERM);
    });
    // A zero-delay call defers the saving until RunWindow's event loop is running, so the signal
    // arrives during that loop.
    QTimer::singleShot(0, dlg_, [&] {
      partial.start(5);
      dlg_->OnRecoverAll();
    });
    // Ends the loop with -1 after 60 s, so a lost signal fails the comparison instead of hanging
    // the run.
    QTimer watchdog;  // ends the loop should the signal never arrive
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    watchdog.start(60000);
    QCOMPARE(CRecoveryApp::RunWindow(*dlg_, termination), 128 + SIGTERM);
    QVERIFY(!partial.isActive());
    // The partly written file is gone, and nothing else was saved.
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(dlg_->terminated, -1);  // not through the Exit command
  }

  // Cancel, the close box and Esc each ask first; No goes on, Yes stops the run
  // and removes the file being written. The window stays up (and the main
  // window free) until the run has really ended.
  void stoppingTheSavingAsksAndRemovesTheFileBeingWritten_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel, then the close box") << "buttons";
    QTest::newRow("Esc twice") << "escape";
  }
  void stoppingTheSavingAsksAndRemovesTheFileBeingWritten() {
    QFETCH(QString, how);
    // 400 MB each, from a sparse card.
    constexpr std::uint64_t kBig = std::uint64_t{400000} * 1024;
    // Both finds start at sector 0 of a 1 GiB sparse card, so each copy is long enough to be
    // stopped partway.
    const std::vector<FoundFile> files = {{.name = "Big1.JPG", .type = "JPG", .copyLength = kBig},
                                          {.name = "Big2.JPG", .type = "JPG", .copyLength = kBig}};
    const std::string big = (*folder_ / "big.img").string();
    test::WriteAt(big, (std::uint64_t{1} << 30) - 1, std::string(1, '\0'));
    DriveTable drives = DriveTable::Build(("F=" + big).c_str(), {});
    const auto out = *folder_ / "stopped";
    QDir().mkpath(QString::fromStdString(out.string()));
    CFileSavingDlg saving(drives, "F", files, out, dlg_);
    auto* cancel = saving.findChild<QPushButton*>("2");
    // The Escape goes to the Cancel button with focus, as a keyboard user would press it.
    const auto escape = [&] {
      cancel->setFocus();
      QTest::keyClick(cancel, Qt::Key_Escape);
    };
    // No to the first question and Yes to the second.
    PromptSequence answers({IDNO, IDYES});
    bool shownAfterNo = false;
    // Run() blocks in the saving window's own loop, so these timers fire while it runs. The first
    // attempt, answered No, must leave the window shown.
    QTimer::singleShot(50, &saving, [&] {
      if (how == "escape")
        escape();
      else
        QTest::mouseClick(cancel, Qt::LeftButton);
      shownAfterNo = saving.isVisible();
    });
    // The second attempt, by close box or Escape, is answered Yes and stops the run.
    QTimer::singleShot(150, &saving, [&] {
      if (how == "escape")
        escape();
      else
        saving.close();
    });
    const RecoveryReport report = saving.Run();
    QCOMPARE(answers.Texts(), QStringList({"Do you really want to stop saving process ?",
                                           "Do you really want to stop saving process ?"}));
    QVERIFY(shownAfterNo);
    QVERIFY(report.stopped);
    // Only fully saved finds remain in the folder; the file being written when Yes came was
    // removed.
    QCOMPARE(
        QDir(QString::fromStdString(out.string())).entryList(QDir::Files | QDir::Hidden).size(),
        static_cast<int>(report.saved));
  }

  // The window shows the file being written a few times a second; the last
  // one of a run of small files, which all start within that, is still shown.
  void theSavingWindowShowsTheLastFileItStarted() {
    // Twenty finds, each 600-byte sample at byte i * 4096, which is sector 8 * i, copied 4 KB each
    // from a 1 MiB card.
    const std::string card = (*folder_ / "small.img").string();
    std::vector<FoundFile> files;
    for (int i = 1; i <= 20; ++i) {
      test::WriteAt(card, i * 4096, test::SampleJpeg(600));
      files.push_back({.name = "Small" + std::to_string(i) + ".JPG",
                       .type = "JPG",
                       .startSector = std::uint64_t(i) * 8,
                       .copyLength = 4 * 1024});
    }
    test::WriteAt(card, (1 << 20) - 1, std::string(1, '\0'));
    DriveTable drives = DriveTable::Build(("F=" + card).c_str(), {});
    const auto out = *folder_ / "small";
    QDir().mkpath(QString::fromStdString(out.string()));
    CFileSavingDlg saving(drives, "F", files, out, dlg_);
    const RecoveryReport report = saving.Run();
    QCOMPARE(report.saved, files.size());
    // Label 1009 must show the last file started even though all twenty began within one refresh.
    QCOMPARE(saving.findChild<QLabel*>("1009")->text(), QString("Small20.JPG"));
  }
};

// Supplies main for the QObject test class; the moc include below provides its meta-object code.
GUI_TEST_MAIN(CommandsTest)
#include "CommandsTest.moc"
