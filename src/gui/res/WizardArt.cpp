/*
 * Draws the main window's pictures at fixed pixel sizes with QPainter: drive icons by kind, the
 * window background, the round wizard buttons, the toolbar faces, the home-page link and the small
 * menu pictures. Each function paints one fresh surface, most of them one from Canvas, with the
 * shared colours and shape helpers, and returns it; nothing is kept between calls. Only the
 * toolbar faces are drawn on a transparent image and then flattened by OnKey onto a key colour
 * that depends on the pointer-over state.
 */
#include <QPainterPath>

#include "res/Artwork.h"
#include "res/Shapes.h"

// The main window's pictures: its face, the drive icons, the wizard's and the
// toolbar's buttons, the home-page link and the menu pictures.
namespace artwork {

namespace {

// Turns an antialiased drawing on a transparent ground into a picture on the
// key colour: pixels at least half covered become solid, the rest the key, so
// that no fringe of the key colour is left around the shapes.
QImage OnKey(const QImage& drawing, const QColor& key) {
  // Format_RGB32 keeps no alpha, so every pixel written below is opaque.
  QImage out(drawing.size(), QImage::Format_RGB32);
  for (int y = 0; y < drawing.height(); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(drawing.constScanLine(y));
    auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < drawing.width(); ++x) {
      const QColor c = QColor::fromRgba(from[x]);
      // The cut is at half coverage: a pixel of alpha 128 or 200 keeps its colour, one of alpha
      // 100 becomes the key.
      to[x] = c.alpha() >= 128 ? qRgb(c.red(), c.green(), c.blue()) : key.rgb();
    }
  }
  return out;
}

}  // namespace

// A 32 by 32 icon per kind. The switch has no default, so a kind it does not list returns the
// canvas with nothing painted on it. The half-pixel origins put the thin outlines on pixel
// centres.
QPixmap DriveIcon(DriveKind kind) {
  QPixmap pixmap = Canvas(32, 32);
  QPainter p(&pixmap);
  Antialias(p);
  switch (kind) {
    case DriveKind::Fixed: {
      // The vertical shade runs from y 8 to 26, just beyond the body's 9.5 to 24.5, so the body
      // shows nearly its whole range.
      QLinearGradient shade(0, 8, 0, 26);
      shade.setColorAt(0, QColor(200, 206, 214));
      shade.setColorAt(1, QColor(130, 138, 150));
      p.setPen(QPen(QColor(80, 86, 96), 1.2));
      p.setBrush(shade);
      p.drawRoundedRect(QRectF(2.5, 9.5, 27, 15), 3, 3);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(60, 200, 90));
      p.drawEllipse(QPointF(24, 20), 1.8, 1.8);
      p.setBrush(QColor(90, 96, 106));
      p.drawRect(QRectF(6, 19, 12, 2));
      break;
    }
    case DriveKind::Removable:
      // The removable drive is the plain memory card shape in the product blue.
      PaintCard(p, QRectF(7.5, 3.5, 18, 25), kBlue);
      break;
    case DriveKind::Card: {
      // An SD card: dark, with its coloured label band and white writing lines.
      PaintCard(p, QRectF(7.5, 2.5, 18, 27), QColor(50, 56, 68));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(220, 60, 50));
      p.drawRect(QRectF(9, 12, 15, 12));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(11, 15, 11, 2));
      p.drawRect(QRectF(11, 19, 7, 2));
      break;
    }
    case DriveKind::UsbStick: {
      // A stick standing up: its metal plug with two holes, its body and its light.
      p.setPen(QPen(QColor(120, 126, 136), 1));
      p.setBrush(QColor(214, 218, 224));
      p.drawRect(QRectF(11.5, 1.5, 9, 9));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(90, 96, 106));
      p.drawRect(QRectF(13, 4, 2, 2));
      p.drawRect(QRectF(17, 4, 2, 2));
      // The horizontal gradient spans x 9 to 23 across the body, 9.5 to 22.5, lighter on the left
      // and darker on the right.
      QLinearGradient body(9, 0, 23, 0);
      body.setColorAt(0, kBlue.lighter(130));
      body.setColorAt(1, kBlue.darker(130));
      p.setPen(QPen(kDeepBlue, 1.2));
      p.setBrush(body);
      p.drawRoundedRect(QRectF(9.5, 10.5, 13, 20), 3, 3);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(60, 200, 90));
      p.drawEllipse(QPointF(16, 26), 1.6, 1.6);
      break;
    }
    case DriveKind::Image: {
      // A file holding a disk: a page with a platter on it.
      PaintPage(p, QRectF(5.5, 2.5, 21, 27));
      p.setPen(QPen(kDeepBlue, 1));
      p.setBrush(QColor(150, 190, 235));
      p.drawEllipse(QPointF(16, 19), 7.5, 7.5);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(16, 19), 2, 2);
      break;
    }
    case DriveKind::Floppy: {
      p.setPen(QPen(QColor(30, 30, 40), 1.2));
      p.setBrush(QColor(55, 60, 72));
      // The floppy is a dark square with a grey shutter at the top and a white label at the
      // bottom.
      p.drawRoundedRect(QRectF(3.5, 3.5, 25, 25), 2, 2);
      p.setBrush(QColor(190, 196, 204));
      p.drawRect(QRectF(9.5, 3.5, 13, 9));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(7.5, 17.5, 17, 11));
      break;
    }
  }
  return pixmap;
}

