#include "results/CFileSavingDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include "platform/ProgressThrottle.h"
#include "res/Artwork.h"
#include "ui/CPromptBox.h"
#include "ui/CTransparentStatic.h"
#include "ui/DialogUnits.h"

using namespace brindlewick;

namespace {

// Passes the file being written to the window's thread, a few times a second:
// a run of small files starts hundreds a second.
class SavingProgress final : public RecoveryObserver {
 public:
  SavingProgress(CFileSavingDlg* window, const std::atomic<bool>& stop)
      : window_(window), stop_(stop) {}
  // Asked on the window's thread, while the run waits for the answer. Once a
  // stop is wanted nobody is asked: the window may be waiting for the run.
  bool SkipAfterFailure(const FoundFile& file, const std::string& error) override {
    bool skip = false;
    QMetaObject::invokeMethod(
        window_,
        [&] {
          if (stop_) return;
          skip =
              PPMessageBox(nullptr,
                           QString::fromStdString("Could not save " + file.name + ":\n" + error) +
                               "\n\nSkip this file and save the others?",
                           kProductTitle, MB_YESNO | MB_ICONQUESTION) == IDYES;
        },
        Qt::BlockingQueuedConnection);
    return skip;
  }

  void FileStarted(std::size_t index, std::size_t total, const FoundFile& file) override {
    if (auto passed = shown_.Offer({static_cast<int>(index * 100 / total), file.name}))
      Show(*passed);
  }
  // The run has ended: the file it started last is shown.
  void Ended() {
    if (auto last = shown_.TakeHeld()) Show(*last);
  }

 private:
  struct Shown {
    int percent;
    std::string name;
  };
  void Show(const Shown& shown) {
    QMetaObject::invokeMethod(
        window_,
        [w = window_, percent = shown.percent, name = QString::fromStdString(shown.name)] {
          w->findChild<QProgressBar*>("1017")->setValue(percent);
          w->findChild<QLabel*>("1009")->setText(name);
        },
        Qt::QueuedConnection);
  }

  CFileSavingDlg* window_;
  const std::atomic<bool>& stop_;
  ProgressThrottle<Shown> shown_{std::chrono::milliseconds(50)};
};

}  // namespace

CFileSavingDlg::CFileSavingDlg(VolumeSource& volumes, std::string driveLetter,
                               std::vector<FoundFile> files, std::filesystem::path folder,
                               QWidget* parent)
    : QDialog(parent),
      volumes_(volumes),
      driveLetter_(std::move(driveLetter)),
      files_(std::move(files)),
      folder_(std::move(folder)),
      background_(artwork::SavingBackground()) {
  setWindowTitle("File Saving");
  setFixedSize(DialogRect(0, 0, 353, 194).size());
  auto* label = new CTransparentStatic("File name :-", this);
  label->setObjectName("1008");
  label->setGeometry(DialogRect(59, 90, 58, 9));
  name_ = new CTransparentStatic("", this);
  name_->setObjectName("1009");
  name_->setGeometry(DialogRect(121, 90, 225, 37));
  name_->setWordWrap(true);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("1017");
  progress_->setGeometry(DialogRect(53, 135, 255, 7));
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  cancel->setGeometry(DialogRect(153, 166, 50, 14));
  connect(cancel, &QPushButton::clicked, this, &CFileSavingDlg::OnCancel);
}

CFileSavingDlg::~CFileSavingDlg() { StopAndWait(); }

RecoveryReport CFileSavingDlg::Run() {
  const auto error = worker_.Start(
      [this](std::stop_token) {
        SavingProgress progress(this, worker_.StopFlag());
        report_ = RunRecovery(volumes_, driveLetter_, files_, folder_, worker_.StopFlag(),
                              &progress, names_, damaged_);
        progress.Ended();
      },
      // The window closes once the run has ended (not at its next paint: a
      // minimised window paints nothing). Posted once the worker counts the
      // run as ended, this is also the event StopAndWait wakes on.
      [this] {
        QMetaObject::invokeMethod(
            this, [this] { done(QDialog::Rejected); }, Qt::QueuedConnection);
      });
  if (error) {
    report_ = {};
    report_.error = "the saving could not be started: " + *error;
    return report_;
  }
  exec();
  // The loop can end before the run (the program is ending).
  StopAndWait();
  return report_;
}

// The run's thread may be waiting for this thread, to ask about a file that
// failed: events are served while it ends (with the stop flag up it asks
// nobody), so that waiting never locks the two threads together.
void CFileSavingDlg::StopAndWait() {
  worker_.RequestStop();
  while (worker_.IsRunning()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                    QEventLoop::ExcludeUserInputEvents);
  }
  worker_.Wait();
}

// A confirmed stop removes the file being written; the window closes when the
// run has ended, so it never waits for the run with its events held.
void CFileSavingDlg::OnCancel() {
  if (!worker_.IsRunning() || worker_.StopRequested()) return;
  if (PPMessageBox(nullptr, "Do you really want to stop saving process ?",
                   "Zephrin Castolen for Brindlewick", MB_YESNO | MB_ICONQUESTION) == IDYES) {
    worker_.RequestStop();
    findChild<QPushButton*>("2")->setEnabled(false);
  }
}

void CFileSavingDlg::reject() { OnCancel(); }  // Esc asks, as Cancel does

void CFileSavingDlg::closeEvent(QCloseEvent* event) {
  event->ignore();  // only the end of the run closes the window
  OnCancel();
}

void CFileSavingDlg::paintEvent(QPaintEvent*) { QPainter(this).drawPixmap(0, 0, background_); }
