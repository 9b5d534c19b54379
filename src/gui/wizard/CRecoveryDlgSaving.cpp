#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QStandardPaths>
#include <set>

#include "extraction/RecoveryFolder.h"
#include "results/CFileSavingDlg.h"
#include "results/CFolderSelectTree.h"
#include "results/CThumbnailList.h"
#include "ui/CPromptBox.h"
#include "ui/DesktopLauncher.h"
#include "wizard/CRecoveryDlg.h"

// Recover All and Recover Selected: which finds, into which folder, and the
// File Saving window that copies them out on its worker thread.

using namespace brindlewick;

namespace {

// Shows the core's refusal of a folder, when there is one; false when there is none.
bool RefuseFolder(const std::string& refusal) {
  if (refusal.empty()) return false;
  PPMessageBox(nullptr, QString::fromStdString(refusal), kProductTitle, MB_OK | MB_ICONINFORMATION);
  return true;
}

}  // namespace

// Before the results there is nothing to save: the commands do nothing.
void CRecoveryDlg::OnRecoverAll() {
  if (step_ == 3) SaveFiles(true);
}

void CRecoveryDlg::OnRecoverSelected() {
  if (step_ == 3) SaveFiles(false);
}

// Recover All takes every find; Recover Selected the finds selected in the
// thumbnail list and every find of the types marked in the results tree.
std::vector<FoundFile> CRecoveryDlg::FilesToSave(bool all) const {
  if (all) return found_.Files();
  std::set<std::string> names, types;
  for (const QListWidgetItem* item : thumbnails_->selectedItems())
    names.insert(CThumbnailList::FoundNameOf(item).toStdString());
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

// The folder dialog offers to keep the names and dates the file system still
// has for the finds, and to leave out the finds that may be damaged; both off
// by default, so the finds' own names stay the rule and nothing found is lost.
QString CRecoveryDlg::ChooseRecoveryFolder(const QString& start) {
  QFileDialog dialog(this, "Choose the folder to save the files in", start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  auto* keep = new QCheckBox("Keep the original names and dates", &dialog);
  keep->setObjectName("keepOriginalNames");
  keep->setToolTip(
      "Save a file the drive's file system still lists under its own name, with its date");
  auto* leaveOut = new QCheckBox("Leave out files that may be damaged", &dialog);
  leaveOut->setObjectName("leaveOutDamaged");
  leaveOut->setToolTip(
      "Do not save the files the deep check found cut short, broken or with unreadable sectors "
      "(their thumbnails carry a warning sign)");
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    grid->addWidget(keep, grid->rowCount(), 0, 1, grid->columnCount());
    grid->addWidget(leaveOut, grid->rowCount(), 0, 1, grid->columnCount());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  keepOriginalNames_ = keep->isChecked();
  leaveOutDamaged_ = leaveOut->isChecked();
  return dialog.selectedFiles().front();
}

// A scan counts as running until its thread has ended, also once a stop was asked.
bool CRecoveryDlg::WorkerRunning() const {
  return scanWorker_.IsRunning() || thumbnails_->IsBusy();
}

void CRecoveryDlg::SaveFiles(bool all) {
  if (WorkerRunning()) {
    PPMessageBox(nullptr,
                 thumbnails_->IsBusy()
                     ? "Please wait until the thumbnails are shown, or stop it, to recover files."
                     : "Please wait until the search is over, or stop it, to recover files.",
                 kProductTitle, MB_OK | MB_ICONINFORMATION);
    return;
  }
  const std::vector<FoundFile> files = FilesToSave(all);
  if (files.empty()) {
    PPMessageBox(nullptr,
                 all ? "No files were found to recover."
                     : "Please select the files to recover: click thumbnails, or mark "
                       "types in the tree on the left.",
                 kProductTitle, MB_OK | MB_ICONINFORMATION);
    return;
  }
  QString start = lastRecoveryFolder_;
  if (start.isEmpty()) start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (start.isEmpty() || !QFileInfo::exists(start)) start = QDir::homePath();
  keepOriginalNames_ = false;
  leaveOutDamaged_ = false;
  const QString folder = ChooseRecoveryFolder(start);
  if (folder.isEmpty()) return;
  // Told early here; the saving run judges the folder again as it opens it.
  if (RefuseFolder(
          OpenRecoveryFolder(drives_, request_.driveLetter, folder.toStdString(), false).refusal))
    return;
  lastRecoveryFolder_ = folder;
  SaveSettings();

  CFileSavingDlg saving(FindVolumes(), request_.driveLetter, files, folder.toStdString(), this);
  saving_ = &saving;
  saving.SetSavedNames(keepOriginalNames_ ? SavedNames::Original : SavedNames::Found);
  saving.SetDamagedFinds(leaveOutDamaged_ ? DamagedFinds::LeftOut : DamagedFinds::Saved);
  const RecoveryReport report = saving.Run();
  saving_ = nullptr;
  if (RefuseFolder(report.refusal)) return;

  QString text =
      QString("%1 of %2 file(s) saved in %3.").arg(report.saved).arg(files.size()).arg(folder);
  if (report.alreadyThere > 0) {
    text += QString("\n%1 already in the folder were not saved again.").arg(report.alreadyThere);
  }
  if (report.leftOut > 0) {
    text += QString("\n%1 that may be damaged %2 left out.")
                .arg(report.leftOut)
                .arg(report.leftOut == 1 ? "was" : "were");
  }
  if (report.notOpened > 0) {
    text += QString("\n%1 could not be read from the drive.").arg(report.notOpened);
  }
  if (report.timesNotSet > 0) {
    text += QString("\n%1 took their original names but not their dates.").arg(report.timesNotSet);
  }
  if (report.namesRefused > 0) {
    text += QString("\n%1 kept their found names: the folder's drive does not take their own.")
                .arg(report.namesRefused);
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
    OpenOnDesktop(QUrl::fromLocalFile(folder), "the folder");
  }
}