QPixmap Background() {
  // The 92-pixel band sets where the lines below go: a translucent white 2-pixel line just under
  // the band, at rows 92 and 93, and a faint rule in kBlue's values at row 420.
  QPixmap pixmap = WindowFace(792, 508, 92);
  QPainter p(&pixmap);
  p.fillRect(QRect(0, 92, 792, 2), QColor(255, 255, 255, 160));
  p.fillRect(QRect(0, 420, 792, 1), QColor(27, 116, 205, 70));
  return pixmap;
}

// A 50 by 50 button drawn on a 32-unit grid: scaling by 40/32 makes the grid 40 pixels wide, and
// the 5-pixel shift centres it, since 5 + 40 + 5 = 50. Stop is red and every other face green.
QPixmap ButtonFace(Face face, bool in) {
  QPixmap pixmap = Canvas(50, 50);
  QPainter p(&pixmap);
  Antialias(p);
  p.translate(5, 5);
  p.scale(40.0 / 32, 40.0 / 32);
  const QColor base = face == Face::Stop ? QColor(200, 48, 40) : kGreen;
  QRadialGradient shade(QPointF(12, 10), 22);
  // The in state is brighter: 150% at the centre falling to the base colour, against 125% falling
  // to 115% darker.
  shade.setColorAt(0, in ? base.lighter(150) : base.lighter(125));
  shade.setColorAt(1, in ? base : base.darker(115));
  p.setPen(QPen(base.darker(150), 1));
  p.setBrush(shade);
  p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  if (face == Face::Stop) {
    p.drawRoundedRect(QRectF(10, 10, 12, 12), 2, 2);
  } else {
    QPainterPath arrow;
    const bool right = face == Face::Next;
    // For Next, d is 1 and x is 9: the shaft runs from 9 to 16 between y 13 and 19, and the head's
    // tip is at (24, 16). Any other face gives d = -1 and x = 23, which mirrors the arrow around x
    // 16.
    const qreal d = right ? 1 : -1, x = 16 - d * 7;
    arrow.moveTo(x, 13);
    arrow.lineTo(x + d * 7, 13);
    arrow.lineTo(x + d * 7, 8);
    arrow.lineTo(x + d * 15, 16);
    arrow.lineTo(x + d * 7, 24);
    arrow.lineTo(x + d * 7, 19);
    arrow.lineTo(x, 19);
    arrow.closeSubpath();
    p.drawPath(arrow);
  }
  return pixmap;
}

