/*
 * Builds the Preview window around a CPreview2 viewer, a centered OK button and a bottom strip of
 * stepping and zoom controls, placed by hand from dialog-unit rectangles. The constructor sizes
 * the window from the picture's header size before the viewer decodes, so the decode fits the
 * final area. It sizes again from the decoded picture only when the header told nothing. Resizes
 * re-place the controls, and the viewer's scaleChanged keeps the zoom label and the Fit and 100 %
 * buttons current. Stepping only calls the stepper the caller gives.
 */
#include "results/CPreviewDlg.h"

#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <utility>

#include "results/CPreview2.h"
#include "ui/DialogUnits.h"

namespace {

// The template: the window, its viewer and its OK button.
const QRect kWindow = DialogRect(0, 0, 524, 273);
// The viewer fills the template's top; the strip below it holds the controls.
const QRect kViewer = DialogRect(0, 0, 524, 248);
const QRect kOk = DialogRect(237, 252, 50, 14);
// Pixels between the side controls and the window's edges.
constexpr int kMargin = 8;
// How much of the screen's free area a large picture may take.
constexpr double kScreenShare = 0.9;

QToolButton* BarButton(QWidget* parent, const char* name, const QString& text,
                       const QString& toolTip) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(toolTip);
  // Each has its key; a click on one leaves the focus on the picture.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

CPreviewDlg::CPreviewDlg(const QString& previewFilePath, QWidget* parent)
    : QDialog(parent), previewFilePath_(previewFilePath) {
  setWindowTitle("Preview");
  // Half the template's size.
  setMinimumSize(kWindow.size() / 2);
  viewer_ = new CPreview2(this);
  viewer_->setObjectName("1032");
  viewer_->setGeometry(kViewer);
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("1");
  ok_->setGeometry(kOk);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

  previous_ = BarButton(this, "previous", "< Previous", "Previous find (Left)");
  next_ = BarButton(this, "next", "Next >", "Next find (Right)");
  place_ = new QLabel(this);
  place_->setObjectName("place");
  zoom_ = new QLabel(this);
  zoom_->setObjectName("zoom");
  zoom_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  fit_ = BarButton(this, "fit", "Fit", "Fit in the window (F)");
  actualSize_ = BarButton(this, "actualSize", "100 %", "Actual size (1)");
  fit_->setCheckable(true);
  actualSize_->setCheckable(true);
  // Hidden until SetStepper gives a stepper.
  for (QWidget* control : {static_cast<QWidget*>(previous_), static_cast<QWidget*>(next_),
                           static_cast<QWidget*>(place_)})
    control->hide();  // until there is a stepper
  connect(previous_, &QToolButton::clicked, this, [this] { Step(-1); });
  connect(next_, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(fit_, &QToolButton::clicked, viewer_, &CPreview2::FitToWindow);
  connect(actualSize_, &QToolButton::clicked, viewer_, [this] { viewer_->SetScale(1.0); });
  connect(viewer_, &CPreview2::scaleChanged, this, &CPreviewDlg::ShowScale);
  // Shortcuts, as the OK button would take the arrows to move the focus.
  for (const auto& [key, step] : {std::pair{Qt::Key_Left, -1}, std::pair{Qt::Key_PageUp, -1},
                                  std::pair{Qt::Key_Right, +1}, std::pair{Qt::Key_PageDown, +1}}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    // The init-capture copies step into the lambda.
    connect(shortcut, &QShortcut::activated, this, [this, step = step] { Step(step); });
  }

  // The window takes its size before the picture is decoded, for that size.
  const QSize probed = CPreview2::ProbePictureSize(previewFilePath_);
  // The viewer must have its final area before ShowFile reads it.
  if (probed.isValid()) SizeFor(probed);
  PlaceControls();
  viewer_->ShowFile(previewFilePath_, 1);
  // Such a picture was decoded whole, so sizing after the decode loses no detail; the fitted scale
  // follows the resize.
  if (!probed.isValid() && viewer_->PictureSize().isValid()) {
    SizeFor(viewer_->PictureSize());  // decoded whole anyway
    PlaceControls();
  }
  // Focus on the viewer sends the zoom keys and arrows to it first.
  viewer_->setFocus();
  ShowTitle();
}

void CPreviewDlg::SetDescription(const QString& description) {
  description_ = description;
  ShowTitle();
}

// The window keeps its size, and the file shown before is not removed here.
void CPreviewDlg::ShowFile(const QString& previewFilePath, const QString& description) {
  previewFilePath_ = previewFilePath;
  description_ = description;
  viewer_->ShowFile(previewFilePath_, 1);
  ShowTitle();
}

void CPreviewDlg::SetPlace(int index, int count) {
  // The index is 0-based and shown 1-based: 0 of 3 shows "1 of 3", with Previous disabled.
  place_->setText(QString("%1 of %2").arg(index + 1).arg(count));
  previous_->setEnabled(index > 0);
  next_->setEnabled(index + 1 < count);
}

void CPreviewDlg::SetStepper(std::function<void(int)> stepper) {
  stepper_ = std::move(stepper);
  // An empty stepper hides the stepping controls.
  previous_->setVisible(bool(stepper_));
  next_->setVisible(bool(stepper_));
  place_->setVisible(bool(stepper_));
}

void CPreviewDlg::Step(int step) {
  if (stepper_) stepper_(step);
}

void CPreviewDlg::SizeFor(const QSize& picture) {
  // The parent's screen is preferred, as the window may not be shown yet.
  const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
  if (!screen) return;
  const QSize room = screen->availableGeometry().size() * kScreenShare;
  const int strip = kWindow.height() - kViewer.height();
  const QSize most(room.width(), room.height() - strip);
  // The picture's pixels, one to one on the screen where there is room.
  QSize view = picture / screen->devicePixelRatio();
  if (view.width() > most.width() || view.height() > most.height())
    view = view.scaled(most, Qt::KeepAspectRatio);
  // The result is never smaller than the template's viewer, which is what a small picture gets.
  view = view.expandedTo(kViewer.size());
  resize(view.width(), view.height() + strip);
}

void CPreviewDlg::PlaceControls() {
  const int strip = kWindow.height() - kViewer.height();
  viewer_->setGeometry(0, 0, width(), height() - strip);
  // OK keeps the template's distance from the bottom edge.
  const int y = height() - (kWindow.height() - kOk.y());
  const int h = kOk.height();
  ok_->move((width() - kOk.width()) / 2, y);
  // Left to right with 4-pixel gaps; hidden controls are placed too.
  int x = kMargin;
  for (QWidget* control : {static_cast<QWidget*>(previous_), static_cast<QWidget*>(next_),
                           static_cast<QWidget*>(place_)}) {
    const int w = control->sizeHint().width();
    control->setGeometry(x, y, w, h);
    x += w + 4;
  }
  int right = width() - kMargin;
  // Right to left: 100 %, then Fit, then the zoom label.
  for (QWidget* control : {static_cast<QWidget*>(actualSize_), static_cast<QWidget*>(fit_)}) {
    const int w = control->sizeHint().width();
    right -= w;
    control->setGeometry(right, y, w, h);
    right -= 4;
  }
  // Wide enough for the widest text, at the viewer's highest zoom.
  const int zoomWidth = zoom_->fontMetrics().horizontalAdvance("1600 %") + 4;
  zoom_->setGeometry(right - zoomWidth, y, zoomWidth, h);
}

void CPreviewDlg::ShowTitle() {
  QStringList words;
  if (!description_.isEmpty()) words << description_;
  const QSize size = viewer_->PictureSize();
  if (size.isValid()) words << QString("%1 x %2 pixels").arg(size.width()).arg(size.height());
  // For example, "name, date, size, 4000 x 3000 pixels - Preview".
  setWindowTitle(words.isEmpty() ? QString("Preview") : words.join(", ") + " - Preview");
}

void CPreviewDlg::ShowScale() {
  const bool shown = viewer_->PictureSize().isValid();
  zoom_->setText(shown ? QString::number(qRound(viewer_->Scale() * 100)) + " %" : QString());
  // Fit shows checked while fitted and 100 % while the scale is 1; both stay unchecked with no
  // picture.
  fit_->setChecked(shown && viewer_->IsFitted());
  actualSize_->setChecked(shown && qFuzzyCompare(viewer_->Scale(), 1.0));
}

void CPreviewDlg::keyPressEvent(QKeyEvent* event) {
  // Zoom keys also work when a key reaches the dialog from another control.
  if (viewer_->OnZoomKey(event)) return;
  QDialog::keyPressEvent(event);
}

void CPreviewDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  PlaceControls();
}

void CPreviewDlg::closeEvent(QCloseEvent* event) {
  // It removes the file shown at closing, including one set by ShowFile.
  QFile::remove(previewFilePath_);  // a failure is ignored
  QDialog::closeEvent(event);
}
