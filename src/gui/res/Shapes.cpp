/*
 * Holds the drawing helpers the artwork files share: a transparent canvas, antialiasing hints, a
 * banded window face, and shapes painted into a rectangle or around a centre. Most shapes are
 * scaled from their size, so one helper serves a 16-pixel icon and a 100-pixel picture. The shape
 * helpers set the painter's pen and brush themselves and leave them changed, so a caller sets its
 * own again before drawing more. Only PaintGear saves and restores the painter's state.
 */
#include "res/Shapes.h"

#include <QPainterPath>

namespace artwork {

QPixmap Canvas(int width, int height) {
  QPixmap pixmap(width, height);
  // A new QPixmap's contents are undefined, so it is filled transparent.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

void Antialias(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
}

void PaintCard(QPainter& p, const QRectF& r, const QColor& body) {
  QPainterPath card;
  // The top-left corner is clipped by 28% of the width; a 56-wide card loses a 15.68 corner.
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
  // Four contacts start just right of the clip. On a 56-wide card, each is 6.4 wide and they are
  // 10.4 apart.
  for (int i = 0; i < 4; ++i) {
    p.drawRect(QRectF(r.left() + cut * 0.9 + i * w * 1.3, r.top() + 2, w * 0.8, r.height() * 0.22));
  }
}

void PaintProductTitle(QPainter& p, QPointF at, qreal width, int points, const QString& line) {
  // Three lines are stacked: the maker's name, the title at points + 6, and the tagline 4 lower.
  // With points 14, the title starts 28 down and the tagline 60.4 down.
  const qreal nameHeight = points * 2, titleHeight = points * 1.6 + 6;
  p.setPen(Qt::white);
  p.setFont(QFont("DejaVu Sans", points, QFont::Bold));
  p.drawText(QRectF(at.x(), at.y(), width, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
             "Zephrin Castolen");
  p.setFont(QFont("DejaVu Sans", points + 6, QFont::Bold));
  p.drawText(QRectF(at.x(), at.y() + nameHeight, width, titleHeight),
             Qt::AlignLeft | Qt::AlignVCenter, "Brindlewick");
  p.setPen(QColor(220, 234, 250));
  // The painter is left with a light blue pen and an 8-point font, which SplashPicture's version
  // line reuses.
  p.setFont(QFont("DejaVu Sans", 8));
  p.drawText(QRectF(at.x(), at.y() + nameHeight + titleHeight + 4, width, 18),
             Qt::AlignLeft | Qt::AlignVCenter, line);
}

// A vertical gradient fills the face; band is the height of the horizontal blue strip painted over
// its top.
QPixmap WindowFace(int width, int height, int band) {
  QPixmap pixmap(width, height);
  QPainter p(&pixmap);
  QLinearGradient face(0, 0, 0, height);
  face.setColorAt(0, QColor(246, 250, 254));
  face.setColorAt(1, kSky);
  p.fillRect(pixmap.rect(), face);
  QLinearGradient blues(0, 0, width, 0);
  blues.setColorAt(0, kDeepBlue);
  blues.setColorAt(1, kBlue);
  p.fillRect(QRect(0, 0, width, band), blues);
  return pixmap;
}

void PaintPage(QPainter& p, const QRectF& r) {
  // The fold takes 30% of the width from the top-right corner, and the outline is a sixteenth of
  // the width, so both scale with the page.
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
  // The sun sits three quarters across and 30% down, with a radius of 12% of the width.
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
  // The head is an ellipse centred 0.8 of size below at; the stem and flag are rectangles hanging
  // from at. With size 8, the stem is 0.72 wide and 6.4 tall.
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
  // The triangle spans from -0.35 to +0.55 of the radius across and half the radius up and down.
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
    // Five holes, 72 degrees apart, on a ring at 0.55 of the radius.
    const qreal angle = i * 2 * 3.14159265 / 5;
    p.drawEllipse(QPointF(centre.x() + std::cos(angle) * radius * 0.55,
                          centre.y() + std::sin(angle) * radius * 0.55),
                  radius * 0.2, radius * 0.2);
  }
}

void PaintArrowDown(QPainter& p, const QPointF& tip, qreal size, const QColor& colour) {
  QPainterPath arrow;
  // tip is the lowest point. The head is size tall and 2 x size wide, and the shaft is 0.8 x size
  // wide, reaching up to 2 x size above the tip.
  arrow.moveTo(tip);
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
    // Teeth are added above the origin and the whole path is turned after each addition; the gear
    // is built around the origin and moved to c only by the painter's translation.
    gear.addRect(QRectF(-r * 0.18, -r * 1.15, r * 0.36, r * 0.5));
    QTransform turn;
    turn.rotateRadians(a);
    gear = turn.map(gear);
  }
  gear.addEllipse(QPointF(0, 0), r * 0.85, r * 0.85);
  // Winding fill followed by simplified() merges the teeth and the body into one outline.
  gear.setFillRule(Qt::WindingFill);
  // save and restore keep the translation, pen and brush from carrying over to the caller's
  // painter.
  p.save();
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
  // Two 140-degree arcs on opposite sides leave gaps from 170 to 210 and from 350 to 30 degrees.
  p.drawArc(box, 30 * 16, 140 * 16);
  p.drawArc(box, 210 * 16, 140 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  for (const int side : {1, -1}) {
    QPainterPath head;
    // Each head sits at an arc's start, at 30 and at 210 degrees, since 0.87 and 0.5 are the
    // cosine and sine of 30 degrees.
    const QPointF at(c.x() + side * r * 0.87, c.y() - side * r * 0.5);
    head.moveTo(at.x() - side * r * 0.38, at.y() - side * r * 0.05);
    head.lineTo(at.x() + side * r * 0.38, at.y() - side * r * 0.05);
    head.lineTo(at.x(), at.y() + side * r * 0.42);
    head.closeSubpath();
    p.drawPath(head);
  }
}

}  // namespace artwork
