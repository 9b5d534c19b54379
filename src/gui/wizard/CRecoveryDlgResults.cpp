#include <QFile>
#include <QLabel>
#include <QProgressBar>

#include "carving/FileTypes.h"
#include "extraction/Extraction.h"
#include "results/CFolderSelectTree.h"
#include "results/CMediaPreviewDlg.h"
#include "results/CPreviewDlg.h"
#include "results/CThumbnailList.h"
#include "results/CWMPPlayer4.h"
#include "results/FindDetails.h"
#include "ui/CImageButton.h"
#include "ui/CPromptBox.h"
#include "wizard/CRecoveryDlg.h"

// The results of a search: the thumbnails of a type and the preview of a find.

using namespace brindlewick;

bool CRecoveryDlg::EnsureTempFolder() {
  if (tempFolder_) return true;
  std::string error;
  tempFolder_ = TempFolder::Create(&error);
  if (!tempFolder_) {
    PPMessageBox(nullptr, AsSentence(error), kProductTitle, MB_OK | MB_ICONINFORMATION);
  }
  return tempFolder_ != nullptr;
}

void CRecoveryDlg::ShowTypeFiles(const QString& type) {
  if (!EnsureTempFolder()) return;
  back_->hide();
  next_->hide();
  stop_->show();
  stop_->setEnabled(true);
  // The tree is disabled while the pictures are made: the focus waits on Stop.
  if (resultsTree_->hasFocus()) stop_->setFocus();
  resultsTree_->setEnabled(false);
  progress_->setValue(0);
  progress_->show();
  searchStatus_->show();
  const std::string listed = type.toStdString();
  const ThumbnailJob job{
      found_.Files(),          listed, FindVolumes(), request_.driveLetter, tempFolder_->Path(),
      thumbnails_->StopFlag(), true};
  if (!thumbnails_->StartBuild(job)) OnBuildEnded();
}

void CRecoveryDlg::OnPreviewRequest(QListWidgetItem* item) {
  if (thumbnails_->IsBusy()) {
    PPMessageBox(nullptr, "Please stop the current process for preview", kProductTitle, MB_OK);
    return;
  }
  if (!item || !EnsureTempFolder()) return;
  const std::string name = CThumbnailList::FoundNameOf(item).toStdString();
  Extractor extractor(FindVolumes(), request_.driveLetter);
  for (const FoundFile& file : found_.Files()) {
    if (file.name != name) continue;
    if (ExtractForPreview(extractor, file) != ExtractResult::Done) continue;
    // The find's own type picks the window: the tree's current item may be
    // another type than the thumbnails shown.
    if (PreviewWindowFor(file.type) == PreviewWindow::Picture) {
      CPreviewDlg preview(previewFilePath_, this);
      preview.SetDescription(FindDescription(file));
      int row = thumbnails_->row(item);
      preview.SetPlace(row, thumbnails_->count());
      preview.SetStepper([&](int step) { StepPreview(preview, extractor, row, step); });
      preview.exec();
      QFile::remove(previewFilePath_);
    } else {
      CMediaPreviewDlg preview(previewFilePath_, this);
      preview.SetDescription(FindDescription(file));
      preview.Player()->SetTitle(ShownFileName(file));
      preview.exec();
    }
  }
}

ExtractResult CRecoveryDlg::ExtractForPreview(Extractor& extractor, const FoundFile& file) {
  // The find's own type names the file, so that its decoder knows it.
  const ExtractOutcome outcome = extractor.Extract(
      file, TemporaryPath(*tempFolder_, "temp1.", file.type), ExistingFile::Truncate);
  if (outcome.result == ExtractResult::Done) {
    previewFilePath_ = QString::fromStdString(outcome.written.string());
  } else if (outcome.result != ExtractResult::NotOpened) {
    // The temporary folder is full or unwritable: say so rather than show nothing.
    PPMessageBox(nullptr, AsSentence(outcome.error), kProductTitle, MB_OK | MB_ICONINFORMATION);
  }
  return outcome.result;
}

// Goes from the thumbnail at row to the next picture find that way, stepping
// over finds that play in the media window and those that cannot be read.
void CRecoveryDlg::StepPreview(CPreviewDlg& preview, Extractor& extractor, int& row, int step) {
  for (int next = row + step; next >= 0 && next < thumbnails_->count(); next += step) {
    const FoundFile* file = FoundFileNamed(CThumbnailList::FoundNameOf(thumbnails_->item(next)));
    if (!file || PreviewWindowFor(file->type) != PreviewWindow::Picture) continue;
    const QString shown = previewFilePath_;
    const ExtractResult result = ExtractForPreview(extractor, *file);
    if (result == ExtractResult::NotOpened) continue;
    if (result != ExtractResult::Done) return;
    if (previewFilePath_ != shown) QFile::remove(shown);
    preview.ShowFile(previewFilePath_, FindDescription(*file));
    preview.SetPlace(next, thumbnails_->count());
    row = next;
    // The list follows, without touching what is selected for recovery.
    thumbnails_->setCurrentRow(row, QItemSelectionModel::NoUpdate);
    thumbnails_->scrollToItem(thumbnails_->item(row));
    return;
  }
}

const FoundFile* CRecoveryDlg::FoundFileNamed(const QString& name) const {
  const std::string wanted = name.toStdString();
  for (const FoundFile& file : found_.Files())
    if (file.name == wanted) return &file;
  return nullptr;
}

void CRecoveryDlg::OnThumbnailProperties(QListWidgetItem* item) {
  if (const FoundFile* file = FoundFileNamed(CThumbnailList::FoundNameOf(item)))
    PPMessageBox(nullptr, FindProperties(*file), kProductTitle, MB_OK | MB_ICONINFORMATION);
}

void CRecoveryDlg::OnBuildEnded() {
  const bool focusOnStop = stop_->hasFocus();
  back_->show();
  stop_->hide();
  thumbnails_->setEnabled(true);
  resultsTree_->setEnabled(true);
  if (focusOnStop) resultsTree_->setFocus();
  progress_->hide();
  ShowScanEndStatus();  // back to what the search found
}
