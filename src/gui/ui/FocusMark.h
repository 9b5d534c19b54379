#pragma once

#include <QPainter>
#include <QWidget>

// The mark of the control that has the keyboard focus: a dotted frame just
// inside its edge, so the picture buttons, which draw themselves, show it too.
// Its dots alternate white and dark blue, to be seen on the toolbar's dark
// band as well as on the pale face below it.
inline void PaintFocusMark(QPainter& painter, const QWidget& control) {
  if (!control.hasFocus()) return;
  painter.save();
  painter.setOpacity(1.0);
  painter.setBrush(Qt::NoBrush);
  const QRect frame = control.rect().adjusted(1, 1, -2, -2);
  QPen pen(Qt::white, 1, Qt::CustomDashLine);
  pen.setDashPattern({2, 2});
  painter.setPen(pen);
  painter.drawRect(frame);
  pen.setColor(QColor(0, 0, 144));
  pen.setDashOffset(2);
  painter.setPen(pen);
  painter.drawRect(frame);
  painter.restore();
}
