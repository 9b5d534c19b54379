/*
 * Draws the program's pictures in code with QPainter: drive, tree and menu icons, the splash,
 * window backgrounds, the program icon, round buttons, stock pictures and toolbar faces. Small
 * painters in the anonymous namespaces each draw one shape scaled to a rectangle, centre or fixed
 * grid, and the public functions combine them on a fresh pixmap or image per call. Icons start
 * from a transparent canvas, while backgrounds and pictures fill every pixel themselves. Toolbar
 * faces are drawn with antialiasing on transparency and then flattened onto a key colour by OnKey.
 */
#include "res/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <cmath>

namespace artwork {

namespace {

// Colours shared by several pictures, so the blues of backgrounds, cards and icons match.
const QColor kBlue(27, 116, 205);
const QColor kDeepBlue(14, 62, 122);
const QColor kSky(225, 238, 250);
const QColor kGreen(0, 128, 0);

// The transparent fill matters because a new QPixmap's contents are undefined; pictures that paint
// every pixel skip this helper.
QPixmap Canvas(int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

void Antialias(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
}

// A memory card: a rectangle with one corner cut, and its contacts.
void PaintCard(QPainter& p, const QRectF& r, const QColor& body) {
  QPainterPath card;
  // The cut is 28% of the width: an 18-wide card gets a 5.04 cut, so the top edge starts 5.04 in
  // and the left edge begins 5.04 down.
  const qreal cut = r.width() * 0.28;
  card.moveTo(r.left() + cut, r.top());
  card.lineTo(r.right(), r.top());
  card.lineTo(r.right(), r.bottom());
  card.lineTo(r.left(), r.bottom());
  card.lineTo(r.left(), r.top() + cut);
  card.closeSubpath();
  p.setPen(QPen(body.darker(160), 1.2));
  p.setBrush(body);
  p.drawPath(card);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(240, 200, 90));
  const qreal w = r.width() / 7;
  for (int i = 0; i < 4; ++i) {
    // Four contacts, each 0.8 of a seventh of the width and spaced 1.3 sevenths apart; for the
    // 18-wide card at x 7.5 they start near x 12.0 and the last ends near 24.1, inside the right
    // edge at 25.5.
    p.drawRect(QRectF(r.left() + cut * 0.9 + i * w * 1.3, r.top() + 2, w * 0.8, r.height() * 0.22));
  }
}

// The product's name in white, its second word larger, and a line about it.
void PaintProductTitle(QPainter& p, QPointF at, qreal width, int points, const QString& line) {
  // Row heights follow the point size: at 14 points the name row is 28 high, the title row 28.4,
  // and the tagline sits 4 below, 60.4 under at.
  const qreal nameHeight = points * 2, titleHeight = points * 1.6 + 6;
  p.setPen(Qt::white);
  p.setFont(QFont("DejaVu Sans", points, QFont::Bold));
  p.drawText(QRectF(at.x(), at.y(), width, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
             "Zephrin Castolen");
  // The second word is drawn 6 points larger than the first, in the same bold family.
  p.setFont(QFont("DejaVu Sans", points + 6, QFont::Bold));
  p.drawText(QRectF(at.x(), at.y() + nameHeight, width, titleHeight),
             Qt::AlignLeft | Qt::AlignVCenter, "Brindlewick");
  p.setPen(QColor(220, 234, 250));
  p.setFont(QFont("DejaVu Sans", 8));
  p.drawText(QRectF(at.x(), at.y() + nameHeight + titleHeight + 4, width, 18),
             Qt::AlignLeft | Qt::AlignVCenter, line);
}

// The face of the windows: light blue-white growing bluer downwards, under a
// band in the product's blues along the top.
QPixmap WindowFace(int width, int height, int band) {
  // Not cleared first: the vertical gradient fills the whole pixmap, and the band is painted over
  // its top rows.
  QPixmap pixmap(width, height);
  QPainter p(&pixmap);
  QLinearGradient face(0, 0, 0, height);
  face.setColorAt(0, QColor(246, 250, 254));
  face.setColorAt(1, kSky);
  p.fillRect(pixmap.rect(), face);
  QLinearGradient blues(0, 0, width, 0);
  blues.setColorAt(0, kDeepBlue);
  blues.setColorAt(1, kBlue);
  // The band runs from deep blue at the left edge to the lighter blue at the right edge.
  p.fillRect(QRect(0, 0, width, band), blues);
  return pixmap;
}

}  // namespace

QPixmap DriveIcon(DriveKind kind) {
  // Icons are drawn on a 32 by 32 grid; most coordinates end in .5 so 1-pixel lines fall on pixel
  // centres and stay sharp.
  QPixmap pixmap = Canvas(32, 32);
  QPainter p(&pixmap);
  Antialias(p);
  switch (kind) {
    case DriveKind::Fixed: {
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
      PaintCard(p, QRectF(7.5, 3.5, 18, 25), kBlue);
      break;
    case DriveKind::Floppy: {
      p.setPen(QPen(QColor(30, 30, 40), 1.2));
      p.setBrush(QColor(55, 60, 72));
      p.drawRoundedRect(QRectF(3.5, 3.5, 25, 25), 2, 2);
      p.setBrush(QColor(190, 196, 204));
      p.drawRect(QRectF(9.5, 3.5, 13, 9));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(7.5, 17.5, 17, 11));
      break;
    }
  }
  // A kind outside the three cases leaves the canvas transparent.
  return pixmap;
}

QPixmap SplashPicture() {
  // No transparent fill is needed: the diagonal gradient covers all 359 by 182 pixels.
  QPixmap pixmap(359, 182);
  QPainter p(&pixmap);
  Antialias(p);
  QLinearGradient sky(0, 0, 359, 182);
  sky.setColorAt(0, kDeepBlue);
  sky.setColorAt(1, kBlue);
  p.fillRect(pixmap.rect(), sky);
  // Two cards, a photo frame rising out of them.
  PaintCard(p, QRectF(28, 62, 56, 78), QColor(245, 248, 252));
  p.setPen(QPen(QColor(255, 255, 255, 200), 2));
  p.setBrush(QColor(255, 255, 255, 40));
  p.drawRoundedRect(QRectF(58, 34, 58, 44), 4, 4);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 214, 102));
  p.drawEllipse(QPointF(101, 47), 6, 6);
  p.setBrush(QColor(255, 255, 255, 170));
  QPainterPath hill;
  hill.moveTo(60, 76);
  hill.lineTo(80, 56);
  hill.lineTo(94, 68);
  hill.lineTo(102, 62);
  hill.lineTo(114, 76);
  hill.closeSubpath();
  p.drawPath(hill);

