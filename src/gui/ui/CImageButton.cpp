/*
 * A button drawn from one or two pictures and six colour slots, with numeric return codes.
 * SetIcons or SetBitmaps set the faces; SetColor, OffsetColor, SetAlign and DrawTransparent change
 * how paintEvent draws them. For flat buttons, pointerIn_ tracks the pointer. Enter sets it, and
 * EndPointerOver clears it on leave, focus loss, disabling and window deactivation. That flag,
 * with the pressed state, picks the background slot, the bevel and which face is drawn.
 */
#include "ui/CImageButton.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/FocusMark.h"

CImageButton::CImageButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);  // a click or Tab gives it the focus
  ResetColours();
}

void CImageButton::ResetColours() {
  const QPalette palette = QApplication::palette();
  // Background slots take the palette's Button colour and text slots its ButtonText colour.
  for (int slot : {InBackground, OutBackground, FocusBackground}) {
    colours_[slot] = palette.color(QPalette::Button);
  }
  for (int slot : {InText, OutText, FocusText})
    colours_[slot] = palette.color(QPalette::ButtonText);
}

int CImageButton::SetIcons(const QPixmap& in, const QPixmap& out) {
  in_ = QPixmap();
  out_ = QPixmap();
  // Without an in face both faces stay cleared and 1 is returned; a null out face is allowed and
  // means the in face is always drawn.
  if (in.isNull()) {
    update();
    return 1;
  }
  in_ = in;
  out_ = out;
  update();
  return 0;
}

QPixmap CImageButton::Masked(const QImage& bitmap, QColor transparent) {
  QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
  // Alpha is ignored on both sides, so a pixel of the key's RGB becomes fully transparent whatever
  // its alpha was.
  const QRgb key = transparent.rgb() & 0xFFFFFF;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
  }
  return QPixmap::fromImage(image);
}

int CImageButton::SetBitmaps(const QImage& in, QColor inTransparent, const QImage& out,
                             QColor outTransparent) {
  in_ = QPixmap();
  out_ = QPixmap();
  if (in.isNull()) {
    update();
    return 1;
  }
  in_ = Masked(in, inTransparent);
  if (!out.isNull()) out_ = Masked(out, outTransparent);
  update();
  return 0;
}

int CImageButton::SetColor(int slot, QColor colour, bool repaint) {
  // Slot numbers run from 0 to 5; any other gives 3 and changes nothing.
  if (slot < 0 || slot > 5) return 3;
  colours_[static_cast<std::size_t>(slot)] = colour;
  if (repaint) update();
  return 0;
}

// The offset is first brought down to the largest one that keeps all three
// channels within 0 to 255; that one value is added to each.
int CImageButton::OffsetColor(int slot, int offset, bool repaint) {
  if (slot < 0 || slot > 5) return 3;
  if (offset < -255 || offset > 255) return 5;
  QColor& colour = colours_[static_cast<std::size_t>(slot)];
  const int r = colour.red(), g = colour.green(), b = colour.blue();
  // For (200, 100, 50), offset +80 is cut to 55, giving (255, 155, 105); offset -80 is cut to -50,
  // giving (150, 50, 0).
  if (offset > 0) offset = std::min(offset, 255 - std::max({r, g, b}));
  if (offset < 0) offset = std::max(offset, -std::min({r, g, b}));
  colour.setRgb(r + offset, g + offset, b + offset);
  if (repaint) update();
  return 0;
}

int CImageButton::SetAlign(int align, bool repaint) {
  // Only 0 to 3 are accepted; 4 means out of range.
  if (align < 0 || align > 3) return 4;
  align_ = align;
  if (repaint) update();
  return 0;
}

int CImageButton::SetTooltipText(const QString& text, bool activate) {
  setToolTip(activate ? text : QString());
  return 0;
}

int CImageButton::DrawTransparent(bool repaint) {
  transparent_ = true;
  if (repaint) update();
  return 0;
}

void CImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool pressed = isDown();
  QRect area = rect();
  // The parent's picture shows through a transparent button.
  if (!transparent_) {
    // Hover or press picks the In colour, focus alone picks Focus, otherwise Out.
    painter.fillRect(area, pointerIn_ || pressed ? colours_[InBackground]
                           : hasFocus()          ? colours_[FocusBackground]
                                                 : colours_[OutBackground]);
  }
  const QPalette palette = QApplication::palette();
  // Only flat buttons get a bevel, raised while the pointer is over them and sunk while pressed.
  if (flat_ && drawBorder_ && (pressed || pointerIn_)) {
    const QColor topLeft = pressed ? palette.color(QPalette::Dark) : palette.color(QPalette::Light);
    const QColor bottomRight =
        pressed ? palette.color(QPalette::Light) : palette.color(QPalette::Dark);
    painter.setPen(topLeft);
    painter.drawLine(area.topLeft(), area.topRight());
    painter.drawLine(area.topLeft(), area.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.topRight(), area.bottomRight());
  }

  // The out face shows only when the button is at rest and an out face exists.
  const QPixmap& face = (pressed || pointerIn_ || out_.isNull()) ? in_ : out_;
  if (face.isNull()) return;
  QPoint at;
  switch (align_) {
    case RightOfCaption:
      // Centred across the top: a 24-pixel face on a 40-pixel button starts at x 8.
      at = QPoint((width() - face.width()) / 2, 0);
      break;
    case Overlap:
      at = QPoint(0, 0);
      break;
    default:
      // Any other alignment value centres the face both ways.
      at = QPoint((width() - face.width()) / 2, (height() - face.height()) / 2);
      break;
  }
  if (pressed) at += pressedOffset_;
  // A disabled button shows its face at 35% opacity.
  if (!isEnabled()) painter.setOpacity(0.35);
  painter.drawPixmap(at, face);
  PaintFocusMark(painter, *this);
}

void CImageButton::enterEvent(QEnterEvent*) {
  // Only flat buttons track the pointer, and entering with the left button held, as in a drag,
  // does not count.
  if (!flat_ || (QApplication::mouseButtons() & Qt::LeftButton)) return;
  if (!pointerIn_) {
    pointerIn_ = true;
    update();
  }
}

void CImageButton::EndPointerOver() {
  if (flat_ && pointerIn_) {
    pointerIn_ = false;
    update();
  }
}

void CImageButton::leaveEvent(QEvent*) { EndPointerOver(); }

void CImageButton::focusOutEvent(QFocusEvent* event) {
  EndPointerOver();
  QAbstractButton::focusOutEvent(event);
}

// A double click counts as a second click.
void CImageButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // Replays the second press of a double click as an ordinary press, so the following release
  // completes a second click.
  QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->globalPosition(),
                    event->button(), event->buttons(), event->modifiers());
  mousePressEvent(&press);
}

// When the desktop's colours change the six slots return to them, and what
// SetColor and OffsetColor made of them is lost.
bool CImageButton::event(QEvent* event) {
  if (event->type() == QEvent::ApplicationPaletteChange) {
    ResetColours();
    update();
  }
  return QAbstractButton::event(event);
}

void CImageButton::changeEvent(QEvent* event) {
  // A button that is disabled, or whose window loses activation, stops showing the pointer-over
  // state.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) EndPointerOver();
  if (event->type() == QEvent::ActivationChange && !window()->isActiveWindow()) EndPointerOver();
  QAbstractButton::changeEvent(event);
}
