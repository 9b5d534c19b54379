#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QKeySequence>
#include <QMenuBar>
#include <QProcess>
#include <map>
#include <vector>

#include "BrindlewickConfig.h"
#include "res/Artwork.h"
#include "results/CFileSavingDlg.h"
#include "results/CThumbnailList.h"
#include "results/ShippedFiles.h"
#include "ui/CHelpWindow.h"
#include "ui/COwnerDrawMenu.h"
#include "ui/CPromptBox.h"
#include "ui/DesktopLauncher.h"
#include "wizard/CAboutBox.h"
#include "wizard/CFileNameSettingDlg.h"
#include "wizard/CRecoveryDlg.h"
#include "wizard/CTypeList.h"

// The main window's menus and the commands that are not part of a step:
// setting, exit, live update, help, about, home page, and the end on a signal.

using namespace brindlewick;

void CRecoveryDlg::BuildMenuBar() {
  struct Item {
    const char* text;
    int command;
    int picture;
    QKeySequence shortcut;
  };
  const struct {
    const char* title;
    std::vector<Item> items;
  } menus[] = {
      {"&File",
       {{"&Recover All", 32771, 0, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"Recover &Selected", 32772, 1, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"E&xit", 32773, 2, QKeySequence(Qt::CTRL | Qt::Key_Q)}}},
      {"&Tools",
       {{"&Setting", 32774, 3, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"&Liveupdate", 32775, 4, {}}}},
      {"&Help", {{"&Help", 32776, 5, QKeySequence(Qt::Key_F1)}, {"&About", 32777, 6, {}}}},
  };
  const std::map<int, void (CRecoveryDlg::*)()> handlers = {
      {32771, &CRecoveryDlg::OnRecoverAll}, {32772, &CRecoveryDlg::OnRecoverSelected},
      {32773, &CRecoveryDlg::OnExit},       {32774, &CRecoveryDlg::OnSetting},
      {32775, &CRecoveryDlg::OnLiveUpdate}, {32776, &CRecoveryDlg::OnHelpCommand},
      {32777, &CRecoveryDlg::OnAbout}};
  for (const auto& menu : menus) {
    auto* popup = new COwnerDrawMenu(menu.title, menuBar_);
    popup->SetItemHeight(20);
    popup->SetItemWidth(150);  // the menu adds a column for the shortcuts
    popup->SetDrawStyle(3);
    for (const Item& item : menu.items) {
      QAction* action =
          popup->AppendItem(0, item.command, item.text, artwork::MenuPicture(item.picture), 0);
      // The shortcuts work from anywhere in the window, the menu closed.
      action->setShortcut(item.shortcut);
      connect(action, &QAction::triggered, this, handlers.at(item.command));
    }
    menuBar_->addMenu(popup);
  }
  PlaceMenuBar();
}

void CRecoveryDlg::OnSetting() {
  // The request must not change under a scan or its results: say which, and
  // the way back to the types, where the setting applies to the next search.
  if (step_ == 3) {
    PPMessageBox(nullptr,
                 WorkerRunning() ? "Setting cannot be changed during the current process. "
                                   "Please stop it, then go Back to the file types to change it."
                                 : "Setting cannot be changed for the files already found. "
                                   "Please go Back to the file types to change it for a new "
                                   "search.",
                 kProductTitle, MB_OK | MB_ICONINFORMATION);
    return;
  }
  CFileNameSettingDlg setting(commonPrefix_, commonSizeText_, this);
  setting.SetDeepCheck(deepCheck_);
  if (setting.exec() != QDialog::Accepted) return;
  commonPrefix_ = setting.Prefix();
  commonSizeText_ = setting.SizeText();
  deepCheck_ = setting.DeepCheck();
  typeList_->ApplyCommonNameAndSize(commonPrefix_, commonSizeText_);
  ShowCheckLine();
  SaveSettings();
}

void CRecoveryDlg::OnExit() {
  if (PPMessageBox(nullptr, "Do you really want to exit ?", kProductTitle,
                   MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  RequestStop();
  TerminateProcess(0);
}

void CRecoveryDlg::closeEvent(QCloseEvent* event) {
  event->ignore();  // the window stays unless Exit is confirmed
  OnExit();
}

void CRecoveryDlg::TerminateProcess(int exitCode) {
  // A file being saved is removed first, so that no half-written file looks
  // like a recovered one; our private temporary folder goes too.
  if (saving_) saving_->StopAndWait();
  tempFolder_.reset();
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

void CRecoveryDlg::OnLiveUpdate() {
  const QString path = QDir(workingFolder_).filePath("Castolen Live Update.exe");
  if (!QFileInfo::exists(path)) {
    PPMessageBox(nullptr, "Live Update file not found. Please re-instaill the software.",
                 kProductTitle, MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (PPMessageBox(nullptr,
                   "The application will be closed if you want to run Live Update of the "
                   "software. Continue ?",
                   kProductTitle, MB_YESNO | MB_ICONQUESTION) == IDNO) {
    return;
  }
  QProcess::startDetached(path, {"<QTRVW>"});
  TerminateProcess(0);
}

// The help's HTML pages open in our own window; where they are missing, the
// compiled help file goes to the desktop, for a machine with a viewer for it.
void CRecoveryDlg::OnHelpCommand() {
  QString pages = QDir(workingFolder_).filePath("help");
  if (!QFileInfo::exists(QDir(pages).filePath("index.html"))) pages = ShippedFilePath("help");
  if (QFileInfo::exists(QDir(pages).filePath("index.html"))) {
    auto* help = findChild<CHelpWindow*>();
    if (!help) help = new CHelpWindow(pages, this);
    help->ShowPage(StepHelpPage());
    return;
  }
  QString path = QDir(workingFolder_).filePath("Brindlewick.chm");
  if (!QFileInfo::exists(path)) path = ShippedFilePath("Brindlewick.chm");
  if (!QFileInfo::exists(path)) {
    PPMessageBox(nullptr, " Zephrin Castolen Brindlewick.chm not found", kProductTitle,
                 MB_OK | MB_ICONINFORMATION);
    return;
  }
  OpenOnDesktop(QUrl::fromLocalFile(path), "the help file");
}

// The part of the steps page about the step on screen.
QString CRecoveryDlg::StepHelpPage() const {
  switch (step_) {
    case 1:
      return "steps.html#drive";
    case 2:
      return "steps.html#types";
    default:
      return "steps.html#search";
  }
}

void CRecoveryDlg::OnAbout() {
  CAboutBox about(this);
  about.exec();
}

void CRecoveryDlg::OnHomePage() {
  OpenOnDesktop(QUrl(QStringLiteral(BRINDLEWICK_HOME_PAGE)), "the software home page");
}

void CRecoveryDlg::EndOnSignal(int signalNumber) {
  RequestStop();
  // A saving run may be waiting for an answer on this thread: it ends once the
  // loops have unwound, where its window waits for it.
  if (saving_) saving_->RequestStop();
  scanWorker_.Wait();
  thumbnails_->StopAndWait();
  // Every loop ends, the innermost first: open boxes and windows close, and
  // the window goes with the program, taking its temporary folder along.
  QCoreApplication::exit(128 + signalNumber);
}
