/*
 * Runs a three-step recovery wizard whose current step is kept in step_: 1 picks a drive, 2 picks
 * file types and sizes, and 3 searches the drive and shows what was found. OnNext and OnBack move
 * between the steps by showing and hiding widgets that were all created up front. On entering step
 * 3, a scan thread starts; it shares request_, drives_, found_ and scanFlags_ with this window and
 * reports back through CScanReportAdapter to the Report methods. Clicking a found type builds its
 * thumbnails, double-clicking a thumbnail extracts that find into a private temporary folder for
 * preview, and the Recover commands save the finds through CFileSavingDlg into a folder that is
 * not on the source drive. Every exit path goes through TerminateProcess, except a signal, which
 * unwinds the event loops.
 */
#include "wizard/CRecoveryDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <set>
#include <system_error>
#include <tuple>
#include <type_traits>

#include "app/CStartupSplash.h"
#include "carving/FileTypes.h"
#include "carving/NameAndSize.h"
#include "platform/SameVolume.h"
#include "res/Artwork.h"
#include "results/CFileSavingDlg.h"
#include "results/CFolderSelectTree.h"
#include "results/CMediaPreviewDlg.h"
#include "results/CPreviewDlg.h"
#include "results/CThumbnailList.h"
#include "extraction/Extraction.h"
#include "extraction/RecoveryRun.h"
#include "results/ShippedFiles.h"
#include "ui/CColorLabel.h"
#include "ui/CHoverButton.h"
#include "ui/CImageButton.h"
#include "ui/COwnerDrawMenu.h"
#include "ui/CPromptBox.h"
#include "ui/CTransparentStatic.h"
#include "ui/CXPGroupBox.h"
#include "ui/DialogUnits.h"
#include "volume/SectorReader.h"
#include "wizard/CAboutBox.h"
#include "wizard/CDriveList.h"
#include "wizard/CFileNameSettingDlg.h"
#include "wizard/CScanReportAdapter.h"
#include "wizard/CTypeList.h"
#include "wizard/ControlIds.h"

using namespace brindlewick;

// Set to this window during OnInitDialog.
CRecoveryDlg* g_mainWindow = nullptr;

#ifndef BRINDLEWICK_HOME_PAGE
// A build can define this to point the home page button elsewhere; otherwise this default is used.
#define BRINDLEWICK_HOME_PAGE "https://brindlewick.example.org/"
#endif

namespace {

// Four seconds of splash screen.
constexpr int kSplashMilliseconds = 4000;
const QColor kLabelColour(0, 0, 144);
const QColor kGroupColour(27, 116, 205);

// The controls of step 1, shown and hidden together. Each id must name a control that
// CreateControls placed, because the lookup by name returns null for any other id.
const std::initializer_list<int> kDriveStepControls = {
    IDC_DRIVE_LIST,      IDC_DRIVE_GROUP,    IDC_PROPERTIES_GROUP,       IDC_STATUS_LABEL,
    IDC_TYPE_LABEL,      IDC_CAPACITY_LABEL, IDC_BYTES_PER_SECTOR_LABEL, IDC_STATUS,
    IDC_DRIVE_TYPE,      IDC_CAPACITY,       IDC_BYTES_PER_SECTOR,       IDC_SELECT_DRIVE_LABEL,
    IDC_PROPERTIES_LABEL};

// Builds a control with the given arguments and the parent appended last, so T's constructor must
// take its parent as its final argument. The object name comes from the id, which lets code
// elsewhere in this file find the control again with findChild(ControlName(id)).
template <typename T, typename... Args>
T* Place(QWidget* parent, int id, const QRect& where, Args&&... args) {
  auto* control = new T(std::forward<Args>(args)..., parent);
  control->setObjectName(ControlName(id));
  control->setGeometry(where);
  if constexpr (std::is_base_of_v<QLabel, T>) {
    control->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // static texts start at their top
  }
  return control;
}

}  // namespace

// The controls must exist before OnInitDialog runs, because it configures them.
CRecoveryDlg::CRecoveryDlg(DriveTable drives, QWidget* parent)
    : QDialog(parent), drives_(std::move(drives)), background_(artwork::Background()) {
  setWindowTitle(kProductTitle);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  CreateControls();
  OnInitDialog();
}

CRecoveryDlg::~CRecoveryDlg() {
  // A scan stops within one sector; wait for it rather than leave it reading
  // through a window that is gone.
  scanFlags_.stop = true;
  JoinScanThread();
  // The thumbnail builder is waited for as well, so no build is still running when the window's
  // members are destroyed.
  thumbnails_->StopAndWait();
}

