#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <array>

// A flat button drawn as a picture: the "in" picture while the pointer is over
// it or it is pressed, the "out" picture otherwise. Pictures come as icons, or
// as bitmaps with a transparent colour whose pixels let the background show.
// Six colour slots give its background and caption colours at rest, with the
// pointer over it and when focused. The set-up operations return 0 when done,
// or a code that says what was wrong.
class CImageButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum Slot { InBackground = 0, InText, OutBackground, OutText, FocusBackground, FocusText };
  enum Align { LeftOfCaption = 0, AboveCaption, RightOfCaption, Overlap };

  explicit CImageButton(QWidget* parent = nullptr);

  int SetIcons(const QPixmap& in, const QPixmap& out);  // 1: the in icon cannot be read
  // 1: a bitmap cannot be read. Pixels of exactly the transparent colour become see-through.
  int SetBitmaps(const QImage& in, QColor inTransparent, const QImage& out, QColor outTransparent);
  int SetColor(int slot, QColor colour, bool repaint = true);  // 3: no such slot
  int OffsetColor(int slot, int offset, bool repaint = true);  // 3: no such slot, 5: bad offset
  int SetAlign(int align, bool repaint = true);                // 4: no such alignment
  int SetTooltipText(const QString& text, bool activate = true);
  int DrawTransparent(bool repaint = false);

  QColor Color(int slot) const { return colours_[static_cast<std::size_t>(slot)]; }
  bool IsPointerIn() const { return pointerIn_; }
  const QPixmap& InPicture() const { return in_; }
  const QPixmap& OutPicture() const { return out_; }

  // The picture made from a bitmap: exactly the transparent colour turns see-through.
  static QPixmap Masked(const QImage& bitmap, QColor transparent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void ResetColours();
  void EndPointerOver();

  QPixmap in_, out_;
  std::array<QColor, 6> colours_;
  int align_ = LeftOfCaption;
  QPoint pressedOffset_{1, 1};
  bool flat_ = true;
  bool drawBorder_ = true;
  bool transparent_ = false;
  bool pointerIn_ = false;
};
