/*
 * Paints the splash picture, the program icon, and the settings, saving and about backgrounds in
 * code, using the helpers shared from Shapes. The about background draws ProgramIcon onto itself,
 * so it always shows the current icon.
 */
#include "res/Artwork.h"

#include <QPainterPath>

#include "res/Shapes.h"

// The faces of the splash, the about box, the settings and the File Saving
// window, and the program's icon.
namespace artwork {

QPixmap SplashPicture() {
  // The pixmap is not cleared first, because the gradient fill covers every pixel and leaves the
  // splash opaque.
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
  // A frame over the card's top right, with a sun and a hill drawn inside it.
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
  p.drawText(QRectF(135, 150, 215, 18), Qt::AlignLeft | Qt::AlignVCenter, "Version 4.02");
  return pixmap;
}

// Painted on a transparent canvas so the corners outside the rounded square stay clear; a ring
// with a handle is drawn over the card.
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

// The third argument is the height of the blue band across the top.
QPixmap SettingsBackground() { return WindowFace(375, 185, 6); }

QPixmap SavingBackground() { return WindowFace(530, 315, 6); }

QPixmap AboutBackground() {
  // The 150-pixel band gives the icon and the title block a blue ground.
  QPixmap pixmap = WindowFace(458, 432, 150);
  QPainter p(&pixmap);
  Antialias(p);
  p.drawPixmap(30, 40, ProgramIcon().pixmap(64, 64));
  PaintProductTitle(p, QPointF(112, 40), 330, 11,
                    "Finds lost photos, music and video on cards and disks");
  return pixmap;
}

}  // namespace artwork
