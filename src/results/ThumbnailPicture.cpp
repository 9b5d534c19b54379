/*
 * Turns a picture file's bytes into a fixed-size framed thumbnail. MakeThumbnail reads the file
 * and passes the bytes, with the format taken from the extension, to DecodeThumbnail. That uses
 * DecodeTiff for TIFF and a single-format QImageReader otherwise. FramedSquare then places the
 * result in the rectangle FitIntoSquare computes from the picture's full size.
 */
#include "results/ThumbnailPicture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include "extraction/KitFormat.h"
#include "results/TiffDecoder.h"
#include "extraction/ThumbnailGeometry.h"

using namespace brindlewick;

QImage FramedSquare(const QImage& picture, QSize fullSize) {
  QImage square(kThumbnailSide, kThumbnailSide, QImage::Format_RGB32);
  square.fill(Qt::white);
  QPainter painter(&square);
  // The fit comes from the full size, not from the picture's own size, so a picture decoded small
  // still gets the rectangle its original proportions call for.
  const FitRect fit = FitIntoSquare(fullSize.width(), fullSize.height());
  // A zero fit, e.g. from an unknown full size of {}, leaves the square blank but framed.
  if (!picture.isNull() && fit.width > 0 && fit.height > 0) {
    painter.drawImage(QRect(fit.x, fit.y, fit.width, fit.height), picture);
  }
  painter.setPen(QColor(192, 192, 192));
  // With a one-pixel pen, drawRect covers one pixel beyond its width and height, so side - 1 keeps
  // the frame inside the square.
  painter.drawRect(0, 0, kThumbnailSide - 1, kThumbnailSide - 1);
  return square;
}

std::optional<QImage> MakeThumbnail(const QString& path, bool scaledDecoding) {
  const int format = KitFormatFromPath(path.toStdString());
  // Only a format code of 0 returns nothing; a file that cannot be opened gives empty bytes and so
  // the empty framed square.
  if (format == 0) return std::nullopt;
  QFile file(path);
  const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  return DecodeThumbnail(bytes, format, scaledDecoding);
}

QImage DecodeThumbnail(const QByteArray& bytes, int kitFormat, bool scaledDecoding) {
  const std::string_view decoder = KitFormatName(kitFormat);
  if (decoder.empty() || bytes.isEmpty()) return FramedSquare(QImage(), {});
  if (decoder == "tiff") {
    const QImage picture = DecodeTiff(bytes);
    return FramedSquare(picture.isNull() ? QImage()
                                         : picture.scaled(kThumbnailSide, kThumbnailSide,
                                                          Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation),
                        picture.size());
  }

  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, QByteArray(decoder.data(), static_cast<int>(decoder.size())));
  reader.setAutoDetectImageFormat(false);
  // Orientation is not applied, so the picture keeps the stored width and height that
  // reader.size() reported and that the fit was computed from.
  reader.setAutoTransform(false);
  QSize fullSize = reader.size();
  const FitRect fit = FitIntoSquare(fullSize.width(), fullSize.height());
  if (scaledDecoding && fit.width > 0 && fit.height > 0) {
    reader.setScaledSize(QSize(fit.width, fit.height));
    // Below quality 50 the JPEG reader lets the decoder scale by 1/2 to 1/8
    // while decoding instead of decoding every pixel and shrinking afterwards.
    reader.setQuality(25);
  }
  const QImage picture = reader.read();
  // Readers that cannot tell the size before decoding report an invalid size; the decoded size
  // then stands in, and it is the full size because scaled decoding was skipped.
  if (!fullSize.isValid()) fullSize = picture.size();
  return FramedSquare(picture, fullSize);
}
