/*
 * Paints the pictures the results views use. These are 100 x 100 stock pictures for finds with no
 * decoded picture, a damage mark laid over a copy of a thumbnail, and 16 x 16 tree icons chosen by
 * index. They also include a poster for media with no video and the player's 20 x 20 button icons.
 * Each function makes a fresh pixmap or image and paints it with the Shapes helpers plus two local
 * ones for the speaker and the folder, so no state is kept between calls.
 */
#include <QFontMetrics>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>

#include "res/Artwork.h"
#include "res/Shapes.h"

// The results' pictures: the stock pictures of finds that are not decoded, the
// results tree's icons, and the media player's picture and button faces.
namespace artwork {

namespace {

// A loudspeaker facing right, its cone's mouth at x = left + 9 of an 18-wide face.
void PaintSpeaker(QPainter& p, qreal left, qreal middle) {
  // The box runs from left to left + 4, and the cone widens to 15 high at left + 9; with left 1
  // and middle 10, the shape spans y 2.5 to 17.5.
  QPainterPath speaker;
  speaker.moveTo(left, middle - 3);
  speaker.lineTo(left + 4, middle - 3);
  speaker.lineTo(left + 9, middle - 7.5);
  speaker.lineTo(left + 9, middle + 7.5);
  speaker.lineTo(left + 4, middle + 3);
  speaker.lineTo(left, middle + 3);
  speaker.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPath(speaker);
}

void PaintFolder(QPainter& p, bool open) {
  // Coordinates ending in .5 put the 1-pixel outline on pixel centres. The tab is drawn before the
  // body so the body covers its lower edge, and an open folder adds a lighter slanted flap over
  // the body.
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
  // RGB32 with a solid fill, so the stock pictures have no transparency, unlike the Canvas-based
  // icons.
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
      // The body comes first, then a hump on top; the lens is two circles, and there is a small
      // light at the upper right.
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
      // Two reels, the right one smaller, above a dark body with a red light.
      PaintReel(p, QPointF(36, 40), 20);
      PaintReel(p, QPointF(66, 40), 16);
      p.setBrush(QColor(60, 66, 80));
      p.drawRoundedRect(QRectF(18, 58, 64, 26), 4, 4);
      p.setBrush(QColor(200, 48, 40));
      p.drawEllipse(QPointF(72, 71), 4, 4);
      break;
  }
  return image;
}

QPixmap WithDamageMark(const QPixmap& thumbnail) {
  // copy() leaves the caller's pixmap untouched; a null thumbnail comes back null with nothing
  // drawn.
  QPixmap marked = thumbnail.copy();
  if (marked.isNull()) return marked;
  QPainter p(&marked);
  Antialias(p);
  // The mark is 28% of the shorter side but never less than 16; for example, 100 x 80 gives 22.4
  // and 40 x 40 gives 16.
  const qreal size = std::max<qreal>(16, std::min(marked.width(), marked.height()) * 0.28);
  const qreal right = marked.width() - 2, top = 2;
  // The corner torn off: a jagged edge across it, the ground showing through.
  const qreal tear = size * 1.5;
  QPolygonF torn;
  // The polygon starts 2 pixels beyond the top and right edges so it covers the corner right to
  // the border.
  torn << QPointF(right - tear, top - 2) << QPointF(right + 2, top - 2)
       << QPointF(right + 2, top + tear);
  const int teeth = 8;
  for (int i = 1; i < teeth; ++i) {
    // Each tooth stands off the diagonal, in and out in turn.
    const qreal t = static_cast<qreal>(i) / teeth, off = i % 2 ? 2.5 : -2.5;
    torn << QPointF(right - tear * t + off, top + tear * (1 - t) - off);
  }
  p.setPen(QPen(QColor(150, 150, 150), 1));
  p.setBrush(Qt::white);
  p.drawPolygon(torn);
  // A warning sign on it: amber, outlined, with its exclamation mark.
  QPainterPath sign;
  // The triangle's apex is centred over the size-wide square at the right, and its base lies at
  // 0.9 of size.
  const QPointF apex(right - size / 2, top + 1);
  sign.moveTo(apex);
  sign.lineTo(right, top + size * 0.9);
  sign.lineTo(right - size, top + size * 0.9);
  sign.closeSubpath();
  p.setPen(QPen(QColor(120, 70, 0), 1.2));
  p.setBrush(QColor(255, 184, 28));
  p.drawPath(sign);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 30, 10));
  // The exclamation bar is 12% of size wide and runs from 0.3 to 0.63 of size down; its dot sits
  // at 0.74.
  const qreal bar = size * 0.12;
  p.drawRoundedRect(QRectF(apex.x() - bar / 2, top + size * 0.3, bar, size * 0.33), bar / 2,
                    bar / 2);
  p.drawEllipse(QPointF(apex.x(), top + size * 0.74), bar * 0.6, bar * 0.6);
  return marked;
}

QPixmap TreeIcon(int index) {
  QPixmap pixmap = Canvas(16, 16);
  QPainter p(&pixmap);
  Antialias(p);
  const QRectF page(2.5, 0.5, 11, 15);
  // Indexes 0 to 7 choose their picture; any other index, including negatives, draws the closed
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
        // Each stroke leans as it rises; for example, i = 2 runs from (11, 9) to (11.5, 1.5).
        p.drawLine(QPointF(5 + i * 3, 9), QPointF(3.5 + i * 4, 1.5));
      }
      p.setPen(QPen(QColor(90, 96, 106), 1));
      p.setBrush(QColor(170, 178, 190));
      // Drawn after the strokes so the cup hides their lower ends.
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

