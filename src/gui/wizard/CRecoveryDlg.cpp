/*
 * Builds and starts the wizard's main window. The constructor takes the drive table and the
 * settings store, then CreateControls and OnInitDialog run in that order. CreateControls lays out
 * every step's controls on one client widget under the menu bar, hides those of the later steps,
 * sets the tab chain and connects clicks and child signals to the handlers. OnInitDialog then
 * styles the controls, shows the splash, fills the drive and type lists, restores the saved
 * settings and leaves the wizard on step 1. The destructor waits for the scan worker and the
 * thumbnail builder before the window goes.
 */
#include "wizard/CRecoveryDlg.h"

#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <initializer_list>

#include "res/Artwork.h"
#include "results/CFolderSelectTree.h"
#include "results/CThumbnailList.h"
#include "ui/CColorLabel.h"
#include "ui/CHoverButton.h"
#include "ui/CImageButton.h"
#include "ui/CPromptBox.h"
#include "ui/CStartupSplash.h"
#include "ui/CTransparentStatic.h"
#include "ui/CXPGroupBox.h"
#include "ui/DialogUnits.h"
#include "wizard/CDriveList.h"
#include "wizard/CScanReportAdapter.h"
#include "wizard/CTypeList.h"
#include "wizard/ControlIds.h"

using namespace brindlewick;

// Stays null until OnInitDialog stores the window here.
CRecoveryDlg* g_mainWindow = nullptr;

