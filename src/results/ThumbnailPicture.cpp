#include "results/ThumbnailPicture.h"

#include <QImageReader>
#include <QPainter>

#include "results/KitFormat.h"
#include "results/ThumbnailGeometry.h"

using namespace brindlewick;

QImage FramedSquare(const QImage& picture, QSize fullSize) {
  QImage square(kThumbnailSide, kThumbnailSide, QImage::Format_RGB32);
  square.fill(Qt::white);
  QPainter painter(&square);
  const FitRect fit = FitIntoSquare(fullSize.width(), fullSize.height());
  if (!picture.isNull() && fit.width > 0 && fit.height > 0) {
    painter.drawImage(QRect(fit.x, fit.y, fit.width, fit.height), picture);
  }
  painter.setPen(QColor(192, 192, 192));
  painter.drawRect(0, 0, kThumbnailSide - 1, kThumbnailSide - 1);
  return square;
}

std::optional<QImage> MakeThumbnail(const QString& path, bool scaledDecoding) {
  const int format = KitFormatFromPath(path.toStdString());
  if (format == 0) return std::nullopt;
  const std::string_view decoder = KitFormatName(format);
  if (decoder.empty()) return FramedSquare(QImage(), {});

  QImageReader reader(path, QByteArray(decoder.data(), static_cast<int>(decoder.size())));
  reader.setAutoDetectImageFormat(false);
  reader.setAutoTransform(false);
  QSize fullSize = reader.size();
  const FitRect fit = FitIntoSquare(fullSize.width(), fullSize.height());
  if (scaledDecoding && fit.width > 0 && fit.height > 0) {
    reader.setScaledSize(QSize(fit.width, fit.height));
  }
  const QImage picture = reader.read();
  if (!fullSize.isValid()) fullSize = picture.size();
  return FramedSquare(picture, fullSize);
}
