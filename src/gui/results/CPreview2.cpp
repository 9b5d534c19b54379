/*
 * Shows one picture file in a scroll area and lets the user zoom and drag it. ShowFile decodes
 * through DecodePicture, which picks the camera-raw loader, the TIFF decoder or a QImageReader by
 * the file's format. It keeps the picture's full upright size next to a decoded image that may be
 * smaller. Scale is the fit scale while fitted_ holds and scale_ otherwise; ShownSize, ShownOrigin
 * and the scroll bar ranges all derive from it, so each change of scale or size calls
 * UpdateScrollBars and repaints. A zoom past the decoded detail triggers one full decode.
 */
#include "results/CPreview2.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "carving/FileTypes.h"
#include "extraction/KitFormat.h"
#include "extraction/RawPreview.h"
#include "results/TiffDecoder.h"

using namespace brindlewick;

namespace {

// Each zoom key or Ctrl wheel notch multiplies or divides the scale by this factor.
constexpr double kZoomStep = 1.25;
// Upper bound of ZoomAt's clamp, in device pixels per picture pixel.
constexpr double kMaxScale = 16.0;
// A larger picture is decoded at a half, a quarter, ... of its size, whatever
// the zoom: within the reader's own allocation limit (128 MiB), which refuses
// what a hostile header claims beyond it. JPEG decodes those sizes directly.
constexpr qint64 kMaxDecodedPixels = 32'000'000;

const QColor kBackground(48, 52, 60);

// Camera raw is decided by the file name's suffix alone, upper-cased and looked up in the file
// type table; an unknown suffix gives false.
bool IsRawFile(const QString& path) {
  const FileType* type = FindFileType(QFileInfo(path).suffix().toUpper().toStdString());
  return type && type->cameraRaw;
}

// A raw preview is either JPEG bytes or packed 8-bit RGB rows of width * 3 bytes each.
QImage FromRaw(const RawPicture& raw) {
  if (raw.kind == RawPicture::Kind::Jpeg) {
    return QImage::fromData(raw.bytes.data(), static_cast<int>(raw.bytes.size()), "JPEG");
  }
  const QImage rows(raw.bytes.data(), raw.width, raw.height, raw.width * 3, QImage::Format_RGB888);
  return rows.copy();  // the rows belong to raw
}

// An empty name is taken by DecodePicture and ProbePictureSize as a format they cannot read.
QByteArray ReaderFormat(const QString& path) {
  const std::string_view name = KitFormatName(KitFormatFromPath(path.toStdString()));
  return QByteArray(name.data(), static_cast<int>(name.size()));
}

// Halves both sides until the pixel count is within kMaxDecodedPixels: 8000 x 6000 (48 M) becomes
// 4000 x 3000 (12 M). Each side stays at least 1.
QSize Capped(QSize size) {
  while (qint64(size.width()) * size.height() > kMaxDecodedPixels)
    size = QSize(std::max(1, size.width() / 2), std::max(1, size.height() / 2));
  return size;
}

// The picture a reader gives, upright: a turned photo is stored on its side.
QSize Upright(const QImageReader& reader, const QSize& stored) {
  // With auto transform on, a 90° turn swaps the sides: stored 4000 x 3000 shows as 3000 x 4000.
  return reader.transformation() & QImageIOHandler::TransformationRotate90 ? stored.transposed()
                                                                           : stored;
}

struct Decoded {
  QImage picture;
  QSize size;            // the file's picture, upright
  bool reduced = false;  // picture is smaller than it
  QString why;           // when there is no picture
};

// Decodes the picture file at path, reduced to fit area (device pixels) when
// area is valid and the picture larger.
Decoded DecodePicture(const QString& path, const QSize& area) {
  Decoded out;
  // A raw file is decoded at its embedded preview's own size, never reduced, so reduced stays
  // false.
  if (IsRawFile(path)) {
    const RawPicture raw = LoadRawPicture(path.toStdString());
    if (raw.kind == RawPicture::Kind::None) {
      out.why = QString::fromStdString(raw.error);
      return out;
    }
    out.picture = FromRaw(raw);
    if (out.picture.isNull()) out.why = "its preview does not decode";
    out.size = out.picture.size();
    return out;
  }
  const QByteArray format = ReaderFormat(path);
  if (format.isEmpty()) {
    out.why = "not a picture format it knows";
    return out;
  }
  // A TIFF file is read whole into memory and decoded at full size.
  if (format == "tiff") {
    QFile file(path);
    out.picture = file.open(QIODevice::ReadOnly) ? DecodeTiff(file.readAll()) : QImage();
    if (out.picture.isNull()) out.why = "not a TIFF picture it can decode";
    out.size = out.picture.size();
    return out;
  }
  QImageReader reader(path, format);
  // The reader uses only the format chosen from the path.
  reader.setAutoDetectImageFormat(false);
  // The reader turns the picture upright by its orientation, so read() returns it as shown.
  reader.setAutoTransform(true);
  // The header's size; when it is invalid, no scaled size is set and the picture decodes as
  // stored.
  const QSize stored = reader.size();
  if (stored.isValid()) {
    // Large photos are decoded at the size they are shown at.
    QSize wanted = Capped(stored);
    if (area.isValid()) {
      // The area is turned into stored terms for a rotated photo. For example, stored 6000 x 4000
      // with a 90° turn and an 800 x 600 area gives 600 x 400 stored, which is 400 x 600 upright.
      const QSize fit = stored.scaled(Upright(reader, area), Qt::KeepAspectRatio);
      // Only widths are compared, as both sizes keep the stored proportions; the fit never drops
      // below 1 x 1.
      if (fit.width() < wanted.width()) wanted = fit.expandedTo(QSize(1, 1));
    }
    if (wanted != stored) reader.setScaledSize(wanted);
  }
  // Taken before read(), while the reader still reports the header's size and transformation.
  const QSize upright = stored.isValid() ? Upright(reader, stored) : QSize();
  out.picture = reader.read();
  if (out.picture.isNull()) {
    out.why = reader.errorString();
    return out;
  }
  // When the header gave no size, the decoded picture's own size stands for the file's.
  out.size = upright.isValid() ? upright : out.picture.size();
  // Reduced only below what a full decode, capped, would give, so a picture halved only by Capped
  // never asks for more detail. For example, 4000 x 3000 decoded for an 800 x 600 area is reduced.
  out.reduced = out.picture.width() < Capped(out.size).width();
  return out;
}

}  // namespace

