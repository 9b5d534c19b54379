#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "carving/ScanPaceText.h"
#include "extraction/FindSpooler.h"
#include "platform/images/ImageFormat.h"
#include "results/CFolderSelectTree.h"
#include "results/CThumbnailList.h"
#include "ui/CImageButton.h"
#include "ui/CPromptBox.h"
#include "ui/DialogUnits.h"
#include "volume/SectorReader.h"
#include "wizard/CDriveList.h"
#include "wizard/CRecoveryDlg.h"
#include "wizard/CScanReportAdapter.h"
#include "wizard/CTypeList.h"
#include "wizard/ControlIds.h"
#include "wizard/ScanEndStatus.h"

// The step machine of the main window: the three steps, the scan on its worker
// thread and what its reports change on the window.

using namespace brindlewick;

namespace {

const std::initializer_list<int> kDriveStepControls = {IDC_DRIVE_LIST,
                                                       IDC_DRIVE_GROUP,
                                                       IDC_PROPERTIES_GROUP,
                                                       IDC_STATUS_LABEL,
                                                       IDC_TYPE_LABEL,
                                                       IDC_CAPACITY_LABEL,
                                                       IDC_BYTES_PER_SECTOR_LABEL,
                                                       IDC_STATUS,
                                                       IDC_DRIVE_TYPE,
                                                       IDC_CAPACITY,
                                                       IDC_BYTES_PER_SECTOR,
                                                       IDC_SELECT_DRIVE_LABEL,
                                                       IDC_PROPERTIES_LABEL,
                                                       IDC_DRIVE_DEVICE,
                                                       IDC_DRIVE_NOTICE};

// The status line shows the sector count beside the progress bar while
// searching; what the search found, a longer text, takes the whole width under
// the results, ending where the sector count ended.
const QRect kStatusWhileSearching = DialogRect(333, 244, 166, 13);
const QRect kStatusOfTheResults = DialogRect(7, 244, 492, 13);

}  // namespace

void CRecoveryDlg::ShowDriveStep() {
  for (const int id : kDriveStepControls) findChild<QWidget*>(ControlName(id))->show();
  // Next only for the drive picked before, if it is still there and ready:
  // drives may have come and gone meanwhile.
  driveList_->RefreshDrives();
  driveList_->setFocus();
  SetInstruction("1. Select drive for recovery\r\n2. Click Next button.");
}

void CRecoveryDlg::HideDriveStep() {
  for (const int id : kDriveStepControls) findChild<QWidget*>(ControlName(id))->hide();
  findChild<QWidget*>(ControlName(IDC_RIGHTS_BUTTON))->hide();
}

void CRecoveryDlg::ShowTypeStep() {
  typeList_->show();
  checkLine_->show();
  back_->show();
  next_->show();
  typeList_->setFocus();
  SetInstruction("1. Select file type with estimated file size\r\n2. Click Next button.");
}

void CRecoveryDlg::HideTypeStep() {
  typeList_->hide();
  checkLine_->hide();
  sizeEditor_->hide();
  back_->hide();
  next_->hide();
}

void CRecoveryDlg::ShowSearchStep() {
  searchedDrive_->show();
  resultsTree_->show();
  thumbnails_->show();
  progress_->show();
  searchStatus_->show();
  searchPace_->show();
  stop_->show();
  stop_->setFocus();  // the results come in disabled; Stop is what a search offers
  SetInstruction("Searching files...,\r\nYou can stop this searching by clicking stop button");
}

void CRecoveryDlg::HideSearchStep() {
  searchedDrive_->hide();
  resultsTree_->hide();
  thumbnails_->hide();
  progress_->hide();
  searchStatus_->hide();
  searchPace_->hide();
  stop_->hide();
}