  PaintProductTitle(p, QPointF(135, 48), 215, 14, "Finds lost photos, music and video");
  // The version line reuses the pale pen and 8-point font that PaintProductTitle leaves set, so it
  // must follow that call.
  p.drawText(QRectF(135, 150, 215, 18), Qt::AlignLeft | Qt::AlignVCenter, "Version 4.02");
  return pixmap;
}

QPixmap Background() {
  QPixmap pixmap = WindowFace(792, 508, 92);
  QPainter p(&pixmap);
  // A 2-pixel white highlight directly under the 92-pixel band, and a faint blue rule lower down
  // at y 420.
  p.fillRect(QRect(0, 92, 792, 2), QColor(255, 255, 255, 160));
  p.fillRect(QRect(0, 420, 792, 1), QColor(27, 116, 205, 70));
  return pixmap;
}

QIcon ProgramIcon() {
  // The icon is built at 64 by 64; AboutBackground draws it back at that same size.
  QPixmap pixmap = Canvas(64, 64);
  QPainter p(&pixmap);
  Antialias(p);
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  PaintCard(p, QRectF(18, 10, 28, 40), QColor(245, 248, 252));
  p.setPen(QPen(QColor(255, 214, 102), 4, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // A gold ring and a round-capped handle drawn over the card's lower right.
  p.drawEllipse(QPointF(40, 42), 9, 9);
  p.drawLine(QPointF(47, 49), QPointF(54, 56));
  return QIcon(pixmap);
}

QPixmap ButtonFace(Face face, bool in) {
  QPixmap pixmap = Canvas(50, 50);
  QPainter p(&pixmap);
  Antialias(p);
  // The shapes below are written on a 32-unit grid; moving in 5 and scaling by 40/32 makes them
  // fill the middle 40 pixels of the 50-pixel face, leaving a 5-pixel margin.
  p.translate(5, 5);
  p.scale(40.0 / 32, 40.0 / 32);
  const QColor base = face == Face::Stop ? QColor(200, 48, 40) : kGreen;
  QRadialGradient shade(QPointF(12, 10), 22);
  // When in is set both gradient stops are lighter, so the face brightens as a whole.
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
    // d mirrors the arrow about x 16: for Next, x is 9, the shaft ends at 16 and the tip reaches
    // 24; otherwise x is 23 and the tip reaches 8. Any face that is neither Stop nor Next gets the
    // left-pointing arrow.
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

}  // namespace artwork

namespace artwork {

namespace {

// A page with a folded corner, the frame of most tree icons and stock pictures.
void PaintPage(QPainter& p, const QRectF& r) {
  // The fold takes 30% of the width from the top right corner; the outline pen scales too,
  // width/16, so an 11-wide tree page gets about 0.69 and a 56-wide stock page 3.5.
  const qreal fold = r.width() * 0.3;
  QPainterPath page;
  page.moveTo(r.left(), r.top());
  page.lineTo(r.right() - fold, r.top());
  page.lineTo(r.right(), r.top() + fold);
  page.lineTo(r.right(), r.bottom());
  page.lineTo(r.left(), r.bottom());
  page.closeSubpath();
  p.setPen(QPen(QColor(110, 120, 135), r.width() / 16));
  p.setBrush(Qt::white);
  p.drawPath(page);
}

void PaintLandscape(QPainter& p, const QRectF& r) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(150, 200, 245));
  p.drawRect(r);
  p.setBrush(QColor(255, 206, 84));
  // The sun sits a quarter of the width in from the right and 30% down, with a radius of 12% of
  // the width, so it stays round in a non-square rect.
  p.drawEllipse(QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.3), r.width() * 0.12,
                r.width() * 0.12);
  p.setBrush(QColor(70, 150, 80));
  QPainterPath hills;
  hills.moveTo(r.left(), r.bottom());
  hills.lineTo(r.left(), r.top() + r.height() * 0.7);
  hills.lineTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.4);
  hills.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.65);
  hills.lineTo(r.left() + r.width() * 0.75, r.top() + r.height() * 0.55);
  hills.lineTo(r.right(), r.top() + r.height() * 0.75);
  hills.lineTo(r.right(), r.bottom());
  hills.closeSubpath();
  p.drawPath(hills);
}

