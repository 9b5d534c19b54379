/*
 * A QLabel whose text and background colours are set directly, not taken from the desktop's
 * palette. Every setter stores its value and calls Apply, which writes both colours into the
 * label's own palette. The background is filled only while the label is not transparent.
 */
#include "ui/CColorLabel.h"

#include <QApplication>

// Starts from the application's text and Base colours; transparent_ starts true.
CColorLabel::CColorLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent),
      text_(QApplication::palette().color(QPalette::WindowText)),
      background_(QApplication::palette().color(QPalette::Base)) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Apply();
}

void CColorLabel::SetTextColor(QColor colour) {
  text_ = colour;
  Apply();
}

void CColorLabel::SetBkColor(QColor colour) {
  background_ = colour;
  Apply();
}

void CColorLabel::SetTransparent(bool transparent) {
  transparent_ = transparent;
  Apply();
}

void CColorLabel::SetFontBold(bool bold) {
  QFont own = font();
  own.setBold(bold);
  // A copy of the current font is changed, so its family and size are kept.
  setFont(own);
  update();
}

void CColorLabel::Apply() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, text_);
  palette.setColor(QPalette::Window, background_);
  setPalette(palette);
  // With auto-fill off, Window is never painted and the parent shows through.
  setAutoFillBackground(!transparent_);
  update();
}
