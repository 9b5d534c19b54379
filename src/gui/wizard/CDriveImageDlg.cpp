/*
 * Runs a drive-to-image copy on a worker thread while a modal dialog shows its progress. Run
 * starts the worker and enters the dialog's loop. The worker's reports pass through a throttle and
 * are posted as queued calls to ShowProgress on the window's thread, and a second callback posts
 * done to close the dialog. Stop, Escape and the close box all go through OnStop, which asks
 * first. StopAndWait ends the worker before Run returns or the dialog is destroyed.
 */
#include "wizard/CDriveImageDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include "imaging/ImagingText.h"
#include "platform/ProgressThrottle.h"
#include "res/Artwork.h"
#include "ui/CPromptBox.h"
#include "ui/CTransparentStatic.h"
#include "ui/DialogUnits.h"

using namespace brindlewick;

namespace {

// Passes the copy's progress to the window's thread a few times a second.
class ImagingReports final : public ImagingObserver {
 public:
  using Show = std::function<void(const ImagingProgress&)>;
  ImagingReports(QObject* window, Show show) : window_(window), show_(std::move(show)) {}

  void ReportImaging(const ImagingProgress& progress) override {
    if (auto passed = shown_.Offer(progress)) Post(*passed);
  }
  // The copy has ended: its last state is shown.
  void Ended() {
    // Whatever the throttle still gives up at the end is posted, so the window can show the final
    // state.
    if (auto last = shown_.TakeHeld()) Post(*last);
  }

 private:
  void Post(const ImagingProgress& progress) {
    // The queued call carries copies of the callback and the report, so it does not depend on this
    // reporter, which lives only on the worker's stack.
    QMetaObject::invokeMethod(
        window_, [show = show_, progress] { show(progress); }, Qt::QueuedConnection);
  }

  QObject* window_;
  Show show_;
  ProgressThrottle<ImagingProgress> shown_{std::chrono::milliseconds(50)};
};

CTransparentStatic* AddText(QWidget* window, const char* name, const QString& text,
                            const QRect& where) {
  auto* label = new CTransparentStatic(text, window);
  label->setObjectName(name);
  label->setGeometry(where);
  return label;
}

}  // namespace

CDriveImageDlg::CDriveImageDlg(VolumeSource& volumes, char letter, std::filesystem::path image,
                               QWidget* parent)
    : QDialog(parent),
      volumes_(volumes),
      letter_(letter),
      image_(std::move(image)),
      background_(artwork::SavingBackground()) {
  setWindowTitle("Drive Image");
  setFixedSize(DialogRect(0, 0, 353, 194).size());
  AddText(this, "imageLabel", QString("Drive %1: into :-").arg(QChar(letter)),
          DialogRect(53, 62, 68, 9));
  QLabel* path = AddText(this, "imagePath", QString::fromStdString(image_.string()),
                         DialogRect(123, 62, 223, 28));
  path->setWordWrap(true);
  facts_ = AddText(this, "imageFacts", "", DialogRect(53, 96, 290, 9));
  pass_ = AddText(this, "imagePass", DescribeImagingPass(1).c_str(), DialogRect(53, 110, 290, 9));
  progress_ = new QProgressBar(this);
  progress_->setObjectName("imageProgress");
  progress_->setGeometry(DialogRect(53, 135, 255, 7));
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  auto* stop = new QPushButton("Stop", this);
  stop->setObjectName("imageStop");
  stop->setGeometry(DialogRect(153, 166, 50, 14));
  connect(stop, &QPushButton::clicked, this, &CDriveImageDlg::OnStop);
}

CDriveImageDlg::~CDriveImageDlg() { StopAndWait(); }

ImagingReport CDriveImageDlg::Run() {
  const auto error = worker_.Start(
      [this](std::stop_token) {
        ImagingReports reports(this,
                               [this](const ImagingProgress& progress) { ShowProgress(progress); });
        report_ =
            CopyDriveToImage({volumes_, letter_, image_, {}, worker_.StopFlag(), &reports, {}});
        reports.Ended();
      },
      [this] {
        // The call is queued, so the dialog is closed on its own thread rather than the one
        // calling this.
        QMetaObject::invokeMethod(
            this, [this] { done(QDialog::Accepted); }, Qt::QueuedConnection);
      });
  // When the worker cannot start, no dialog is shown and the report carries only the error.
  if (error) {
    report_ = {};
    report_.error = "the copy could not be started: " + *error;
    return report_;
  }
  exec();
  StopAndWait();  // the loop can end before the copy (the program is ending)
  return report_;
}

void CDriveImageDlg::ShowProgress(const ImagingProgress& progress) {
  progress_->setValue(PercentCopied(progress));
  facts_->setText(QString::fromStdString(DescribeImaging(progress)));
  pass_->setText(QString::fromStdString(DescribeImagingPass(progress.pass)));
}

void CDriveImageDlg::StopAndWait() {
  worker_.RequestStop();
  // Events keep being handled, user input excepted, so the worker's queued progress and end calls
  // can still run while waiting.
  while (worker_.IsRunning()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                    QEventLoop::ExcludeUserInputEvents);
  }
  worker_.Wait();
}

void CDriveImageDlg::OnStop() {
  // There is nothing to ask once the copy has ended or a stop is already under way.
  if (!worker_.IsRunning() || worker_.StopRequested()) return;
  if (PPMessageBox(nullptr,
                   "Do you really want to stop copying the drive? What is copied stays in the "
                   "image, and saving an image of the drive into the same file carries the copy "
                   "on.",
                   kProductTitle, MB_YESNO | MB_ICONQUESTION) == IDYES) {
    worker_.RequestStop();
    // Stop is greyed out so it cannot be asked again; the window stays until the copy's end closes
    // it.
    findChild<QPushButton*>("imageStop")->setEnabled(false);
  }
}

void CDriveImageDlg::reject() { OnStop(); }  // Esc asks, as Stop does

void CDriveImageDlg::closeEvent(QCloseEvent* event) {
  event->ignore();  // only the end of the copy closes the window
  OnStop();
}

void CDriveImageDlg::paintEvent(QPaintEvent*) { QPainter(this).drawPixmap(0, 0, background_); }