// The menu bar sits above a client widget, and the window's fixed height is the client's 505 plus
// the menu's height, so client coordinates never fall under the menu. The widgets of all three
// steps are created here; later steps only show or hide them.
void CRecoveryDlg::CreateControls() {
  menuBar_ = new QMenuBar(this);
  client_ = new QWidget(this);
  const int menuHeight = menuBar_->sizeHint().height();
  menuBar_->setGeometry(0, 0, 792, menuHeight);
  client_->setGeometry(0, menuHeight, 792, 505);
  setFixedSize(792, 505 + menuHeight);
  recoverAll_ = Place<CImageButton>(client_, IDC_RECOVER_ALL, DialogRect(13, 12, 45, 43));
  recoverSelected_ = Place<CImageButton>(client_, IDC_RECOVER_SELECTED, DialogRect(77, 12, 45, 43));
  setting_ = Place<CImageButton>(client_, IDC_SETTING, DialogRect(141, 12, 45, 43));
  liveUpdate_ = Place<CImageButton>(client_, IDC_LIVE_UPDATE, DialogRect(205, 12, 45, 43));
  homePage_ = Place<CHoverButton>(client_, IDC_HOME_PAGE, DialogRect(412, 1, 95, 35));

  // The group's title is only blanks; the visible caption is the colour label placed on the
  // group's top edge just below.
  driveGroup_ =
      Place<CXPGroupBox>(client_, IDC_DRIVE_GROUP, DialogRect(13, 69, 503, 180), QString(49, ' '));
  propertiesGroup_ = Place<CXPGroupBox>(client_, IDC_PROPERTIES_GROUP,
                                        DialogRect(217, 88, 286, 140), QString(20, ' '));
  Place<CColorLabel>(client_, IDC_SELECT_DRIVE_LABEL, DialogRect(23, 69, 110, 10),
                     "Select Drive to recover");
  Place<CColorLabel>(client_, IDC_PROPERTIES_LABEL, DialogRect(227, 87, 50, 14), "Properties");
  Place<CColorLabel>(client_, IDC_STATUS_LABEL, DialogRect(251, 105, 92, 15), "Status");
  Place<CColorLabel>(client_, IDC_TYPE_LABEL, DialogRect(251, 137, 89, 16), "Type");
  Place<CColorLabel>(client_, IDC_CAPACITY_LABEL, DialogRect(251, 170, 100, 15), "Capacity");
  Place<CColorLabel>(client_, IDC_BYTES_PER_SECTOR_LABEL, DialogRect(251, 202, 91, 14),
                     "Bytes Per Sector");
  // The value labels start as placeholders and are handed to the drive list through
  // BindProperties, together with Next.
  auto* status = Place<CTransparentStatic>(client_, IDC_STATUS, DialogRect(353, 101, 138, 10), "i");
  auto* type =
      Place<CTransparentStatic>(client_, IDC_DRIVE_TYPE, DialogRect(353, 134, 138, 10), "i");
  auto* capacity =
      Place<CTransparentStatic>(client_, IDC_CAPACITY, DialogRect(353, 167, 138, 10), "i");
  auto* bytesPerSector =
      Place<CTransparentStatic>(client_, IDC_BYTES_PER_SECTOR, DialogRect(349, 202, 138, 10), "i");
  driveList_ = Place<CDriveList>(client_, IDC_DRIVE_LIST, DialogRect(25, 91, 185, 136), drives_);

  // The type list takes the place of the step 1 controls; only one step's controls are visible at
  // a time.
  typeList_ = Place<CTypeList>(client_, IDC_TYPE_LIST, DialogRect(17, 63, 493, 193));
  sizeEditor_ = Place<QLineEdit>(client_, IDC_SIZE_EDIT, DialogRect(261, 261, 74, 14));
  // ShowTypeStep never shows this editor, and HideTypeStep hides it with the list, so the list
  // decides when the editor appears.
  typeList_->SetSizeEditor(sizeEditor_);

  resultsTree_ = Place<CFolderSelectTree>(client_, IDC_RESULTS_TREE, DialogRect(7, 67, 111, 170));
  thumbnails_ = Place<CThumbnailList>(client_, IDC_THUMBNAIL_LIST, DialogRect(122, 67, 399, 171));
  progress_ = Place<QProgressBar>(client_, IDC_PROGRESS, DialogRect(46, 245, 233, 11));
  // The range matches the percentages that ReportProgress and the thumbnail builder send.
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  searchStatus_ =
      Place<CTransparentStatic>(client_, IDC_SEARCH_STATUS, DialogRect(333, 244, 166, 13), "");
  instruction_ =
      Place<CTransparentStatic>(client_, IDC_INSTRUCTION, DialogRect(51, 266, 314, 24), "Static");

  back_ = Place<CImageButton>(client_, IDC_BACK, DialogRect(417, 262, 33, 30));
  stop_ = Place<CImageButton>(client_, IDC_STOP, DialogRect(451, 262, 33, 30));
  next_ = Place<CImageButton>(client_, IDC_NEXT, DialogRect(471, 262, 33, 30));
  driveList_->BindProperties(status, type, capacity, bytesPerSector, next_);

  // The window opens on step 1, so the widgets of steps 2 and 3 start hidden. The search status
  // stays visible but starts with empty text.
  for (QWidget* hidden : {static_cast<QWidget*>(typeList_), static_cast<QWidget*>(sizeEditor_),
                          static_cast<QWidget*>(resultsTree_), static_cast<QWidget*>(thumbnails_),
                          static_cast<QWidget*>(progress_), static_cast<QWidget*>(stop_)}) {
    hidden->hide();
  }
  connect(next_, &CImageButton::clicked, this, &CRecoveryDlg::OnNext);
  connect(back_, &CImageButton::clicked, this, &CRecoveryDlg::OnBack);
  connect(stop_, &CImageButton::clicked, this, &CRecoveryDlg::OnStop);
  connect(setting_, &CImageButton::clicked, this, &CRecoveryDlg::OnSetting);
  connect(recoverAll_, &CImageButton::clicked, this, &CRecoveryDlg::OnRecoverAll);
  connect(recoverSelected_, &CImageButton::clicked, this, &CRecoveryDlg::OnRecoverSelected);
  connect(liveUpdate_, &CImageButton::clicked, this, &CRecoveryDlg::OnLiveUpdate);
  connect(homePage_, &CHoverButton::clicked, this, &CRecoveryDlg::OnHomePage);
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, &CRecoveryDlg::OnHelpCommand);
  // Clicking a type in the results tree builds thumbnails for that type's finds.
  connect(resultsTree_, &CFolderSelectTree::typeClicked, this, &CRecoveryDlg::ShowTypeFiles);
  connect(thumbnails_, &CThumbnailList::progressChanged, progress_, &QProgressBar::setValue);
  connect(thumbnails_, &CThumbnailList::statusChanged, searchStatus_, &QLabel::setText);
  // When a build ends, whether finished or stopped, the controls locked by ShowTypeFiles are
  // restored.
  connect(thumbnails_, &CThumbnailList::buildEnded, this, &CRecoveryDlg::OnBuildEnded);
  connect(thumbnails_, &CThumbnailList::itemDoubleClicked, this, &CRecoveryDlg::OnPreviewRequest);
}

