#pragma once

#include <QColor>
#include <QWidget>

// A group box drawn as a rounded frame in its frame colour, with its caption
// on a band of the caption colour at its top left.
class CXPGroupBox : public QWidget {
  Q_OBJECT
 public:
  explicit CXPGroupBox(const QString& caption = QString(), QWidget* parent = nullptr);

  void SetBorderColor(QColor colour);
  QColor BorderColor() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  QColor frame_;
  QColor captionBackground_;
  QColor captionText_{0, 0, 255};
};
