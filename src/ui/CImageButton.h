#pragma once

#include <QAbstractButton>
#include <QPixmap>

// A button drawn as a picture: the "in" picture while the pointer is over it or
// it is pressed, the "out" picture otherwise. It carries no caption.
class CImageButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CImageButton(QWidget* parent = nullptr);

  // Returns 0 (done).
  int SetIcons(const QPixmap& in, const QPixmap& out);
  void SetTooltipText(const QString& text);

  bool IsPointerIn() const { return pointerIn_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QPixmap in_, out_;
  bool pointerIn_ = false;
};