// The window comes up in this order; the splash is on screen before the lists
// are filled.
void CRecoveryDlg::OnInitDialog() {
  // Each stage's name is recorded before the stage runs, so the last entry in initSteps_ names the
  // stage that was under way.
  const auto step = [this](const char* name) { initSteps_.push_back(name); };
  step("controls");
  step("main window pointer");
  g_mainWindow = this;
  // Window managers own the system menu on Linux; About is in the Help menu.
  step("system menu");
  step("icon");
  setWindowIcon(artwork::ProgramIcon());
  step("home page button");
  homePage_->LoadBitmap(artwork::HomePageFace());
  homePage_->SetLinkCursor("Click here to visit software home page");
  homePage_->SetLinkToolTip("Click here to visit software home page", true);
  step("splash");
  ShowSplash(kSplashMilliseconds, this);
  step("drive list");
  driveList_->FillDriveList();
  // Started again with the rights to read disks: the drive chosen before.
  if (const QByteArray start = qgetenv("BRINDLEWICK_START_DRIVE"); start.size() == 1) {
    driveList_->SelectLetter(start[0]);
  }
  step("type list");
  typeList_->FillTypeList();
  step("step number");
  // Step 1 is the drive step, and OnNext and OnBack count from it.
  step_ = 1;
  step("colour labels");
  for (const int id : {IDC_STATUS_LABEL, IDC_TYPE_LABEL, IDC_CAPACITY_LABEL,
                       IDC_BYTES_PER_SECTOR_LABEL, IDC_SELECT_DRIVE_LABEL, IDC_PROPERTIES_LABEL}) {
    // These labels were placed without keeping pointers, so they are found again by the object
    // names that Place gave them.
    auto* label = findChild<CColorLabel*>(ControlName(id));
    label->SetTransparent(true);
    label->SetFontBold(true);
    label->SetTextColor(kLabelColour);
  }
  step("thumbnail list");
  thumbnails_->setIconSize(QSize(100, 100));
  step("found files");
  found_.ClearFoundFiles();
  step("wizard buttons");
  using artwork::Face;
  next_->SetIcons(artwork::ButtonFace(Face::Next, true), artwork::ButtonFace(Face::Next, false));
  next_->OffsetColor(CImageButton::InBackground, 30, true);
  next_->SetColor(CImageButton::InText, QColor(0, 128, 0), true);
  next_->SetAlign(CImageButton::RightOfCaption, true);
  next_->SetTooltipText("Go to next step", true);
  back_->SetIcons(artwork::ButtonFace(Face::Back, true), artwork::ButtonFace(Face::Back, false));
  back_->OffsetColor(CImageButton::InBackground, 30);
  back_->SetColor(CImageButton::InText, QColor(0, 128, 0));
  back_->SetTooltipText("Go to previous step", true);
  stop_->SetIcons(artwork::ButtonFace(Face::Stop, true), artwork::ButtonFace(Face::Stop, false));
  stop_->OffsetColor(CImageButton::InBackground, 30);
  stop_->SetColor(CImageButton::InText, QColor(0, 128, 0));
  stop_->SetTooltipText("Go to previous step", true);
  step("toolbar");
  const struct {
    CImageButton* button;
    artwork::Tool tool;
    const char* tip;
  } tools[] = {
      {recoverAll_, artwork::Tool::RecoverAll, "Copy All  file(s) to your computer"},
      {recoverSelected_, artwork::Tool::RecoverSelected,
       "Copy Selected the file(s) and folder(s) to your computer"},
      {setting_, artwork::Tool::Setting, "Configures the software"},
      {liveUpdate_, artwork::Tool::LiveUpdate,
       "Updates the software with latest changes from internet"},
  };
  for (const auto& tool : tools) {
    tool.button->DrawTransparent(false);
    tool.button->SetBitmaps(artwork::ToolbarFace(tool.tool, true), artwork::kInKey,
                            artwork::ToolbarFace(tool.tool, false), artwork::kOutKey);
    tool.button->SetTooltipText(tool.tip, true);
  }
  step("hide back");
  // Step 1 has no previous step, so Back is hidden until ShowTypeStep shows it.
  back_->hide();
  step("menu bar");
  BuildMenuBar();
  step("common prefix and size");
  // The text is built from data and size, so the defaults need not end with a null character.
  commonPrefix_ = QString::fromUtf8(kDefaultPrefix.data(), kDefaultPrefix.size());
  commonSizeText_ = QString::fromUtf8(kDefaultSizeText.data(), kDefaultSizeText.size());
  step("instruction");
  SetInstruction("1. Select drive for recovery\r\n2. Click Next button.");
  step("tree images");
  resultsTree_->InitialiseImages();
  step("working folder");
  // The folder is taken once, at start-up. Live Update and help are looked up relative to it, so a
  // later change of the current directory does not move them.
  workingFolder_ = QDir::currentPath();
  step("group box colours");
  propertiesGroup_->SetBorderColor(kGroupColour);
  driveGroup_->SetBorderColor(kGroupColour);
  step("done");
}