void PaintNote(QPainter& p, const QPointF& at, qreal size, const QColor& colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // The note head is centred on at.x, so it reaches 0.28 size to the left of at; the stem starts
  // 0.2 size right of at and runs from at.y down to the head's centre.
  p.drawEllipse(QPointF(at.x(), at.y() + size * 0.8), size * 0.28, size * 0.22);
  p.drawRect(QRectF(at.x() + size * 0.2, at.y(), size * 0.09, size * 0.8));
  p.drawRect(QRectF(at.x() + size * 0.2, at.y(), size * 0.4, size * 0.12));
}

void PaintPlay(QPainter& p, const QPointF& centre, qreal radius, const QColor& colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(centre, radius, radius);
  p.setBrush(Qt::white);
  QPainterPath triangle;
  // The triangle spans 0.35 radius left of centre to 0.55 right, so its tip leans right and looks
  // centred inside the circle.
  triangle.moveTo(centre.x() - radius * 0.35, centre.y() - radius * 0.5);
  triangle.lineTo(centre.x() + radius * 0.55, centre.y());
  triangle.lineTo(centre.x() - radius * 0.35, centre.y() + radius * 0.5);
  triangle.closeSubpath();
  p.drawPath(triangle);
}

void PaintReel(QPainter& p, const QPointF& centre, qreal radius) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 66, 80));
  p.drawEllipse(centre, radius, radius);
  p.setBrush(Qt::white);
  for (int i = 0; i < 5; ++i) {
    // Five holes at 72-degree steps, each 0.55 of the radius from the centre and 0.2 of the radius
    // in size.
    const qreal angle = i * 2 * 3.14159265 / 5;
    p.drawEllipse(QPointF(centre.x() + std::cos(angle) * radius * 0.55,
                          centre.y() + std::sin(angle) * radius * 0.55),
                  radius * 0.2, radius * 0.2);
  }
}