CPreview2::CPreview2(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  // Strong focus lets the zoom keys reach the viewer.
  setFocusPolicy(Qt::StrongFocus);
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setSingleStep(20);
}

// Raw, TIFF and unknown formats give an invalid size without reading the file; the others read
// only the header.
QSize CPreview2::ProbePictureSize(const QString& path) {
  const QByteArray format = ReaderFormat(path);
  if (IsRawFile(path) || format.isEmpty() || format == "tiff") return {};
  QImageReader reader(path, format);
  reader.setAutoDetectImageFormat(false);
  const QSize stored = reader.size();
  return stored.isValid() ? Upright(reader, stored) : QSize();
}

// Decodes for the current content area in device pixels and returns to fitted. A size change makes
// the cached reduction stale, so it is dropped.
void CPreview2::ShowFile(const QString& path, int) {
  path_ = path;
  Decoded decoded = DecodePicture(path, contentsRect().size() * devicePixelRatioF());
  picture_ = std::move(decoded.picture);
  // An invalid size marks that nothing is shown; FitScale, ZoomAt and the dialog check it.
  pictureSize_ = picture_.isNull() ? QSize() : decoded.size;
  reduced_ = decoded.reduced;
  message_ = picture_.isNull() ? "cannot show this file: " + decoded.why : QString();
  reducedCache_ = QImage();
  fitted_ = true;
  UpdateScrollBars();
  viewport()->update();
  emit scaleChanged();
}