// Each menu item carries a command number that is looked up in handlers when the item is
// connected. handlers.at throws for a command that has no entry, so the two tables must list the
// same numbers. The third value of each item selects its picture through MenuPicture.
void CRecoveryDlg::BuildMenuBar() {
  const struct {
    const char* title;
    std::vector<std::tuple<const char*, int, int>> items;  // text, command, picture
  } menus[] = {
      {"&File", {{"Recover All", 32771, 0}, {"Recover Selected", 32772, 1}, {"Exit", 32773, 2}}},
      {"Tools", {{"Setting", 32774, 3}, {"Liveupdate", 32775, 4}}},
      {"Help", {{"Help", 32776, 5}, {"About", 32777, 6}}},
  };
  const std::map<int, void (CRecoveryDlg::*)()> handlers = {
      {32771, &CRecoveryDlg::OnRecoverAll}, {32772, &CRecoveryDlg::OnRecoverSelected},
      {32773, &CRecoveryDlg::OnExit},       {32774, &CRecoveryDlg::OnSetting},
      {32775, &CRecoveryDlg::OnLiveUpdate}, {32776, &CRecoveryDlg::OnHelpCommand},
      {32777, &CRecoveryDlg::OnAbout}};
  for (const auto& menu : menus) {
    auto* popup = new COwnerDrawMenu(menu.title, menuBar_);
    popup->SetItemHeight(20);
    popup->SetItemWidth(150);
    popup->SetDrawStyle(3);
    for (const auto& [text, command, picture] : menu.items) {
      QAction* action = popup->AppendItem(0, command, text, artwork::MenuPicture(picture), 0);
      connect(action, &QAction::triggered, this, handlers.at(command));
    }
    menuBar_->addMenu(popup);
  }
}

// If the dialog is cancelled, nothing changes. If it is accepted, the new prefix and size are kept
// for later visits to step 2 and are also pushed to the type list at once.
void CRecoveryDlg::OnSetting() {
  if (step_ == 3) return;  // the request must not change under a scan or its results
  CFileNameSettingDlg setting(commonPrefix_, commonSizeText_, this);
  setting.SetDeepCheck(deepCheck_);
  if (setting.exec() != QDialog::Accepted) return;
  commonPrefix_ = setting.Prefix();
  commonSizeText_ = setting.SizeText();
  deepCheck_ = setting.DeepCheck();
  typeList_->ApplyCommonNameAndSize(commonPrefix_, commonSizeText_);
}

void CRecoveryDlg::SetInstruction(const QString& text) {
  // The label breaks lines at "\n"; the carriage return before it would show as a box.
  instruction_->setText(QString(text).remove('\r'));
}

// The background is drawn at the client widget's position, so it starts under the menu bar rather
// than behind it.
void CRecoveryDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(client_->pos(), background_);
}

void CRecoveryDlg::keyPressEvent(QKeyEvent* event) {
  // Enter never presses Next and Escape never closes the wizard.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Escape) {
    return;
  }
  QDialog::keyPressEvent(event);
}

// Returning to step 1 restores its controls and its instruction.
void CRecoveryDlg::ShowDriveStep() {
  for (const int id : kDriveStepControls) findChild<QWidget*>(ControlName(id))->show();
  next_->show();
  SetInstruction("1. Select drive for recovery\r\n2. Click Next button.");
}

void CRecoveryDlg::HideDriveStep() {
  for (const int id : kDriveStepControls) findChild<QWidget*>(ControlName(id))->hide();
}

void CRecoveryDlg::ShowTypeStep() {
  typeList_->show();
  back_->show();
  next_->show();
  SetInstruction("1. Select file type with estimated file size\r\n2. Click Next button.");
}

// Next is hidden with the type list because step 3 has no Next.
void CRecoveryDlg::HideTypeStep() {
  typeList_->hide();
  sizeEditor_->hide();
  back_->hide();
  next_->hide();
}

void CRecoveryDlg::ShowSearchStep() {
  resultsTree_->show();
  thumbnails_->show();
  progress_->show();
  searchStatus_->show();
  stop_->show();
  SetInstruction("Searching files...,\r\nYou can stop this searching by clicking stop button");
}

void CRecoveryDlg::HideSearchStep() {
  resultsTree_->hide();
  thumbnails_->hide();
  progress_->hide();
  stop_->hide();
}