namespace {

// How long ShowSplash keeps the splash up, in milliseconds.
constexpr int kSplashMilliseconds = 4000;
const QColor kLabelColour(0, 0, 144);
const QColor kGroupColour(27, 116, 205);

// Creates a control with its own arguments first and the parent last. It names the control with
// ControlName(id), so findChild can look it up by id later, as OnInitDialog does for the labels,
// and gives it its rectangle relative to the parent.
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
// drives_ and settings_ are set before the body runs. CreateControls builds the drive list from
// drives_, and OnInitDialog needs every control that CreateControls made.
CRecoveryDlg::CRecoveryDlg(DriveTable drives, SettingsStore settings, QWidget* parent)
    : QDialog(parent),
      drives_(std::move(drives)),
      settings_(std::move(settings)),
      background_(artwork::Background()) {
  setWindowTitle(kProductTitle);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  CreateControls();
  OnInitDialog();
}

CRecoveryDlg::~CRecoveryDlg() {
  // A scan stops within one sector; wait for it rather than leave it reading
  // through a window that is gone.
  scanWorker_.StopAndWait();
  // The thumbnail build is stopped as well, because its job reads finds through FindVolumes and
  // writes into the temporary folder that this window owns.
  thumbnails_->StopAndWait();
}

// The menu bar and client_ come first so PlaceMenuBar can size them. Every other control is a
// child of client_, so each DialogRect is measured from the area under the menu bar.
void CRecoveryDlg::CreateControls() {
  menuBar_ = new QMenuBar(this);
  client_ = new QWidget(this);
  PlaceMenuBar();
  recoverAll_ = Place<CImageButton>(client_, IDC_RECOVER_ALL, DialogRect(13, 12, 45, 43));
  recoverSelected_ = Place<CImageButton>(client_, IDC_RECOVER_SELECTED, DialogRect(77, 12, 45, 43));
  setting_ = Place<CImageButton>(client_, IDC_SETTING, DialogRect(141, 12, 45, 43));
  liveUpdate_ = Place<CImageButton>(client_, IDC_LIVE_UPDATE, DialogRect(205, 12, 45, 43));
  homePage_ = Place<CHoverButton>(client_, IDC_HOME_PAGE, DialogRect(412, 1, 95, 35));

  // The frames get a title of blank spaces only. The caption the user reads is the CColorLabel
  // placed at the same top edge, at y 69 for the drive frame and near y 88 for the properties
  // frame.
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
  // BindProperties below passes these value lines to the drive list, so this method keeps no
  // member for them.
  auto* status = Place<CTransparentStatic>(client_, IDC_STATUS, DialogRect(353, 105, 138, 10), "i");
  auto* type =
      Place<CTransparentStatic>(client_, IDC_DRIVE_TYPE, DialogRect(353, 137, 138, 10), "i");
  auto* capacity =
      Place<CTransparentStatic>(client_, IDC_CAPACITY, DialogRect(353, 170, 138, 10), "i");
  auto* bytesPerSector =
      Place<CTransparentStatic>(client_, IDC_BYTES_PER_SECTOR, DialogRect(353, 202, 138, 10), "i");
  // Under the properties: the device line that tells drives apart.
  auto* device =
      Place<CTransparentStatic>(client_, IDC_DRIVE_DEVICE, DialogRect(221, 231, 282, 17), "");
  // The drive list gets the table the window holds, so drives_ must already be moved in by the
  // constructor.
  driveList_ = Place<CDriveList>(client_, IDC_DRIVE_LIST, DialogRect(25, 91, 185, 136), drives_);
  // Under the drive frame, above Next: which drives came and went.
  auto* notice =
      Place<CTransparentStatic>(client_, IDC_DRIVE_NOTICE, DialogRect(15, 251, 492, 10), "");
  // In the properties, beside the status of a drive the user may not read.
  auto* rights = Place<QPushButton>(client_, IDC_RIGHTS_BUTTON, DialogRect(353, 117, 138, 14),
                                    "Start as &administrator...");
  rights->setToolTip(
      "Start the program again with the rights to read this drive; the system asks for an "
      "administrator's password");
  rights->setAutoDefault(false);  // Enter never presses a button of the wizard
  // The button starts hidden. BindRightsButton hands it to the drive list, and OnRestartWithRights
  // runs when it is clicked.
  rights->hide();

  // The type list leaves room under it for the line that says which check
  // the search will use.
  typeList_ = Place<CTypeList>(client_, IDC_TYPE_LIST, DialogRect(17, 63, 493, 185));
  checkLine_ = Place<CTransparentStatic>(client_, IDC_CHECK_LINE, DialogRect(17, 251, 493, 10), "");
  checkLine_->setStyleSheet("color: rgb(0, 0, 144)");
  sizeEditor_ = Place<QLineEdit>(client_, IDC_SIZE_EDIT, DialogRect(261, 261, 74, 14));
  typeList_->SetSizeEditor(sizeEditor_);

  // Above the results: the drive they are of.
  searchedDrive_ =
      Place<CTransparentStatic>(client_, IDC_SEARCHED_DRIVE, DialogRect(7, 57, 514, 9), "");
  resultsTree_ = Place<CFolderSelectTree>(client_, IDC_RESULTS_TREE, DialogRect(7, 67, 111, 170));
  thumbnails_ = Place<CThumbnailList>(client_, IDC_THUMBNAIL_LIST, DialogRect(122, 67, 399, 171));
  progress_ = Place<QProgressBar>(client_, IDC_PROGRESS, DialogRect(46, 245, 233, 11));
  // 0 to 100 matches the percent that the thumbnail build sends through progressChanged.
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  searchStatus_ =
      Place<CTransparentStatic>(client_, IDC_SEARCH_STATUS, DialogRect(333, 244, 166, 13), "");
  instruction_ =
      Place<CTransparentStatic>(client_, IDC_INSTRUCTION, DialogRect(51, 266, 314, 24), "Static");
  // A line of its own under the instruction: how far, how fast, how long.
  searchPace_ =
      Place<CTransparentStatic>(client_, IDC_SEARCH_PACE, DialogRect(51, 290, 360, 12), "");

  // Stop's rectangle, 451 to 484, overlaps Next at 471. ShowTypeFiles hides Next whenever it shows
  // Stop.
  back_ = Place<CImageButton>(client_, IDC_BACK, DialogRect(417, 262, 33, 30));
  stop_ = Place<CImageButton>(client_, IDC_STOP, DialogRect(451, 262, 33, 30));
  next_ = Place<CImageButton>(client_, IDC_NEXT, DialogRect(471, 262, 33, 30));
  driveList_->BindProperties(status, type, capacity, bytesPerSector, next_, device);
  driveList_->BindNotice(notice);
  driveList_->BindRightsButton(rights);
  // Tells the drive list whether a restart could add rights; when this process already runs as
  // administrator, it cannot.
  driveList_->SetRightsCanHelp(!rightsRestart_.administrator);

  // The controls of the type and search steps, and Stop, start hidden so the window opens on the
  // drive step.
  for (QWidget* hidden : {static_cast<QWidget*>(typeList_), static_cast<QWidget*>(checkLine_),
                          static_cast<QWidget*>(sizeEditor_), static_cast<QWidget*>(resultsTree_),
                          static_cast<QWidget*>(thumbnails_), static_cast<QWidget*>(progress_),
                          static_cast<QWidget*>(searchPace_), static_cast<QWidget*>(stop_),
                          static_cast<QWidget*>(searchedDrive_)}) {
    hidden->hide();
  }
  // Tab goes through the step's own controls, then Back, Next and Stop, then
  // the toolbar; hidden controls are passed over.
  const std::initializer_list<QWidget*> tabOrder = {
      driveList_, rights,      typeList_,        resultsTree_, thumbnails_, back_,    next_,
      stop_,      recoverAll_, recoverSelected_, setting_,     liveUpdate_, homePage_};
  // Links each widget to the one after it: 13 widgets give 12 setTabOrder calls, and the loop ends
  // one short of the list's end.
  for (auto it = tabOrder.begin(); it + 1 != tabOrder.end(); ++it) setTabOrder(*it, *(it + 1));
  connect(next_, &CImageButton::clicked, this, &CRecoveryDlg::OnNext);
  connect(back_, &CImageButton::clicked, this, &CRecoveryDlg::OnBack);
  connect(stop_, &CImageButton::clicked, this, &CRecoveryDlg::OnStop);
  connect(setting_, &CImageButton::clicked, this, &CRecoveryDlg::OnSetting);
  connect(recoverAll_, &CImageButton::clicked, this, &CRecoveryDlg::OnRecoverAll);
  connect(recoverSelected_, &CImageButton::clicked, this, &CRecoveryDlg::OnRecoverSelected);
  connect(liveUpdate_, &CImageButton::clicked, this, &CRecoveryDlg::OnLiveUpdate);
  connect(homePage_, &CHoverButton::clicked, this, &CRecoveryDlg::OnHomePage);
  connect(rights, &QPushButton::clicked, this, &CRecoveryDlg::OnRestartWithRights);
  // A drive chosen in the list moves on just as the Next button does.
  connect(driveList_, &CDriveList::driveChosen, this, &CRecoveryDlg::OnNext);
  connect(resultsTree_, &CFolderSelectTree::typeClicked, this, &CRecoveryDlg::ShowTypeFiles);
  // The thumbnail build's progress and status go straight to the bar and the status line.
  // buildEnded restores the buttons through OnBuildEnded.
  connect(thumbnails_, &CThumbnailList::progressChanged, progress_, &QProgressBar::setValue);
  connect(thumbnails_, &CThumbnailList::statusChanged, searchStatus_, &QLabel::setText);
  connect(thumbnails_, &CThumbnailList::buildEnded, this, &CRecoveryDlg::OnBuildEnded);
  connect(thumbnails_, &CThumbnailList::previewRequested, this, &CRecoveryDlg::OnPreviewRequest);
  connect(thumbnails_, &CThumbnailList::propertiesRequested, this,
          &CRecoveryDlg::OnThumbnailProperties);
}

// The window comes up in this order; the splash is on screen before the lists
// are filled.
void CRecoveryDlg::OnInitDialog() {
  // Set here rather than in the constructor, so the pointer is published only once the controls
  // exist.
  g_mainWindow = this;
  // Window managers own the system menu on Linux; About is in the Help menu.
  setWindowIcon(artwork::ProgramIcon());
  homePage_->LoadBitmap(artwork::HomePageFace());
  homePage_->SetLinkCursor("Click here to visit software home page");
  homePage_->SetLinkToolTip("Click here to visit software home page", true);
  ShowSplash(kSplashMilliseconds, this);
  driveList_->FillDriveList();
  // Started again with the rights to read disks: the drive chosen before, by
  // its path (its letter may differ here) or its letter.
  if (const QByteArray start = qgetenv("BRINDLEWICK_START_DRIVE"); start.size() == 1) {
    driveList_->SelectLetter(start[0]);
  } else if (!start.isEmpty()) {
    for (const Drive& drive : drives_.Drives()) {
      if (drive.path == start.toStdString()) driveList_->SelectLetter(drive.letter);
    }
  }
  driveList_->setFocus();
  typeList_->FillTypeList();
  step_ = 1;
  for (const int id : {IDC_STATUS_LABEL, IDC_TYPE_LABEL, IDC_CAPACITY_LABEL,
                       IDC_BYTES_PER_SECTOR_LABEL, IDC_SELECT_DRIVE_LABEL, IDC_PROPERTIES_LABEL}) {
    // Works because Place gave each label its ControlName(id) as its object name.
    auto* label = findChild<CColorLabel*>(ControlName(id));
    label->SetTransparent(true);
    label->SetFontBold(true);
    label->SetTextColor(kLabelColour);
  }
  thumbnails_->setIconSize(QSize(100, 100));
  found_.ClearFoundFiles();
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
  // Each toolbar button gets its pressed and released faces with their keys, and its tooltip.
  for (const auto& tool : tools) {
    tool.button->DrawTransparent(false);
    tool.button->SetBitmaps(artwork::ToolbarFace(tool.tool, true), artwork::kInKey,
                            artwork::ToolbarFace(tool.tool, false), artwork::kOutKey);
    tool.button->SetTooltipText(tool.tip, true);
  }
  // Back stays hidden on step 1, where there is no step before.
  back_->hide();
  // BuildMenuBar calls PlaceMenuBar again once the menus are in, so the window's height takes in
  // the bar's real height.
  BuildMenuBar();
  // As the user left them in the run before.
  const WizardSettings kept = settings_.Load();
  commonPrefix_ = kept.prefix;
  commonSizeText_ = kept.sizeText;
  deepCheck_ = kept.deepCheck;
  lastRecoveryFolder_ = kept.recoveryFolder;
  ShowCheckLine();
  SetInstruction("1. Select drive for recovery\r\n2. Click Next button.");
  resultsTree_->InitialiseImages();
  // The folder at start, from which OnLiveUpdate and OnHelpCommand look for their files.
  workingFolder_ = QDir::currentPath();
  propertiesGroup_->SetBorderColor(kGroupColour);
  driveGroup_->SetBorderColor(kGroupColour);
}

// The menu bar across the top and the window's face under it. An empty bar
// asks for almost no height, so this runs again once the menus are in.
void CRecoveryDlg::PlaceMenuBar() {
  // The client area is a fixed 792 by 505 under the bar. With a bar 22 high, client_ sits at y 22
  // and the window is fixed at 792 by 527.
  const int menuHeight = menuBar_->sizeHint().height();
  menuBar_->setGeometry(0, 0, 792, menuHeight);
  client_->setGeometry(0, menuHeight, 792, 505);
  setFixedSize(792, 505 + menuHeight);
}

void CRecoveryDlg::ShowCheckLine() {
  // Called after the settings load and after the Setting dialog is accepted, so the line follows
  // deepCheck_.
  checkLine_->setText(deepCheck_
                          ? "Deep check: on (finds camera photos and their whole length)"
                          : "Deep check: off (the standard check: camera photos are "
                            "missed, and files are cut at their size). Setting turns it on.");
}

void CRecoveryDlg::SaveSettings() const {
  // The fields go in the same order OnInitDialog reads them back from Load: prefix, size text,
  // deep check, recovery folder.
  settings_.Save({commonPrefix_, commonSizeText_, deepCheck_, lastRecoveryFolder_});
}

void CRecoveryDlg::SetInstruction(const QString& text) {
  // The label breaks lines at "\n"; the carriage return before it would show as a box.
  instruction_->setText(QString(text).remove('\r'));
}

void CRecoveryDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The picture is drawn from client_'s corner, so it lines up with the controls under the menu
  // bar rather than behind the menu.
  painter.drawPixmap(client_->pos(), background_);
}

void CRecoveryDlg::keyPressEvent(QKeyEvent* event) {
  // Enter never presses Next and Escape never closes the wizard.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Escape) {
    return;
  }
  // Every other key goes to QDialog's own handling.
  QDialog::keyPressEvent(event);
}