void PaintFolder(QPainter& p, bool open) {
  // Unlike the other painters this one uses fixed coordinates for a 16-pixel icon and takes no
  // rectangle.
  p.setPen(QPen(QColor(170, 120, 20), 1));
  p.setBrush(QColor(250, 205, 90));
  p.drawRect(QRectF(1.5, 3.5, 6, 2));
  p.drawRect(QRectF(1.5, 4.5, 13, 9));
  if (open) {
    p.setBrush(QColor(255, 225, 130));
    QPainterPath flap;
    flap.moveTo(3.5, 7.5);
    flap.lineTo(15.5, 7.5);
    flap.lineTo(13.5, 13.5);
    flap.lineTo(1.5, 13.5);
    flap.closeSubpath();
    p.drawPath(flap);
  }
}

}  // namespace

QImage StockPicture(Stock kind) {
  // An opaque 100 by 100 image filled with pale blue, so the stock pictures have no transparency.
  QImage image(100, 100, QImage::Format_RGB32);
  image.fill(QColor(238, 244, 251));
  QPainter p(&image);
  Antialias(p);
  switch (kind) {
    case Stock::Music:
      PaintPage(p, QRectF(22, 10, 56, 78));
      PaintNote(p, QPointF(38, 30), 36, kBlue);
      break;
    case Stock::Camera: {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(60, 66, 80));
      p.drawRoundedRect(QRectF(14, 30, 72, 48), 8, 8);
      p.drawRoundedRect(QRectF(34, 22, 28, 12), 3, 3);
      p.setBrush(QColor(200, 210, 225));
      p.drawEllipse(QPointF(50, 54), 17, 17);
      p.setBrush(kBlue);
      p.drawEllipse(QPointF(50, 54), 11, 11);
      p.setBrush(QColor(255, 206, 84));
      p.drawEllipse(QPointF(76, 38), 3.5, 3.5);
      break;
    }
    case Stock::Media:
      PaintPage(p, QRectF(22, 10, 56, 78));
      PaintPlay(p, QPointF(50, 52), 18, kGreen);
      break;
    case Stock::Movie:
      PaintReel(p, QPointF(36, 40), 20);
      PaintReel(p, QPointF(66, 40), 16);
      // The reels left the pen off, so the camera body is drawn without an outline.
      p.setBrush(QColor(60, 66, 80));
      p.drawRoundedRect(QRectF(18, 58, 64, 26), 4, 4);
      p.setBrush(QColor(200, 48, 40));
      p.drawEllipse(QPointF(72, 71), 4, 4);
      break;
  }
  return image;
}

QPixmap TreeIcon(int index) {
  QPixmap pixmap = Canvas(16, 16);
  QPainter p(&pixmap);
  Antialias(p);
  const QRectF page(2.5, 0.5, 11, 15);
  // Indexes 0 to 7 pick a drawing; any other value, negative ones included, gives the closed
  // folder.
  switch (index) {
    case 0:  // a landscape photograph
      p.setPen(QPen(QColor(110, 120, 135), 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(0.5, 2.5, 15, 11));
      PaintLandscape(p, QRectF(2, 4, 12, 8));
      break;
    case 1: {  // a cup of pencils and brushes
      const QColor colours[] = {QColor(220, 60, 50), QColor(250, 190, 40), kBlue};
      for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(colours[i], 1.6, Qt::SolidLine, Qt::RoundCap));
        // Three strokes fan out from the cup: their lower ends are 3 apart and their upper ends 4
        // apart.
        p.drawLine(QPointF(5 + i * 3, 9), QPointF(3.5 + i * 4, 1.5));
      }
      p.setPen(QPen(QColor(90, 96, 106), 1));
      p.setBrush(QColor(170, 178, 190));
      p.drawRect(QRectF(3.5, 8.5, 9, 7));
      break;
    }
    case 2:  // a page with a square, a circle and a triangle
      PaintPage(p, page);
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue);
      p.drawRect(QRectF(4.5, 3.5, 4, 4));
      p.setBrush(QColor(220, 60, 50));
      p.drawEllipse(QPointF(10, 9), 2, 2);
      p.setBrush(kGreen);
      {
        QPainterPath triangle;
        triangle.moveTo(4.5, 14);
        triangle.lineTo(7, 10);
        triangle.lineTo(9.5, 14);
        triangle.closeSubpath();
        p.drawPath(triangle);
      }
      break;
    case 3:  // a page with a picture and a brush
      PaintPage(p, page);
      PaintLandscape(p, QRectF(4, 4, 7, 6));
      p.setPen(QPen(QColor(150, 90, 40), 1.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(6, 14), QPointF(11, 11));
      break;
    case 4:  // a page with a media player's play button
      PaintPage(p, page);
      PaintPlay(p, QPointF(8, 9), 4, kGreen);
      break;
    case 5:  // a page with a music note
      PaintPage(p, page);
      PaintNote(p, QPointF(5.5, 4), 8, kBlue);
      break;
    case 6:  // a page with a film reel
      PaintPage(p, page);
      PaintReel(p, QPointF(8, 9), 4);
      break;
    case 7:
      PaintFolder(p, true);
      break;
    default:
      PaintFolder(p, false);
      break;
  }
  return pixmap;
}

}  // namespace artwork