// Never above 1, so a small picture shows at its own size. A 1000 x 800 area and a 4000 x 2000
// picture give min(1, 0.25, 0.4) = 0.25.
double CPreview2::FitScale() const {
  if (pictureSize_.isEmpty()) return 1.0;
  // The whole area, as it is once the scroll bars a zoom needed have gone.
  const QSizeF area = QSizeF(maximumViewportSize()) * devicePixelRatioF();
  return std::min(
      {1.0, area.width() / pictureSize_.width(), area.height() / pictureSize_.height()});
}

double CPreview2::Scale() const { return fitted_ ? FitScale() : scale_; }

// Scale counts device pixels, so dividing by the ratio gives logical pixels: at scale 1 and ratio
// 2, 4000 pixels show as 2000.
QSizeF CPreview2::ShownSize() const {
  return QSizeF(pictureSize_) * (Scale() / devicePixelRatioF());
}

// Along each axis, the picture is centered while it fits and otherwise offset by the scroll bar's
// value.
QPointF CPreview2::ShownOrigin() const {
  const QSizeF shown = ShownSize();
  const QSize view = viewport()->size();
  return {shown.width() <= view.width() ? (view.width() - shown.width()) / 2
                                        : -double(horizontalScrollBar()->value()),
          shown.height() <= view.height() ? (view.height() - shown.height()) / 2
                                          : -double(verticalScrollBar()->value())};
}

void CPreview2::FitToWindow() {
  fitted_ = true;
  UpdateScrollBars();
  viewport()->update();
  emit scaleChanged();
}

void CPreview2::SetScale(double scale) { ZoomAt(scale, QRectF(viewport()->rect()).center()); }

void CPreview2::ZoomBy(double factor) { SetScale(Scale() * factor); }

void CPreview2::ZoomAt(double scale, const QPointF& anchor) {
  if (pictureSize_.isEmpty()) return;
  const double dpr = devicePixelRatioF();
  // The picture pixel under the anchor, which the zoom keeps under it.
  const QPointF spot = (anchor - ShownOrigin()) * (dpr / Scale());  // in the picture's pixels
  const double fit = FitScale();
  // A zoom below the fit scale stops at fit, and fitted_ then follows the view's size again.
  scale_ = std::clamp(scale, fit, std::max(fit, kMaxScale));
  fitted_ = scale_ <= fit;
  // Runs with the new scale. The ranges are set before the values, since setValue clamps to them.
  DecodeMoreDetailIfNeeded();
  UpdateScrollBars();
  // The origin that puts spot back at the anchor; on an axis that fits, the range is 0 and
  // centering wins.
  const QPointF origin = anchor - spot * (Scale() / dpr);
  horizontalScrollBar()->setValue(qRound(-origin.x()));
  verticalScrollBar()->setValue(qRound(-origin.y()));
  viewport()->update();
  emit scaleChanged();
}

void CPreview2::DecodeMoreDetailIfNeeded() {
  if (!reduced_ || picture_.isNull()) return;
  const QSizeF needed = QSizeF(pictureSize_) * Scale();
  // The pixel of slack absorbs rounding of the needed size.
  if (needed.width() <= picture_.width() + 1 && needed.height() <= picture_.height() + 1) return;
  // This gives one attempt per shown file even when the decode fails.
  reduced_ = false;  // one more try at most: the file may be gone
  // An invalid area decodes at the full, capped size; on failure the reduced picture stays.
  Decoded decoded = DecodePicture(path_, QSize());
  if (decoded.picture.isNull()) return;
  picture_ = std::move(decoded.picture);
  reducedCache_ = QImage();
}

void CPreview2::UpdateScrollBars() {
  // Fitted, it fits: a scroll bar for a rounding would take room and unfit it.
  const QSize shown = fitted_ ? QSize() : ShownSize().toSize();
  const QSize view = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, shown.width() - view.width()));
  verticalScrollBar()->setRange(0, std::max(0, shown.height() - view.height()));
  horizontalScrollBar()->setPageStep(view.width());
  verticalScrollBar()->setPageStep(view.height());
  ShowHandCursor();
}

bool CPreview2::Movable() const {
  return horizontalScrollBar()->maximum() > 0 || verticalScrollBar()->maximum() > 0;
}

