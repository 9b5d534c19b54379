#pragma once

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>

// The shapes and colours the program's pictures are drawn from, shared by the
// artwork of every window.
namespace artwork {

inline const QColor kBlue(27, 116, 205);
inline const QColor kDeepBlue(14, 62, 122);
inline const QColor kSky(225, 238, 250);
inline const QColor kGreen(0, 128, 0);

QPixmap Canvas(int width, int height);

void Antialias(QPainter& p);

// A memory card: a rectangle with one corner cut, and its contacts.
void PaintCard(QPainter& p, const QRectF& r, const QColor& body);

// The product's name in white, its second word larger, and a line about it.
void PaintProductTitle(QPainter& p, QPointF at, qreal width, int points, const QString& line);

// The face of the windows: light blue-white growing bluer downwards, under a
// band in the product's blues along the top.
QPixmap WindowFace(int width, int height, int band);

// A page with a folded corner, the frame of most tree icons and stock pictures.
void PaintPage(QPainter& p, const QRectF& r);

void PaintLandscape(QPainter& p, const QRectF& r);

void PaintNote(QPainter& p, const QPointF& at, qreal size, const QColor& colour);

void PaintPlay(QPainter& p, const QPointF& centre, qreal radius, const QColor& colour);

void PaintReel(QPainter& p, const QPointF& centre, qreal radius);

void PaintArrowDown(QPainter& p, const QPointF& tip, qreal size, const QColor& colour);

void PaintPhoto(QPainter& p, const QRectF& r);

void PaintGear(QPainter& p, const QPointF& c, qreal r, const QColor& colour);

void PaintCycle(QPainter& p, const QPointF& c, qreal r, const QColor& colour);

}  // namespace artwork