QPixmap MediaPoster(QSize size, const QString& name) {
  QPixmap pixmap(size);
  const qreal w = size.width(), h = size.height();
  QPainter p(&pixmap);
  Antialias(p);
  // Not cleared first, because the radial fill covers the whole pixmap; its radius is 0.75 of the
  // longer side.
  QRadialGradient ground(QPointF(w / 2, h * 0.38), std::max(w, h) * 0.75);
  ground.setColorAt(0, QColor(34, 98, 172));
  ground.setColorAt(1, QColor(8, 28, 58));
  p.fillRect(pixmap.rect(), ground);

  // A record: grooves on black, a blue label with a note, the spindle hole.
  const qreal radius = std::min(h * 0.27, w * 0.22);
  const QPointF centre(w / 2, h * 0.40);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 70));
  // A faint shadow just below the disc and slightly wider than it.
  p.drawEllipse(centre + QPointF(0, radius * 0.06), radius * 1.02, radius * 1.02);
  QLinearGradient vinyl(centre - QPointF(radius, radius), centre + QPointF(radius, radius));
  vinyl.setColorAt(0, QColor(46, 52, 64));
  vinyl.setColorAt(0.5, QColor(18, 20, 26));
  vinyl.setColorAt(1, QColor(40, 46, 58));
  p.setBrush(vinyl);
  p.drawEllipse(centre, radius, radius);
  p.setBrush(Qt::NoBrush);
  // Eight grooves from 0.46 to 0.95 of the radius, spaced 0.07 apart.
  for (qreal groove = 0.46; groove < 0.97; groove += 0.07) {
    p.setPen(QPen(QColor(255, 255, 255, 22), 1));
    p.drawEllipse(centre, radius * groove, radius * groove);
  }
  p.setPen(QPen(QColor(255, 255, 255, 60), 2, Qt::SolidLine, Qt::RoundCap));
  // A 50-degree highlight at 0.8 of the radius, running from 100 to 150 degrees; Qt arc angles are
  // in sixteenths of a degree.
  p.drawArc(QRectF(centre - QPointF(radius * 0.8, radius * 0.8), QSizeF(radius, radius) * 1.6),
            100 * 16, 50 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawEllipse(centre, radius * 0.38, radius * 0.38);
  const qreal note = radius * 0.42;
  PaintNote(p, centre - QPointF(note * 0.42, note * 0.6), note, Qt::white);
  p.setBrush(QColor(8, 28, 58));
  // The spindle hole sits off the label's centre, at 0.22 and 0.2 of the radius, in the ground's
  // darkest colour.
  p.drawEllipse(centre + QPointF(radius * 0.22, radius * 0.2), radius * 0.04, radius * 0.04);

  QFont font("DejaVu Sans", 15, QFont::Bold);
  p.setFont(font);
  // The name's line starts 14 pixels below the disc and is inset 20 pixels on each side.
  const QRectF line(20, centre.y() + radius + 14, w - 40, QFontMetrics(font).height() + 4);
  p.setPen(Qt::white);
  p.drawText(line, Qt::AlignCenter,
             QFontMetrics(font).elidedText(name, Qt::ElideMiddle, static_cast<int>(line.width())));
  return pixmap;
}

QIcon TransportIcon(Transport kind) {
  QPixmap pixmap = Canvas(20, 20);
  QPainter p(&pixmap);
  Antialias(p);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  switch (kind) {
    case Transport::Play:
      p.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(17, 10), QPointF(5, 17)}));
      break;
    case Transport::Pause:
      p.drawRoundedRect(QRectF(4.5, 3, 4, 14), 1, 1);
      p.drawRoundedRect(QRectF(11.5, 3, 4, 14), 1, 1);
      break;
    case Transport::Replay: {
      p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(3.5, 3.5, 13, 13), 120 * 16, 290 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      // The arrow's head at the arc's open end, pointing along it.
      p.drawPolygon(QPolygonF({QPointF(1.5, 4), QPointF(8.5, 3), QPointF(4.5, 9)}));
      break;
    }
    case Transport::Sound:
      PaintSpeaker(p, 1, 10);
      p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // Two sound waves to the right of the cone: a small arc of 100 degrees and a larger one of
      // 110 degrees.
      p.drawArc(QRectF(6, 6, 8, 8), -50 * 16, 100 * 16);
      p.drawArc(QRectF(4, 2.5, 14, 15), -55 * 16, 110 * 16);
      break;
    case Transport::Muted:
      PaintSpeaker(p, 1, 10);
      p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(12.5, 7), QPointF(18, 13));
      p.drawLine(QPointF(18, 7), QPointF(12.5, 13));
      break;
  }
  // The painter is ended so the face is finished before it becomes the icon and the source of the
  // faded copy.
  p.end();
  QIcon icon(pixmap);
  QPixmap faded = Canvas(20, 20);  // the face of a control that cannot be used
  QPainter fade(&faded);
  // The same face at 35% opacity becomes the Disabled picture; every other mode uses the full
  // face.
  fade.setOpacity(0.35);
  fade.drawPixmap(0, 0, pixmap);
  fade.end();
  icon.addPixmap(faded, QIcon::Disabled);
  return icon;
}

}  // namespace artwork
