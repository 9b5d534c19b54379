#pragma once

#include <QDialog>
#include <QPixmap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "carving/FoundFileRegister.h"
#include "carving/ScanEngine.h"
#include "carving/ScanRequest.h"
#include "extraction/Extraction.h"
#include "platform/DriveTable.h"
#include "platform/SectorSpool.h"
#include "platform/SpooledVolume.h"
#include "platform/TempFolder.h"
#include "platform/Worker.h"
#include "wizard/RightsRestart.h"
#include "wizard/WizardSettings.h"

class CDriveList;
class CFolderSelectTree;
class CHoverButton;
class CImageButton;
class CFileSavingDlg;
class CPreviewDlg;
class COwnerDrawMenu;
class CXPGroupBox;
class QMenuBar;
class CThumbnailList;
class CScanReportAdapter;
class CTypeList;
class QLabel;
class QLineEdit;
class QListWidgetItem;
class QProgressBar;
class QTreeWidgetItem;

// The main window: a three-step wizard (drive, types, search and results) and
// the home of the state the steps share: the scan request, the found files and
// the worker the scan runs on.
class CRecoveryDlg : public QDialog {
  Q_OBJECT
 public:
  // settings: where the user's choices are kept between runs; the default
  // keeps them for this window only.
  explicit CRecoveryDlg(brindlewick::DriveTable drives, SettingsStore settings = {},
                        QWidget* parent = nullptr);
  ~CRecoveryDlg() override;

  int Step() const { return step_; }
  const brindlewick::ScanRequest& Request() const { return request_; }
  const brindlewick::FoundFileRegister& FoundFiles() const { return found_; }
  // Until the scan's thread has ended, also once a stop was asked.
  bool IsScanning() const { return scanWorker_.IsRunning(); }
  const QString& CommonPrefix() const { return commonPrefix_; }
  const QString& CommonSizeText() const { return commonSizeText_; }
  bool DeepCheck() const { return deepCheck_; }
  // How the program is started again with the rights to read drives; tests
  // give their own launcher.
  void SetRightsRestart(RightsRestart restart);

  void OnNext();
  void OnBack();
  void OnStop();
  void OnSetting();
  void OnExit();
  void OnLiveUpdate();
  void OnHelpCommand();
  void OnAbout();
  void OnHomePage();
  void OnRecoverAll();
  void OnRecoverSelected();
  // The panel's button for a drive the user may not read.
  void OnRestartWithRights();
  void RequestStop();
  // A termination signal came: stops the scan, the thumbnails and a saving run,
  // waits for their threads and ends the event loop with 128 + signalNumber.
  void EndOnSignal(int signalNumber);
  // Fills the thumbnail list with the finds of one type, on the list's thread.
  void ShowTypeFiles(const QString& type);
  // Copies a double-clicked find out again and shows it in a preview window.
  void OnPreviewRequest(QListWidgetItem* item);
  // Shows what is known of a thumbnail's find in a prompt.
  void OnThumbnailProperties(QListWidgetItem* item);
  const QString& PreviewFilePath() const { return previewFilePath_; }
  QMenuBar* MenuBar() const { return menuBar_; }

  void ShowDriveStep();
  void HideDriveStep();
  void ShowTypeStep();
  void HideTypeStep();
  void ShowSearchStep();
  void HideSearchStep();

  // The scan's reports, carried out on the window's thread.
  void ReportScanStarted();
  void ReportProgress(int percent);
  void ReportStatus(const QString& text);
  // The search's end status on the line under the results, shortened in its
  // middle to the line, in full as its tooltip.
  void ShowScanEndStatus();
  // The pace that goes with the next status text.
  void ReportPace(const brindlewick::ScanPaceReport& pace);
  void ReportTypeFound(const QString& type);
  void ReportScanEnded(const brindlewick::ScanSummary& summary);

 signals:
  void scanEnded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Ends the program at once, as Exit and Live Update do.
  virtual void TerminateProcess(int exitCode);
  // The folder the user picks for a saving run; empty when the choice is cancelled.
  virtual QString ChooseRecoveryFolder(const QString& start);

