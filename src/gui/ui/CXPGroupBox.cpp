/*
 * Paints a rounded group frame with its caption on a band at the top left, using colours taken
 * from the application palette when it is built.
 */
#include "ui/CXPGroupBox.h"

#include <QApplication>
#include <QPainter>

CXPGroupBox::CXPGroupBox(const QString& caption, QWidget* parent)
    : QWidget(parent),
      caption_(caption),
      frame_(QApplication::palette().color(QPalette::Dark)),
      captionBackground_(QApplication::palette().color(QPalette::Button)) {
  // Mouse events pass to the widgets beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CXPGroupBox::SetBorderColor(QColor colour) {
  frame_ = colour;
  update();
}

void CXPGroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect area = rect().adjusted(1, 1, -1, -1);
  const QFontMetrics metrics(font());
  const int w = caption_.isEmpty() ? 0 : metrics.horizontalAdvance(caption_);
  const int h = caption_.isEmpty() ? 0 : metrics.height();
  painter.setPen(QPen(frame_, 1));
  painter.setBrush(Qt::NoBrush);
  // The top is lowered by half the caption height, so the line runs through the caption; a caption
  // 13 high lowers it by 6. The half-pixel shift puts the antialiased 1-pixel line on pixel
  // centres.
  painter.drawRoundedRect(QRectF(area.left() + 0.5, area.top() + h / 2 + 0.5, area.width() - 1,
                                 area.height() - h / 2 - 1),
                          5, 5);
  if (w > 0) {
    const QRect caption(area.left() + 10, area.top(), w, h);
    painter.fillRect(caption, captionBackground_);
    painter.setPen(captionText_);
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption_);
  }
}
