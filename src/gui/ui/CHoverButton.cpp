/*
 * A flat picture button that sinks by a pixel while held and records whether the pointer is over
 * it. LoadBitmap sets its face and size. enterEvent and leaveEvent keep hover_, which IsHovering
 * reports. Painting draws nothing at all, not even the focus mark, until a face is loaded.
 */
#include "ui/CHoverButton.h"

#include <QPainter>

#include "ui/FocusMark.h"

CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
}

void CHoverButton::LoadBitmap(const QPixmap& face) {
  face_ = face;
  if (!face_.isNull()) resize(face_.size());
  update();
}

void CHoverButton::SetLinkCursor(const QString& text) {
  // At most the first 259 characters are kept.
  text_ = text.left(259);
  setCursor(Qt::PointingHandCursor);
}

void CHoverButton::SetLinkToolTip(const QString& text, bool activate) {
  // An empty tool tip removes any shown one, so activate false turns the tip off.
  setToolTip(activate ? text : QString());
}

void CHoverButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (face_.isNull()) return;
  // Held down, the face sinks a pixel.
  painter.drawPixmap(isDown() ? QPoint(1, 1) : QPoint(0, 0), face_);
  PaintFocusMark(painter, *this);
}

void CHoverButton::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}

void CHoverButton::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}