void CPreview2::ShowHandCursor() {
  if (!Movable()) {
    viewport()->unsetCursor();
  } else {
    viewport()->setCursor(dragging_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
  }
}

bool CPreview2::OnZoomKey(const QKeyEvent* event) {
  // Alt and Meta combinations are left to others; Ctrl and Shift do not stop a zoom key.
  if (event->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (event->key()) {
    case Qt::Key_F:
    case Qt::Key_0:
      FitToWindow();
      return true;
    case Qt::Key_1:
      SetScale(1.0);
      return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      ZoomBy(kZoomStep);
      return true;
    case Qt::Key_Minus:
      ZoomBy(1 / kZoomStep);
      return true;
    default:
      return false;
  }
}

void CPreview2::keyPressEvent(QKeyEvent* event) {
  if (OnZoomKey(event)) return;
  switch (event->key()) {
    // The window's: the previous and the next find.
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // Ignored, these keys pass to the parent, whose shortcuts step between finds.
      event->ignore();
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

void CPreview2::wheelEvent(QWheelEvent* event) {
  // Without Ctrl, the wheel scrolls as usual.
  if (!(event->modifiers() & Qt::ControlModifier)) return QAbstractScrollArea::wheelEvent(event);
  // One notch is 120 units; a fractional delta zooms by a fractional power of the step.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) ZoomAt(Scale() * std::pow(kZoomStep, steps), event->position());
  event->accept();
}

void CPreview2::mousePressEvent(QMouseEvent* event) {
  // A drag only starts while there is something to scroll.
  if (event->button() != Qt::LeftButton || !Movable())
    return QAbstractScrollArea::mousePressEvent(event);
  dragging_ = true;
  dragFrom_ = event->position().toPoint();
  ShowHandCursor();
}

void CPreview2::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QAbstractScrollArea::mouseMoveEvent(event);
  const QPoint at = event->position().toPoint();
  // The offset is taken from the last move, and setValue keeps the result within range.
  const QPoint moved = at - dragFrom_;
  dragFrom_ = at;
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
  verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
}

void CPreview2::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_) return QAbstractScrollArea::mouseReleaseEvent(event);
  dragging_ = false;
  ShowHandCursor();
}

void CPreview2::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // While fitted, the scale follows the size, so more detail may be needed and the zoom label
  // changes.
  if (fitted_) DecodeMoreDetailIfNeeded();
  UpdateScrollBars();
  if (fitted_) emit scaleChanged();
}

void CPreview2::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), kBackground);
  if (picture_.isNull()) {
    painter.setPen(QColor(235, 238, 242));
    painter.drawText(viewport()->rect().adjusted(12, 12, -12, -12),
                     Qt::AlignCenter | Qt::TextWordWrap, message_);
    return;
  }
  const double dpr = devicePixelRatioF();
  const QRectF target(ShownOrigin(), ShownSize());
  const QRectF visible = target.intersected(QRectF(viewport()->rect()));
  if (visible.isEmpty()) return;
  // Decoded pixels per pixel on the screen.
  const double reduction = picture_.width() / (target.width() * dpr);
  if (reduction > 2) {
    // Drawing reduces by sampling, which shimmers this far down: scale once, smoothly.
    const QSize device = (target.size() * dpr).toSize().expandedTo(QSize(1, 1));
    if (reducedCache_.size() != device) {
      reducedCache_ = picture_.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      // The ratio makes drawImage place the cache at its logical size.
      reducedCache_.setDevicePixelRatio(dpr);
    }
    painter.drawImage(target.topLeft(), reducedCache_);
    return;
  }
  reducedCache_ = QImage();
  // Enlarged well past its pixels, a photo is judged by them: drawn sharp.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, reduction > 0.5);
  const double sx = picture_.width() / target.width();
  const double sy = picture_.height() / target.height();
  // Only the visible part of the target is mapped back into decoded pixels, so a large zoom draws
  // just what shows.
  const QRectF source((visible.x() - target.x()) * sx, (visible.y() - target.y()) * sy,
                      visible.width() * sx, visible.height() * sy);
  painter.drawImage(visible, picture_, source);
}
