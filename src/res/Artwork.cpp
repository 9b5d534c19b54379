#include "res/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace artwork {

namespace {

const QColor kBlue(27, 116, 205);
const QColor kDeepBlue(14, 62, 122);
const QColor kSky(225, 238, 250);
const QColor kGreen(0, 128, 0);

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
    p.drawRect(QRectF(r.left() + cut * 0.9 + i * w * 1.3, r.top() + 2, w * 0.8, r.height() * 0.22));
  }
}

}  // namespace

QPixmap DriveIcon(DriveKind kind) {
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
  return pixmap;
}

QPixmap SplashPicture() {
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

  p.setPen(Qt::white);
  QFont title("DejaVu Sans", 14, QFont::Bold);
  p.setFont(title);
  p.drawText(QRectF(135, 48, 215, 30), Qt::AlignLeft | Qt::AlignVCenter, "Zephrin Castolen");
  p.setFont(QFont("DejaVu Sans", 20, QFont::Bold));
  p.drawText(QRectF(135, 76, 215, 34), Qt::AlignLeft | Qt::AlignVCenter, "Brindlewick");
  p.setPen(QColor(220, 234, 250));
  p.setFont(QFont("DejaVu Sans", 8));
  p.drawText(QRectF(135, 114, 215, 18), Qt::AlignLeft | Qt::AlignVCenter,
             "Finds lost photos, music and video");
  p.drawText(QRectF(135, 150, 215, 18), Qt::AlignLeft | Qt::AlignVCenter, "Version 4.02");
  return pixmap;
}

QPixmap Background() {
  QPixmap pixmap(792, 508);
  QPainter p(&pixmap);
  Antialias(p);
  QLinearGradient face(0, 0, 0, 508);
  face.setColorAt(0, QColor(246, 250, 254));
  face.setColorAt(1, kSky);
  p.fillRect(pixmap.rect(), face);
  QLinearGradient band(0, 0, 792, 0);
  band.setColorAt(0, kDeepBlue);
  band.setColorAt(1, kBlue);
  p.fillRect(QRect(0, 0, 792, 92), band);
  p.fillRect(QRect(0, 92, 792, 2), QColor(255, 255, 255, 160));
  p.fillRect(QRect(0, 420, 792, 1), QColor(27, 116, 205, 70));
  return pixmap;
}

QIcon ProgramIcon() {
  QPixmap pixmap = Canvas(64, 64);
  QPainter p(&pixmap);
  Antialias(p);
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  PaintCard(p, QRectF(18, 10, 28, 40), QColor(245, 248, 252));
  p.setPen(QPen(QColor(255, 214, 102), 4, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(40, 42), 9, 9);
  p.drawLine(QPointF(47, 49), QPointF(54, 56));
  return QIcon(pixmap);
}

QPixmap ButtonFace(Face face, bool in) {
  QPixmap pixmap = Canvas(32, 32);
  QPainter p(&pixmap);
  Antialias(p);
  const QColor base = face == Face::Stop ? QColor(200, 48, 40) : kGreen;
  QRadialGradient shade(QPointF(12, 10), 22);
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
