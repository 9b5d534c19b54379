#pragma once

#include <QDialog>
#include <QPixmap>
#include <filesystem>
#include <string>
#include <vector>

#include "carving/FoundFileRegister.h"
#include "extraction/RecoveryRun.h"
#include "platform/Volume.h"
#include "platform/Worker.h"

class QLabel;
class QProgressBar;

// The "File Saving" window: saves found files into a folder on its own thread
// while it shows the name being written and a progress bar (a few times a
// second, the last file's always). The close box, Esc and Cancel ask whether
// to stop; on Yes the file being written is removed and the window closes as
// soon as the run has ended. It closes by itself when the run ends.
class CFileSavingDlg : public QDialog {
  Q_OBJECT
 public:
  CFileSavingDlg(brindlewick::VolumeSource& volumes, std::string driveLetter,
                 std::vector<brindlewick::FoundFile> files, std::filesystem::path folder,
                 QWidget* parent = nullptr);
  ~CFileSavingDlg() override;

  // Runs the window modally and returns what the run did.
  brindlewick::RecoveryReport Run();
  // Found names (the default), or the file system's names and dates.
  void SetSavedNames(brindlewick::SavedNames names) { names_ = names; }
  // Whether finds that may be damaged are saved (the default) or left out.
  void SetDamagedFinds(brindlewick::DamagedFinds damaged) { damaged_ = damaged; }
  // Stops a running save and waits, serving events, until the file being
  // written is removed.
  void StopAndWait();
  // Tells a running save to stop; returns at once.
  void RequestStop() { worker_.RequestStop(); }
  void OnCancel();
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowFile(int percent, const QString& name);

  brindlewick::VolumeSource& volumes_;
  std::string driveLetter_;
  std::vector<brindlewick::FoundFile> files_;
  std::filesystem::path folder_;
  brindlewick::SavedNames names_ = brindlewick::SavedNames::Found;
  brindlewick::DamagedFinds damaged_ = brindlewick::DamagedFinds::Saved;
  brindlewick::RecoveryReport report_;
  QLabel* name_;
  QProgressBar* progress_;
  QPixmap background_;
  brindlewick::Worker worker_;  // last: it ends before what its job uses
};
