#pragma once

#include <QDialog>
#include <QPixmap>
#include <filesystem>

#include "imaging/DriveImager.h"
#include "platform/Volume.h"
#include "platform/Worker.h"

class QLabel;
class QProgressBar;

// The "Drive Image" window: copies a drive into an image file on its own
// thread while it shows the image's path, a progress bar, how fast and how
// long, the bad sectors met so far and what the copy is doing, in the look
// of the File Saving window. Stop, the close box and Esc ask whether to
// stop; a stopped copy keeps its map, to be carried on. It closes by itself
// when the copy ends.
class CDriveImageDlg : public QDialog {
  Q_OBJECT
 public:
  CDriveImageDlg(brindlewick::VolumeSource& volumes, char letter, std::filesystem::path image,
                 QWidget* parent = nullptr);
  ~CDriveImageDlg() override;

  // Runs the window modally and returns what the copy did.
  brindlewick::ImagingReport Run();
  void OnStop();
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowProgress(const brindlewick::ImagingProgress& progress);
  // Asks the copy to stop, and waits, serving events, until it has.
  void StopAndWait();

  brindlewick::VolumeSource& volumes_;
  char letter_;
  std::filesystem::path image_;
  brindlewick::ImagingReport report_;
  QLabel* facts_;
  QLabel* pass_;
  QProgressBar* progress_;
  QPixmap background_;
  brindlewick::Worker worker_;  // last: it ends before what its job uses
};