namespace artwork {

namespace {

// Turns an antialiased drawing on a transparent ground into a picture on the
// key colour: pixels at least half covered become solid, the rest the key, so
// that no fringe of the key colour is left around the shapes.
QImage OnKey(const QImage& drawing, const QColor& key) {
  // Reads both images as 32-bit pixels through scanLine, so drawing must be in a 32-bit format
  // such as the ARGB32_Premultiplied image ToolbarFace passes.
  QImage out(drawing.size(), QImage::Format_RGB32);
  for (int y = 0; y < drawing.height(); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(drawing.constScanLine(y));
    auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < drawing.width(); ++x) {
      const QColor c = QColor::fromRgba(from[x]);
      // The threshold is half coverage: a pixel with alpha 200 keeps its colour at full opacity,
      // one with alpha 100 becomes the key.
      to[x] = c.alpha() >= 128 ? qRgb(c.red(), c.green(), c.blue()) : key.rgb();
    }
  }
  return out;
}

void PaintArrowDown(QPainter& p, const QPointF& tip, qreal size, const QColor& colour) {
  QPainterPath arrow;
  arrow.moveTo(tip);
  // The tip is the lowest point: the head spans size to each side and size upwards, the shaft is
  // 0.8 size wide and another size tall. For tip (34,50) and size 8 the head spans x 26 to 42 from
  // y 42, the shaft x 30.8 to 37.2 from y 34.
  arrow.lineTo(tip.x() - size, tip.y() - size);
  arrow.lineTo(tip.x() - size * 0.4, tip.y() - size);
  arrow.lineTo(tip.x() - size * 0.4, tip.y() - size * 2);
  arrow.lineTo(tip.x() + size * 0.4, tip.y() - size * 2);
  arrow.lineTo(tip.x() + size * 0.4, tip.y() - size);
  arrow.lineTo(tip.x() + size, tip.y() - size);
  arrow.closeSubpath();
  p.setPen(QPen(colour.darker(140), 1));
  p.setBrush(colour);
  p.drawPath(arrow);
}

void PaintPhoto(QPainter& p, const QRectF& r) {
  p.setPen(QPen(QColor(90, 100, 115), 1.2));
  p.setBrush(Qt::white);
  p.drawRoundedRect(r, 2, 2);
  PaintLandscape(p, r.adjusted(3, 3, -3, -3));
}

void PaintGear(QPainter& p, const QPointF& c, qreal r, const QColor& colour) {
  QPainterPath gear;
  for (int i = 0; i < 8; ++i) {
    const qreal a = i * 3.14159265 / 4;
    gear.addRect(QRectF(-r * 0.18, -r * 1.15, r * 0.36, r * 0.5));
    QTransform turn;
    turn.rotateRadians(a);
    gear = turn.map(gear);
  }
  // The teeth reach from 0.65 to 1.15 of the radius and the body circle is 0.85, so they overlap;
  // winding fill plus simplified merges them into one outline before it is drawn.
  gear.addEllipse(QPointF(0, 0), r * 0.85, r * 0.85);
  gear.setFillRule(Qt::WindingFill);
  p.save();
  // The path is built around the origin and only moved to c at draw time; save and restore keep
  // that translation from leaking to the caller.
  p.translate(c);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPath(gear.simplified());
  p.setBrush(QColor(255, 255, 255));
  p.drawEllipse(QPointF(0, 0), r * 0.35, r * 0.35);
  p.restore();
}

void PaintCycle(QPainter& p, const QPointF& c, qreal r, const QColor& colour) {
  p.setPen(QPen(colour, r * 0.28, Qt::SolidLine, Qt::FlatCap));
  p.setBrush(Qt::NoBrush);
  const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
  // Qt arc angles are in sixteenths of a degree: the arcs cover 30 to 170 and 210 to 350 degrees,
  // leaving gaps on the left and right.
  p.drawArc(box, 30 * 16, 140 * 16);
  p.drawArc(box, 210 * 16, 140 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  for (const int side : {1, -1}) {
    QPainterPath head;
    // Each head sits at the end of an arc, 30 degrees above the right or below the left; side
    // flips both its place and which way its tip points.
    const QPointF at(c.x() + side * r * 0.87, c.y() - side * r * 0.5);
    head.moveTo(at.x() - side * r * 0.38, at.y() - side * r * 0.05);
    head.lineTo(at.x() + side * r * 0.38, at.y() - side * r * 0.05);
    head.lineTo(at.x(), at.y() + side * r * 0.42);
    head.closeSubpath();
    p.drawPath(head);
  }
}

}  // namespace

QImage ToolbarFace(Tool tool, bool in) {
  // Drawn on transparent premultiplied ARGB so antialiasing has partial coverage for OnKey to
  // judge.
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
  // The caption is picked by casting tool to int, which relies on Tool's values being 0 to 3 in
  // the order of this table.
  static const char* const kCaptions[] = {"Recover All", "Recover", "Setting", "Update"};
  p.setPen(ink);
  QFont caption("DejaVu Sans", 7, QFont::Bold);
  p.setFont(caption);
  p.drawText(QRectF(0, 52, 68, 16), Qt::AlignCenter, kCaptions[static_cast<int>(tool)]);
  // Painting must be ended before OnKey reads the image's pixels.
  p.end();
  // Pointer-over and normal faces are flattened onto different key colours.
  return OnKey(drawing, in ? kInKey : kOutKey);
}

QPixmap HomePageFace() {
  QPixmap pixmap = Canvas(132, 59);
  QPainter p(&pixmap);
  Antialias(p);
  p.setPen(QPen(QColor(255, 255, 255, 150), 1));
  p.setBrush(QColor(255, 255, 255, 30));
  // A faint translucent rounded box; the transparent canvas shows through it.
  p.drawRoundedRect(QRectF(0.5, 8.5, 131, 42), 8, 8);
  p.setPen(QPen(QColor(235, 242, 252), 2));
  p.setBrush(Qt::NoBrush);
  const QPointF globe(24, 29.5);
  // The globe is a 12-radius circle, a narrower 5 by 12 ellipse for a meridian, and an equator
  // line across its full width.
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

// Both dialogs use the window face with only a thin 6-pixel band at the top.
QPixmap SettingsBackground() { return WindowFace(375, 185, 6); }

QPixmap SavingBackground() { return WindowFace(530, 315, 6); }

QPixmap AboutBackground() {
  // The 150-pixel band holds the icon and the title: at 11 points the tagline row starts at y
  // 89.6, still inside the band.
  QPixmap pixmap = WindowFace(458, 432, 150);
  QPainter p(&pixmap);
  Antialias(p);
  p.drawPixmap(30, 40, ProgramIcon().pixmap(64, 64));
  PaintProductTitle(p, QPointF(112, 40), 330, 11,
                    "Finds lost photos, music and video on cards and disks");
  return pixmap;
}

QPixmap MenuPicture(int index) {
  QPixmap pixmap = Canvas(16, 16);
  QPainter p(&pixmap);
  Antialias(p);
  // Indexes 0 to 5 pick a drawing; any other value, negative ones included, gives the about
  // picture.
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