void CRecoveryDlg::OnNext() {
  ++step_;
  if (step_ == 2) {
    const QString letter = driveList_->SelectedDriveLetter();
    if (letter.isEmpty()) {  // the drive picked is gone: Next searches no other
      --step_;
      return;
    }
    request_.driveLetter = letter.toStdString();
    // Until the drive step is back, no card plugged in takes the letter of the
    // drive picked, should it go: the search then fails on it rather than
    // reading another.
    drives_.HoldLetter(DriveLetterOf(request_.driveLetter), true);
    driveList_->ClearNotice();  // seen
    HideDriveStep();
    ShowTypeStep();
    typeList_->TickAllTypes();
    typeList_->ApplyCommonNameAndSize(commonPrefix_, commonSizeText_);
  } else if (step_ == 3) {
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
  request_.readFileSystem = true;
  deepOffer_.reset();
  stopAsked_ = false;
  HideTypeStep();
  ShowSearchStep();
  found_.ClearFoundFiles();
  resultsTree_->clear();
  resultsRoot_ = nullptr;
  thumbnails_->clear();
  resultsTree_->setEnabled(false);
  thumbnails_->setEnabled(false);
  const char letter = DriveLetterOf(request_.driveLetter);
  searchedDriveName_ = driveList_->DriveName(letter);
  searchedDrive_->setText(QString("Drive %1: (%2)").arg(QChar(letter)).arg(searchedDriveName_));
  searchedVolume_ = drives_.Open(letter).volume;
  findVolumes_.reset();
  spool_.reset();
  if (searchedVolume_ && (tempFolder_ || (tempFolder_ = TempFolder::Create(nullptr)))) {
    spool_ = OpenFindSpool(drives_, letter, tempFolder_->Path());
    if (spool_) findVolumes_ = std::make_unique<SpooledVolumes>(drives_, letter, spool_.get());
  }
  if (!StartScanThread()) OnBack();
}

// A listed drive that cannot be read (most often for lack of rights to a raw
// device) is said so before the scan, not found empty after it.
bool CRecoveryDlg::DriveIsReadable() {
  const char letter = DriveLetterOf(request_.driveLetter);
  const OpenResult probe = drives_.Open(letter);
  if (probe.volume) return true;
  OfferRights(
      letter, AsSentence(probe.error),
      (probe.errorNumber == EACCES || probe.errorNumber == EPERM) && !rightsRestart_.administrator);
  return false;
}

bool CRecoveryDlg::StartScanThread() {
  scanWorker_.Wait();  // the reporter of the scan before goes now
  reporter_ = std::make_unique<CScanReportAdapter>(this);
  const auto error = scanWorker_.Start([this](std::stop_token stop) {
    ScanFlags flags;
    const std::stop_callback raise(stop, [&flags] { flags.stop = true; });
    const auto bytes = drives_.TotalBytes(DriveLetterOf(request_.driveLetter));
    std::optional<FindSpooler> spooler;
    if (spool_ && bytes) spooler.emplace(*reporter_, found_, *spool_, *searchedVolume_, *bytes);
    ScanThreadMain({request_, drives_, found_,
                    spooler ? static_cast<ScanObserver&>(*spooler) : *reporter_, flags});
  });
  if (error) {
    PPMessageBox(nullptr,
                 QString("The search could not be started: ") + QString::fromStdString(*error),
                 kProductTitle, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  return true;
}

void CRecoveryDlg::OnBack() {
  --step_;
  if (step_ == 1) {
    drives_.HoldLetter(DriveLetterOf(request_.driveLetter), false);
    HideTypeStep();
    ShowDriveStep();
  } else if (step_ == 2) {
    scanWorker_.RequestStop();
    thumbnails_->RequestStop();
    scanWorker_.Wait();
    thumbnails_->StopAndWait();
    found_.ClearFoundFiles();
    findVolumes_.reset();
    spool_.reset();
    searchedVolume_.reset();
    HideSearchStep();
    ShowTypeStep();
  }
}

void CRecoveryDlg::OnStop() {
  if (PPMessageBox(nullptr, "Do You Want to Stop Current Process", kProductTitle,
                   MB_YESNO | MB_ICONQUESTION) == IDYES) {
    RequestStop();
  }
}

void CRecoveryDlg::RequestStop() {
  deepOffer_.reset();  // a stop wanted is no time to offer another search
  stopAsked_ = true;
  scanWorker_.RequestStop();
  thumbnails_->RequestStop();
  progress_->hide();
  searchPace_->hide();
}

void CRecoveryDlg::ReportScanStarted() {
  scanEndStatus_.clear();
  searchStatus_->clear();
  searchStatus_->setToolTip(QString());
  searchPace_->clear();
  searchStatus_->setGeometry(kStatusWhileSearching);
  searchStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  resultsRoot_ = resultsTree_->InsertItem("Found File Type", nullptr);
}

void CRecoveryDlg::ReportProgress(int percent) { progress_->setValue(percent); }

void CRecoveryDlg::ReportStatus(const QString& text) { searchStatus_->setText(text); }

void CRecoveryDlg::ReportPace(const ScanPaceReport& pace) {
  searchPace_->setText(QString::fromStdString(DescribePace(pace)));
}

void CRecoveryDlg::ReportTypeFound(const QString& type) {
  if (!resultsRoot_) return;
  for (int i = 0; i < resultsRoot_->childCount(); ++i) {
    if (resultsRoot_->child(i)->text(0) == type) return;
  }
  resultsTree_->InsertItem(type, resultsRoot_);
  resultsRoot_->setExpanded(true);
}

void CRecoveryDlg::ShowScanEndStatus() {
  searchStatus_->setText(searchStatus_->fontMetrics().elidedText(scanEndStatus_, Qt::ElideMiddle,
                                                                 searchStatus_->width()));
  searchStatus_->setToolTip(scanEndStatus_);
}

void CRecoveryDlg::ReportScanEnded(const ScanSummary& summary) {
  // The thread ends right after this report; wait for that, so that the
  // results state never sees a scan still running.
  scanWorker_.Wait();
  resultsTree_->setEnabled(true);
  thumbnails_->setEnabled(true);
  progress_->hide();
  searchPace_->hide();
  scanEndStatus_ =
      ScanEndStatus(summary, found_) + QString(" on drive %1: (%2)")
                                           .arg(QChar(DriveLetterOf(request_.driveLetter)))
                                           .arg(searchedDriveName_);
  searchStatus_->setGeometry(kStatusOfTheResults);
  searchStatus_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  ShowScanEndStatus();
  back_->show();
  stop_->hide();
  resultsTree_->setFocus();
  SetInstruction(
      "1. Select file type from the left pane to view recovered files \r\n2. Double click on "
      "files displayed on left pane for preview");
  if (summary.end == ScanEnd::NotOpened || summary.end == ScanEnd::NoSize) {
    PPMessageBox(nullptr, AsSentence(summary.error), kProductTitle, MB_OK | MB_ICONINFORMATION);
  } else if (summary.end == ScanEnd::Lost) {
    PPMessageBox(nullptr,
                 QString("The drive %1: ").arg(QChar(DriveLetterOf(request_.driveLetter))) +
                     QString::fromStdString(summary.error) + ".",
                 kProductTitle, MB_OK | MB_ICONINFORMATION);
  } else if (summary.ReadNothing()) {
    // Cables and card readers are no cause for an image file that cannot be read.
    const Drive* drive = drives_.Find(DriveLetterOf(request_.driveLetter));
    const bool image = drive && IsImageFile(drive->path);
    PPMessageBox(nullptr,
                 QString("No sector of the drive could be read: all %1 sectors failed.")
                         .arg(summary.unreadableSectors) +
                     (image ? QString()
                            : QString(" Please check that the drive is still connected (its "
                                      "cable, card reader or card) and search again.")),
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
  if (!deepOffer_) return;
  // Another box is open (the Stop question, when the scan ended under it): the
  // offer waits until it is answered, and is gone if the answer was to stop.
  if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      modal && modal != this) {
    connect(modal, &QDialog::finished, this, &CRecoveryDlg::OfferDeepScan, Qt::QueuedConnection);
    return;
  }
  const DeepOnlyStarts starts = *deepOffer_;
  deepOffer_.reset();
  if (step_ != 3 || scanWorker_.IsRunning() || thumbnails_->IsBusy()) return;
  const QString text = QString(
                           "The standard check left out %1, which only the deep check finds."
                           "\n\nSearch again with the deep check?")
                           .arg(QString::fromStdString(DescribeDeepOnly(starts)));
  if (PPMessageBox(nullptr, text, kProductTitle, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  deepCheck_ = true;  // ticked as the settings dialog ticks it, for this scan and the next
  SaveSettings();
  ShowCheckLine();
  StartSearch();
}
