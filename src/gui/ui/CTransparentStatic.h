#pragma once

#include <QLabel>

// A text drawn straight onto the window's picture, with no background of its
// own; a new text leaves no trace of the old one.
class CTransparentStatic : public QLabel {
  Q_OBJECT
 public:
  explicit CTransparentStatic(const QString& text = QString(), QWidget* parent = nullptr)
      : QLabel(text, parent) {
    setAutoFillBackground(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
};
