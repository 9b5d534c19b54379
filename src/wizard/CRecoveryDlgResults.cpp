#include "wizard/CRecoveryDlg.h"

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
#include "ui/CImageButton.h"
#include "ui/CPromptBox.h"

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
  const ThumbnailJob job{found_.Files(),
                         listed,
                         MaxSizeForType(request_, listed),
                         drives_,
                         request_.driveLetter,
                         tempFolder_->Path(),
                         thumbnails_->StopFlag(),
                         true};
  if (!thumbnails_->StartBuild(job)) OnBuildEnded();
}

void CRecoveryDlg::OnPreviewRequest(QListWidgetItem* item) {
  if (thumbnails_->IsBusy()) {
    PPMessageBox(nullptr, "Please stop the current process for preview", kProductTitle, MB_OK);
    return;
  }
  if (!item || !EnsureTempFolder()) return;
  const std::string name = item->text().toStdString();
  Extractor extractor(drives_, request_.driveLetter);
  for (const FoundFile& file : found_.Files()) {
    if (file.name != name) continue;
    // The find's own type picks the window and the file's extension: the
    // tree's current item may be another type than the thumbnails shown.
    const std::string& type = file.type;
    const ExtractOutcome outcome =
        extractor.Extract(file, MaxSizeForType(request_, type),
                          TemporaryPath(*tempFolder_, "temp1.", type), ExistingFile::Truncate);
    if (outcome.result == ExtractResult::NotOpened) continue;
    if (outcome.result != ExtractResult::Done) {
      // The temporary folder is full or unwritable: say so rather than show nothing.
      PPMessageBox(nullptr, AsSentence(outcome.error), kProductTitle,
                   MB_OK | MB_ICONINFORMATION);
      continue;
    }
    previewFilePath_ = QString::fromStdString(outcome.written.string());
    if (PreviewWindowFor(type) == PreviewWindow::Picture) {
      CPreviewDlg preview(previewFilePath_, this);
      preview.exec();
      QFile::remove(previewFilePath_);
    } else {
      CMediaPreviewDlg preview(previewFilePath_, this);
      preview.Player()->SetTitle(QString::fromStdString(file.name));
      preview.exec();
    }
  }
}

void CRecoveryDlg::OnBuildEnded() {
  const bool focusOnStop = stop_->hasFocus();
  back_->show();
  stop_->hide();
  thumbnails_->setEnabled(true);
  resultsTree_->setEnabled(true);
  if (focusOnStop) resultsTree_->setFocus();
  progress_->hide();
  searchStatus_->setText(scanEndStatus_);  // back to what the search found
}