QImage ToolbarFace(Tool tool, bool in) {
  // A premultiplied transparent image rather than Canvas, so that OnKey can read each pixel's
  // coverage.
  QImage drawing(68, 70, QImage::Format_ARGB32_Premultiplied);
  drawing.fill(Qt::transparent);
  QPainter p(&drawing);
  Antialias(p);
  // The pointer-over face sits on a soft light tile.
  if (in) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(2, 2, 64, 66), 9, 9);
  }
  // The caption is deep blue on the light tile and near-white without it.
  const QColor ink = in ? kDeepBlue : QColor(250, 252, 255);
  switch (tool) {
    case Tool::RecoverAll:
      PaintPhoto(p, QRectF(12, 8, 26, 20));
      PaintPhoto(p, QRectF(20, 13, 26, 20));
      PaintPhoto(p, QRectF(28, 18, 26, 20));
      PaintArrowDown(p, QPointF(34, 50), 8, QColor(60, 190, 90));
      break;
    case Tool::RecoverSelected:
      PaintPhoto(p, QRectF(18, 10, 32, 24));
      PaintArrowDown(p, QPointF(34, 50), 8, QColor(60, 190, 90));
      break;
    case Tool::Setting:
      PaintGear(p, QPointF(34, 28), 15, in ? kBlue : QColor(225, 235, 248));
      break;
    case Tool::LiveUpdate:
      PaintCycle(p, QPointF(34, 28), 15, in ? QColor(60, 170, 90) : QColor(225, 235, 248));
      break;
  }
  // Captions are picked by the tool's integer value, so their order must follow the values of
  // Tool.
  static const char* const kCaptions[] = {"Recover All", "Recover", "Setting", "Update"};
  p.setPen(ink);
  QFont caption("DejaVu Sans", 7, QFont::Bold);
  p.setFont(caption);
  p.drawText(QRectF(0, 52, 68, 16), Qt::AlignCenter, kCaptions[static_cast<int>(tool)]);
  // The painter is ended before OnKey reads the pixels, so all of the drawing is in them.
  p.end();
  return OnKey(drawing, in ? kInKey : kOutKey);
}

// A translucent rounded tile holding a globe and two lines of text: the globe is a circle of
// radius 12 around (24, 29.5), a narrower ellipse of the same height, and the horizontal line from
// x 12 to 36 through its centre.
QPixmap HomePageFace() {
  QPixmap pixmap = Canvas(132, 59);
  QPainter p(&pixmap);
  Antialias(p);
  p.setPen(QPen(QColor(255, 255, 255, 150), 1));
  p.setBrush(QColor(255, 255, 255, 30));
  p.drawRoundedRect(QRectF(0.5, 8.5, 131, 42), 8, 8);
  p.setPen(QPen(QColor(235, 242, 252), 2));
  p.setBrush(Qt::NoBrush);
  const QPointF globe(24, 29.5);
  p.drawEllipse(globe, 12, 12);
  p.drawEllipse(globe, 5, 12);
  p.drawLine(QPointF(12, 29.5), QPointF(36, 29.5));
  p.setPen(QColor(245, 248, 252));
  p.setFont(QFont("DejaVu Sans", 8, QFont::Bold));
  p.drawText(QRectF(42, 14, 86, 16), Qt::AlignLeft | Qt::AlignVCenter, "Home page");
  p.setFont(QFont("DejaVu Sans", 7));
  p.drawText(QRectF(42, 30, 86, 14), Qt::AlignLeft | Qt::AlignVCenter, "news and help");
  return pixmap;
}

// A 16 by 16 picture chosen by index 0 to 5; any other index, negative ones included, draws the
// about picture.
QPixmap MenuPicture(int index) {
  QPixmap pixmap = Canvas(16, 16);
  QPainter p(&pixmap);
  Antialias(p);
  switch (index) {
    case 0:  // recover all
      p.setPen(QPen(QColor(90, 100, 115), 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(1.5, 1.5, 9, 7));
      p.drawRect(QRectF(4.5, 3.5, 9, 7));
      PaintArrowDown(p, QPointF(9, 15.5), 3.5, QColor(60, 170, 90));
      break;
    case 1:  // recover selected
      p.setPen(QPen(QColor(90, 100, 115), 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(3.5, 1.5, 10, 8));
      PaintArrowDown(p, QPointF(8.5, 15.5), 3.5, QColor(60, 170, 90));
      break;
    case 2:  // exit
      p.setPen(QPen(QColor(200, 48, 40), 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(4, 4), QPointF(12, 12));
      p.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
    case 3:  // setting
      PaintGear(p, QPointF(8, 8), 5.5, kBlue);
      break;
    case 4:  // live update
      PaintCycle(p, QPointF(8, 8), 5.5, QColor(60, 170, 90));
      break;
    case 5:  // help
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue);
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setPen(Qt::white);
      p.setFont(QFont("DejaVu Sans", 8, QFont::Bold));
      p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, "?");
      break;
    default:  // about
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue);
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(7, 7, 2, 5));
      p.drawEllipse(QPointF(8, 4.5), 1.2, 1.2);
      break;
  }
  return pixmap;
}

}  // namespace artwork