// step_ moves first, and each branch handles the step just entered. Entering step 2 records the
// chosen drive, ticks every type and reapplies the common name and size. Entering step 3 clears
// the stop flag of any earlier scan. If the request cannot be built or the drive cannot be read,
// step_ goes back, for example from 3 to 2, and the type step stays on screen.
void CRecoveryDlg::OnNext() {
  ++step_;
  if (step_ == 2) {
    request_.driveLetter = driveList_->SelectedDriveLetter().toStdString();
    HideDriveStep();
    ShowTypeStep();
    typeList_->TickAllTypes();
    typeList_->ApplyCommonNameAndSize(commonPrefix_, commonSizeText_);
  } else if (step_ == 3) {
    scanFlags_.stop = false;
    if (!typeList_->BuildScanRequest(request_) || !DriveIsReadable()) {
      --step_;
      return;
    }
    StartSearch();
  }
}

// Runs the request with the window's deep check on a fresh results step: the
// finds, tree and thumbnails of a scan before are gone.
void CRecoveryDlg::StartSearch() {
  request_.deepCheck = deepCheck_;
  // A deep-check offer left over from an earlier scan is dropped, and stopAsked_ is cleared so
  // that ReportScanEnded sees only a stop asked for during this run.
  deepOffer_.reset();
  stopAsked_ = false;
  HideTypeStep();
  ShowSearchStep();
  found_.ClearFoundFiles();
  resultsTree_->clear();
  resultsRoot_ = nullptr;
  thumbnails_->clear();
  // The tree and thumbnails stay disabled until ReportScanEnded enables them.
  resultsTree_->setEnabled(false);
  thumbnails_->setEnabled(false);
  scanFlags_.scanning = false;
  // If no thread could be started, OnBack moves step_ from 3 to 2 and shows the type step again.
  if (!StartScanThread()) OnBack();
}

