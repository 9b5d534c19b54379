#pragma once

#include <QLabel>

// A label in a colour of its own, drawn over the window's picture or on a
// background colour of its own.
class CColorLabel : public QLabel {
  Q_OBJECT
 public:
  explicit CColorLabel(const QString& text = QString(), QWidget* parent = nullptr);

  void SetTextColor(QColor colour);
  void SetBkColor(QColor colour);
  void SetTransparent(bool transparent);
  void SetFontBold(bool bold);

 private:
  void Apply();

  QColor text_;
  QColor background_;
  bool transparent_ = true;
};
