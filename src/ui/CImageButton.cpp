/*
 * Paints one of two pixmaps in place of a button face. The choice follows pointerIn_, which the
 * enter and leave events keep, and the pressed state that QAbstractButton tracks.
 */
#include "ui/CImageButton.h"

#include <QPainter>

CImageButton::CImageButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

int CImageButton::SetIcons(const QPixmap& in, const QPixmap& out) {
  in_ = in;
  out_ = out;
  update();
  return 0;
}

void CImageButton::SetTooltipText(const QString& text) { setToolTip(text); }

void CImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPixmap& face = pointerIn_ || isDown() ? in_ : out_;
  // With no pixmap set for the current state, nothing is drawn.
  if (face.isNull()) return;
  // The face shrinks to fit but is never enlarged: a 32x32 face draws at 20x20 in a 20x40 button
  // and at 32x32 in a 50x50 one.
  QRect target(QPoint(0, 0),
               face.size().scaled(size(), Qt::KeepAspectRatio).boundedTo(face.size()));
  target.moveCenter(rect().center());
  // While pressed, the face is shifted one pixel down and right so it looks pushed in.
  if (isDown()) target.translate(1, 1);
  if (!isEnabled()) painter.setOpacity(0.4);
  painter.drawPixmap(target, face);
}

void CImageButton::enterEvent(QEnterEvent*) {
  pointerIn_ = true;
  update();
}

void CImageButton::leaveEvent(QEvent*) {
  pointerIn_ = false;
  update();
}