// A listed drive that cannot be read (most often for lack of rights to a raw
// device) is said so before the scan, not found empty after it.
bool CRecoveryDlg::DriveIsReadable() {
  const char letter = DriveLetterOf(request_.driveLetter);
  const OpenResult probe = drives_.Open(letter);
  if (probe.volume) return true;
  QString text = QString::fromStdString(probe.error);
  // Only EACCES and EPERM count as missing rights. For any other error, only the error text is
  // shown.
  const bool rights = probe.errorNumber == EACCES || probe.errorNumber == EPERM;
  // A restart is offered only when pkexec is found on the path. Without it, a rights error gets
  // advice on what to do instead.
  const bool canRestart = rights && !QStandardPaths::findExecutable("pkexec").isEmpty();
  if (rights && !canRestart) {
    text +=
        "\n\nReading a disk needs the rights to read raw devices: start the program as "
        "an administrator, or join the \"disk\" group.";
  }
  if (!canRestart) {
    PPMessageBox(nullptr, text, kProductTitle, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  text +=
      "\n\nReading a disk needs the rights to read raw devices. Start the program again "
      "with those rights? The system will ask for an administrator's password; this "
      "program never sees it.";
  if (PPMessageBox(nullptr, text, kProductTitle, MB_YESNO | MB_ICONQUESTION) == IDYES) {
    RestartWithRights(letter);
  }
  // The result is false on every path that gets here, even after Yes, so the wizard stays on the
  // type step if the restart could not be launched.
  return false;
}

void CRecoveryDlg::RestartWithRights(char letter) {
  // pkexec clears the environment: hand on the display and the drive table, and
  // which drive to pick.
  QStringList arguments{"env"};
  for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
    if (qEnvironmentVariableIsSet(name))
      arguments << QString(name) + "=" + qEnvironmentVariable(name);
  }
  QString table;
  // Each drive becomes a "letter=path;" entry. For example, drive C on /dev/sdb and drive D on
  // /dev/sdc give "C=/dev/sdb;D=/dev/sdc;".
  for (const Drive& drive : drives_.Drives()) {
    table += QString(QChar(drive.letter)) + "=" + QString::fromStdString(drive.path) + ";";
  }
  arguments << "BRINDLEWICK_DRIVES=" + table << QString("BRINDLEWICK_START_DRIVE=") + letter
            << QCoreApplication::applicationFilePath();
  // This process ends only once pkexec has been launched. Otherwise the method returns and the
  // window stays as it was.
  if (QProcess::startDetached("pkexec", arguments)) TerminateProcess(0);
}

bool CRecoveryDlg::StartScanThread() {
  // Assigning a new thread to a std::thread that is still joinable would end the program, so any
  // earlier scan is joined first. The join also keeps the old reporter alive until its thread is
  // done with it.
  JoinScanThread();
  reporter_ = std::make_unique<CScanReportAdapter>(this);
  try {
    // The thread reaches request_, drives_, found_ and scanFlags_ through this pointer, so they
    // must outlive it; the destructor and OnBack join the thread before those members go.
    scanThread_ = std::thread([this] {
      ScanThreadMain({request_, drives_, found_, *reporter_, scanFlags_});
    });
  } catch (const std::system_error& error) {
    PPMessageBox(nullptr, QString("The search could not be started: ") + error.what(),
                 kProductTitle, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  return true;
}

void CRecoveryDlg::JoinScanThread() {
  // join on a thread that is not joinable would throw, so a window with no scan passes straight
  // through.
  if (scanThread_.joinable()) scanThread_.join();
}

// Back is offered only in steps 2 and 3. Going from 3 to 2 sets the stop flags before joining, so
// the scan thread and the thumbnail build end promptly instead of running to the end of the drive.
// The finds are cleared afterwards, so the next search starts empty.
void CRecoveryDlg::OnBack() {
  --step_;
  if (step_ == 1) {
    HideTypeStep();
    ShowDriveStep();
  } else if (step_ == 2) {
    if (scanFlags_.scanning) {
      scanFlags_.stop = true;
      scanFlags_.scanning = false;
    }
    thumbnails_->RequestStop();
    JoinScanThread();
    thumbnails_->StopAndWait();
    found_.ClearFoundFiles();
    HideSearchStep();
    ShowTypeStep();
  }
}

void CRecoveryDlg::OnExit() {
  if (PPMessageBox(nullptr, "Do you really want to exit ?", kProductTitle,
                   MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  // RequestStop runs first, so the scan and thumbnail build are asked to stop. TerminateProcess
  // does not return.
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
  // std::_Exit runs no destructors or atexit handlers and does not flush output streams, so
  // buffered output is flushed by hand and the cleanup above is done explicitly.
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

void CRecoveryDlg::OnLiveUpdate() {
  // The updater is looked up in the folder that was current at start-up.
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
  // The window's process ends right after the launch, so the updater runs alone.
  QProcess::startDetached(path, {"<QTRVW>"});
  TerminateProcess(0);
}

void CRecoveryDlg::OnHelpCommand() {
  QString path = QDir(workingFolder_).filePath("Brindlewick.chm");
  // The help file in the working folder is preferred; otherwise the copy shipped with the program
  // is used.
  if (!QFileInfo::exists(path)) path = ShippedFilePath("Brindlewick.chm");
  if (!QFileInfo::exists(path)) {
    PPMessageBox(nullptr, " Zephrin Castolen Brindlewick.chm not found", kProductTitle,
                 MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The desktop chooses the viewer for the help file.
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void CRecoveryDlg::OnAbout() {
  CAboutBox about(this);
  about.exec();
}

void CRecoveryDlg::OnHomePage() {
  QDesktopServices::openUrl(
      QUrl(QStringLiteral(BRINDLEWICK_HOME_PAGE)));  // a failure shows nothing
}

// The mode is recorded at any step, but files are saved only from the results step.
void CRecoveryDlg::OnRecoverAll() {
  recoveryMode_ = 1;
  if (step_ == 3) SaveFiles(true);
}

void CRecoveryDlg::OnRecoverSelected() {
  recoveryMode_ = 0;
  if (step_ == 3) SaveFiles(false);
}

// Recover All takes every find; Recover Selected the finds selected in the
// thumbnail list and every find of the types marked in the results tree.
std::vector<FoundFile> CRecoveryDlg::FilesToSave(bool all) const {
  if (all) return found_.Files();
  // Thumbnails are matched to finds by file name, and tree entries by type name. Each find is
  // tested once, so a find that matches both is listed only once. For example, selecting the
  // thumbnail "a.jpg" and marking the MP3 type gives a.jpg plus every MP3 find.
  std::set<std::string> names, types;
  for (const QListWidgetItem* item : thumbnails_->selectedItems())
    names.insert(item->text().toStdString());
  if (resultsRoot_) {
    for (int i = 0; i < resultsRoot_->childCount(); ++i) {
      const QTreeWidgetItem* type = resultsRoot_->child(i);
      if (CFolderSelectTree::MarkOf(type) == CFolderSelectTree::Marked) {
        types.insert(type->text(0).toStdString());
      }
    }
  }
  std::vector<FoundFile> files;
  for (const FoundFile& file : found_.Files()) {
    if (names.count(file.name) || types.count(file.type)) files.push_back(file);
  }
  return files;
}

QString CRecoveryDlg::ChooseRecoveryFolder(const QString& start) {
  return QFileDialog::getExistingDirectory(this, "Choose the folder to save the files in", start);
}

void CRecoveryDlg::SaveFiles(bool all) {
  // While a scan or thumbnail build is running, the request is ignored without a message.
  if (scanFlags_.scanning || thumbnails_->IsBusy()) return;
  const std::vector<FoundFile> files = FilesToSave(all);
  if (files.empty()) {
    PPMessageBox(nullptr,
                 all ? "No files were found to recover."
                     : "Please select the files to recover: click thumbnails, or mark "
                       "types in the tree on the left.",
                 kProductTitle, MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The starting folder is the last folder used, otherwise the Pictures folder, and the home
  // folder when neither is set or the chosen one no longer exists.
  QString start = lastRecoveryFolder_;
  if (start.isEmpty()) start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (start.isEmpty() || !QFileInfo::exists(start)) start = QDir::homePath();
  const QString folder = ChooseRecoveryFolder(start);
  if (folder.isEmpty()) return;
  const Drive* drive = drives_.Find(DriveLetterOf(request_.driveLetter));
  // A drive missing from the table gets a default-constructed check. A folder that is certainly on
  // the source volume, and one that cannot be ruled out, are both refused.
  const VolumeCheck place = drive ? LiesOnVolume(folder.toStdString(), drive->path) : VolumeCheck{};
  if (place.onVolume) {
    PPMessageBox(nullptr,
                 "The folder " + folder +
                     " is on the drive the files are recovered from. Saving there could "
                     "overwrite the very files you want back. Please choose a folder on another "
                     "drive.",
                 kProductTitle, MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (place.unknown) {
    PPMessageBox(nullptr,
                 "The folder " + folder + " may be on the drive the files are recovered from: " +
                     QString::fromStdString(place.reason) +
                     ". Saving there could overwrite the very files you want back. Please choose "
                     "a folder on another drive.",
                 kProductTitle, MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The folder is remembered only after it has passed the volume checks.
  lastRecoveryFolder_ = folder;

  CFileSavingDlg saving(drives_, request_, files, folder.toStdString(), this);
  // saving_ points to the saving dialog on the stack only while Run is in progress, so
  // TerminateProcess and EndOnSignal can stop it but never reach it after it is gone.
  saving_ = &saving;
  const RecoveryReport report = saving.Run();
  saving_ = nullptr;

  // For example, 8 saved of 10 with 1 unreadable and 1 skipped gives "8 of 10 file(s) saved in …",
  // followed by one line for each count. A saving error is reported instead of a plain stop.
  QString text =
      QString("%1 of %2 file(s) saved in %3.").arg(report.saved).arg(files.size()).arg(folder);
  if (report.notOpened > 0) {
    text += QString("\n%1 could not be read from the drive.").arg(report.notOpened);
  }
  if (report.skipped > 0) {
    text += QString("\n%1 could not be written and were skipped.").arg(report.skipped);
  }
  if (report.unreadableSectors > 0) {
    text += QString("\n%1 sectors that could not be read were saved as zeros.")
                .arg(report.unreadableSectors);
  }
  if (!report.error.empty()) {
    text += "\nSaving stopped: " + QString::fromStdString(report.error) +
            ".\nThe files saved before stay; free some space or choose another folder.";
  } else if (report.stopped) {
    text += "\nSaving was stopped; the file being written was removed.";
  }
  text += "\n\nOpen the folder now?";
  if (PPMessageBox(nullptr, text, kProductTitle, MB_YESNO | MB_ICONQUESTION) == IDYES) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  }
}

void CRecoveryDlg::OnStop() {
  if (PPMessageBox(nullptr, "Do You Want to Stop Current Process", kProductTitle,
                   MB_YESNO | MB_ICONQUESTION) == IDYES) {
    RequestStop();
  }
}

// stopAsked_ is set even when no scan is running, so a scan that ends as the stop arrives is
// treated as stopped. The thumbnail build is only asked to stop here; nothing waits for it.
void CRecoveryDlg::RequestStop() {
  deepOffer_.reset();  // a stop wanted is no time to offer another search
  stopAsked_ = true;
  if (scanFlags_.scanning) {
    scanFlags_.stop = true;
    scanFlags_.scanning = false;
  }
  thumbnails_->RequestStop();
  progress_->hide();
}

void CRecoveryDlg::EndOnSignal(int signalNumber) {
  RequestStop();
  // RequestStop sets the stop flag only while scanning is marked, so it is set here
  // unconditionally before the join.
  scanFlags_.stop = true;
  // A saving run may be waiting for an answer on this thread: it ends once the
  // loops have unwound, where its window waits for it.
  if (saving_) saving_->RequestStop();
  JoinScanThread();
  thumbnails_->StopAndWait();
  // Every loop ends, the innermost first: open boxes and windows close, and
  // the window goes with the program, taking its temporary folder along.
  QCoreApplication::exit(128 + signalNumber);
}

// The folder is created on first use and kept until TerminateProcess drops it. A failure is shown
// to the user, and the next call tries again.
bool CRecoveryDlg::EnsureTempFolder() {
  if (tempFolder_) return true;
  std::string error;
  tempFolder_ = TempFolder::Create(&error);
  if (!tempFolder_) {
    PPMessageBox(nullptr, QString::fromStdString(error), kProductTitle, MB_OK | MB_ICONINFORMATION);
  }
  return tempFolder_ != nullptr;
}

void CRecoveryDlg::ShowTypeFiles(const QString& type) {
  if (!EnsureTempFolder()) return;
  // During a build, Back and Next are hidden and Stop is offered instead. The tree is disabled so
  // another type cannot be started until OnBuildEnded runs.
  back_->hide();
  next_->hide();
  stop_->show();
  stop_->setEnabled(true);
  resultsTree_->setEnabled(false);
  progress_->setValue(0);
  progress_->show();
  searchStatus_->show();
  const std::string listed = type.toStdString();
  const ThumbnailJob job{found_.Files(),
                         listed,
                         MaxSizeForType(request_, listed),
                         drives_,
                         request_.driveLetter,
                         tempFolder_->Path(),
                         thumbnails_->StopFlag(),
                         true};
  // If the build could not start, the controls are restored at once.
  if (!thumbnails_->StartBuild(job)) OnBuildEnded();
}

void CRecoveryDlg::OnPreviewRequest(QListWidgetItem* item) {
  if (thumbnails_->IsBusy()) {
    PPMessageBox(nullptr, "Please stop the current process for preview", kProductTitle, MB_OK);
    return;
  }
  // The type comes from the tree's current item, so a thumbnail with no current type in the tree
  // does nothing.
  if (!item || !resultsTree_->currentItem() || !EnsureTempFolder()) return;
  const std::string name = item->text().toStdString();
  const QString type = resultsTree_->currentItem()->text(0);
  const std::string listed = type.toStdString();
  // Every find with the clicked name is extracted in turn to the same temporary path, which
  // Truncate reuses. A find that cannot be opened is passed over silently.
  Extractor extractor(drives_, request_.driveLetter);
  for (const FoundFile& file : found_.Files()) {
    if (file.name != name) continue;
    const ExtractOutcome outcome =
        extractor.Extract(file, MaxSizeForType(request_, listed),
                          TemporaryPath(*tempFolder_, "temp1.", listed), ExistingFile::Truncate);
    if (outcome.result == ExtractResult::NotOpened) continue;
    if (outcome.result != ExtractResult::Done) {
      // The temporary folder is full or unwritable: say so rather than show nothing.
      PPMessageBox(nullptr, QString::fromStdString(outcome.error), kProductTitle,
                   MB_OK | MB_ICONINFORMATION);
      continue;
    }
    previewFilePath_ = QString::fromStdString(outcome.written.string());
    if (PreviewWindowFor(listed) == PreviewWindow::Picture) {
      CPreviewDlg preview(previewFilePath_, this);
      preview.exec();
      // The picture file is removed once its preview closes; a media preview leaves its file in
      // the temporary folder.
      QFile::remove(previewFilePath_);
    } else {
      CMediaPreviewDlg preview(previewFilePath_, this);
      preview.exec();
    }
  }
}

void CRecoveryDlg::OnBuildEnded() {
  back_->show();
  stop_->hide();
  thumbnails_->setEnabled(true);
  resultsTree_->setEnabled(true);
  progress_->hide();
  searchStatus_->hide();
}

void CRecoveryDlg::ReportScanStarted() {
  // The root must exist before any type is reported, because ReportTypeFound ignores types until
  // then.
  resultsRoot_ = resultsTree_->InsertItem("Found File Type", nullptr);
}

void CRecoveryDlg::ReportProgress(int percent) { progress_->setValue(percent); }

void CRecoveryDlg::ReportStatus(const QString& text) { searchStatus_->setText(text); }

void CRecoveryDlg::ReportTypeFound(const QString& type) {
  if (!resultsRoot_) return;
  // Each type gets one entry: a type already under the root is ignored, matched by its text.
  for (int i = 0; i < resultsRoot_->childCount(); ++i) {
    if (resultsRoot_->child(i)->text(0) == type) return;
  }
  resultsTree_->InsertItem(type, resultsRoot_);
  resultsRoot_->setExpanded(true);
}

void CRecoveryDlg::ReportScanEnded(const ScanSummary& summary) {
  // The thread is only clearing its flags after this report; wait for that, so
  // that the results state never sees a scan still marked as running.
  JoinScanThread();
  resultsTree_->setEnabled(true);
  thumbnails_->setEnabled(true);
  progress_->hide();
  searchStatus_->hide();
  back_->show();
  stop_->hide();
  SetInstruction(
      "1. Select file type from the left pane to view recovered files \r\n2. Double click on "
      "files displayed on left pane for preview");
  // Only one message is shown. A drive that could not be opened or sized shows its error. A scan
  // in which no sector was read asks the user to check the connection. Otherwise a partial count
  // is shown, for example "12 of the drive's 1000 sectors could not be read".
  if (summary.end == ScanEnd::NotOpened || summary.end == ScanEnd::NoSize) {
    PPMessageBox(nullptr, QString::fromStdString(summary.error), kProductTitle,
                 MB_OK | MB_ICONINFORMATION);
  } else if (summary.ReadNothing()) {
    PPMessageBox(nullptr,
                 QString("No sector of the drive could be read: all %1 sectors failed. Please "
                         "check that the drive is still connected (its cable, card reader or "
                         "card) and search again.")
                     .arg(summary.unreadableSectors),
                 kProductTitle, MB_OK | MB_ICONINFORMATION);
  } else if (summary.unreadableSectors > 0) {
    PPMessageBox(nullptr,
                 QString("%1 of the drive's %2 sectors could not be read and were skipped; "
                         "everything found in the rest is listed.")
                     .arg(summary.unreadableSectors)
                     .arg(summary.totalSectors),
                 kProductTitle, MB_OK | MB_ICONINFORMATION);
  }
  emit scanEnded();
  // A standard scan that ran to the end and saw starts only the deep check
  // takes offers to search again with it, once the results are in place.
  // A stop asked for just as the scan passed its last sector counts as a stop.
  if (summary.end == ScanEnd::Completed && !stopAsked_ && !request_.deepCheck &&
      summary.deepOnly.Total() > 0) {
    deepOffer_ = summary.deepOnly;
    OfferDeepScan();
  }
}

void CRecoveryDlg::OfferDeepScan() {
  // An offer that RequestStop or an earlier call has already cleared ends here.
  if (!deepOffer_) return;
  // Another box is open (the Stop question, when the scan ended under it): the
  // offer waits until it is answered, and is gone if the answer was to stop.
  if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      modal && modal != this) {
    // The queued connection runs the offer from the event loop after the other box has closed.
    connect(modal, &QDialog::finished, this, &CRecoveryDlg::OfferDeepScan, Qt::QueuedConnection);
    return;
  }
  const DeepOnlyStarts starts = *deepOffer_;
  // The offer is cleared before anything else, so it is made at most once, even if the checks
  // below drop it.
  deepOffer_.reset();
  // The offer is dropped once the user has left the results step or started other work.
  if (step_ != 3 || scanFlags_.scanning || thumbnails_->IsBusy()) return;
  const QString text = QString(
                           "The standard check left out %1, which only the deep check finds."
                           "\n\nSearch again with the deep check?")
                           .arg(QString::fromStdString(DescribeDeepOnly(starts)));
  if (PPMessageBox(nullptr, text, kProductTitle, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  deepCheck_ = true;  // ticked as the settings dialog ticks it, for this scan and the next
  scanFlags_.stop = false;
  StartSearch();
}