 private:
  void CreateControls();
  void OnInitDialog();
  bool DriveIsReadable();
  // Says why the drive cannot be read and, for a lack of rights, offers to
  // start again with them (or tells how, where pkexec is missing).
  void OfferRights(char letter, const QString& why, bool rights);
  // Starts the program again through pkexec, with the same drives and this
  // one picked; this one waits hidden, and comes back if the rights are refused.
  void RestartWithRights(char letter);
  void OnRestartEnded(int exitCode);
  // The line under the type list that says which check the search uses.
  void ShowCheckLine();
  void SaveSettings() const;
  // The help page of the step on screen.
  QString StepHelpPage() const;
  void StartSearch();
  // The drives as the finds are read from: through the search's spool.
  brindlewick::VolumeSource& FindVolumes() {
    return findVolumes_ ? static_cast<brindlewick::VolumeSource&>(*findVolumes_) : drives_;
  }
  bool StartScanThread();
  void OfferDeepScan();
  void SetInstruction(const QString& text);
  void OnBuildEnded();
  bool EnsureTempFolder();
  // Copies a find out to "temp1." + its type as the preview file.
  // NotOpened: nothing to show; another failure has been told in a prompt.
  brindlewick::ExtractResult ExtractForPreview(brindlewick::Extractor& extractor,
                                               const brindlewick::FoundFile& file);
  void StepPreview(CPreviewDlg& preview, brindlewick::Extractor& extractor, int& row, int step);
  const brindlewick::FoundFile* FoundFileNamed(const QString& name) const;
  void BuildMenuBar();
  void PlaceMenuBar();
  void SaveFiles(bool all);
  bool WorkerRunning() const;  // a scan or a thumbnail build
  std::vector<brindlewick::FoundFile> FilesToSave(bool all) const;

  brindlewick::DriveTable drives_;
  int step_ = 1;
  brindlewick::ScanRequest request_;
  QString commonPrefix_;
  QString commonSizeText_;
  SettingsStore settings_;
  bool deepCheck_ = true;
  RightsRestart rightsRestart_ = RightsRestart::OfThisMachine();
  // What the last standard scan left out for the deep check, until the user
  // has been asked about it.
  std::optional<brindlewick::DeepOnlyStarts> deepOffer_;
  bool stopAsked_ = false;  // the user stopped this search (it may still have run to its end)
  brindlewick::FoundFileRegister found_;
  // The searched drive, open from the search's start until its finds are
  // left: Linux drops a device's cached pages when its last user closes it,
  // and the thumbnails, previews and recovery would read the card again.
  std::unique_ptr<brindlewick::Volume> searchedVolume_;
  std::unique_ptr<brindlewick::TempFolder> tempFolder_;
  // What the search read of each find, kept in the temporary folder, so that a
  // card larger than the memory is not read again either; and the drives read
  // through it. None where it cannot be kept (see OpenFindSpool).
  std::unique_ptr<brindlewick::SectorSpool> spool_;
  std::unique_ptr<brindlewick::SpooledVolumes> findVolumes_;
  QString previewFilePath_;
  QString scanEndStatus_;      // the status line once the search has ended
  QString searchedDriveName_;  // "Generic SD Card, 1.0 GB": the drive of the search, in short
  QString workingFolder_;
  QString lastRecoveryFolder_;
  bool keepOriginalNames_ = false;  // ticked in the folder dialog, for this saving only
  bool leaveOutDamaged_ = false;    // likewise
  CFileSavingDlg* saving_ = nullptr;
  std::unique_ptr<CScanReportAdapter> reporter_;
  brindlewick::Worker scanWorker_;  // after what the scan uses, so that it ends first
  QTreeWidgetItem* resultsRoot_ = nullptr;
  QPixmap background_;

  CDriveList* driveList_ = nullptr;
  CTypeList* typeList_ = nullptr;
  CFolderSelectTree* resultsTree_ = nullptr;
  CThumbnailList* thumbnails_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* searchStatus_ = nullptr;
  QLabel* searchedDrive_ = nullptr;
  QLabel* searchPace_ = nullptr;
  QLabel* instruction_ = nullptr;
  QLabel* checkLine_ = nullptr;
  CImageButton* next_ = nullptr;
  CImageButton* back_ = nullptr;
  CImageButton* stop_ = nullptr;
  QLineEdit* sizeEditor_ = nullptr;
  CImageButton* recoverAll_ = nullptr;
  CImageButton* recoverSelected_ = nullptr;
  CImageButton* setting_ = nullptr;
  CImageButton* liveUpdate_ = nullptr;
  CHoverButton* homePage_ = nullptr;
  CXPGroupBox* driveGroup_ = nullptr;
  CXPGroupBox* propertiesGroup_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QWidget* client_ = nullptr;  // the area under the menu bar, where the picture and controls are
};

// The one main window, set when it initialises.
extern CRecoveryDlg* g_mainWindow;
