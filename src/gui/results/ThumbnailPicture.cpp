#include "results/ThumbnailPicture.h"

#include <QBuffer>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPainter>
#include <cmath>
#include <cstdlib>

#include "extraction/ExifThumbnail.h"
#include "extraction/KitFormat.h"
#include "extraction/ThumbnailGeometry.h"
#include "results/TiffDecoder.h"

using namespace brindlewick;

namespace {

using Turn = QImageIOHandler::Transformations;

// Exif thumbnails are 160 x 120 to 640 x 480; a larger one is not what it says.
constexpr int kMaxExifThumbnailSide = 1024;

// Exif Orientation as the turn Qt's JPEG reader gives it, so that a thumbnail
// is turned as the picture window turns the picture.
Turn TurnOf(int orientation) {
  switch (orientation) {
    case 2:
      return QImageIOHandler::TransformationMirror;
    case 3:
      return QImageIOHandler::TransformationRotate180;
    case 4:
      return QImageIOHandler::TransformationFlip;
    case 5:
      return QImageIOHandler::TransformationFlipAndRotate90;
    case 6:
      return QImageIOHandler::TransformationRotate90;
    case 7:
      return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8:
      return QImageIOHandler::TransformationRotate270;
    default:
      return QImageIOHandler::TransformationNone;
  }
}

// Mirrored and flipped first, then turned a quarter clockwise, as Qt's readers do.
QImage Turned(const QImage& picture, Turn turn) {
  if (turn == QImageIOHandler::TransformationNone || picture.isNull()) return picture;
  QImage turned = picture.mirrored(turn & QImageIOHandler::TransformationMirror,
                                   turn & QImageIOHandler::TransformationFlip);
  if (turn & QImageIOHandler::TransformationRotate90)
    turned = turned.transformed(QTransform().rotate(90));
  return turned;
}

QSize TurnedSize(QSize size, Turn turn) {
  return turn & QImageIOHandler::TransformationRotate90 ? size.transposed() : size;
}

// Whether the band is of one plain colour (give or take the JPEG's noise).
bool IsPlain(const QImage& picture, QRect band) {
  constexpr int kNoise = 24;
  const QRgb first = picture.pixel(band.topLeft());
  for (int y = band.top(); y <= band.bottom(); ++y) {
    for (int x = band.left(); x <= band.right(); ++x) {
      const QRgb pixel = picture.pixel(x, y);
      if (std::abs(qRed(pixel) - qRed(first)) > kNoise ||
          std::abs(qGreen(pixel) - qGreen(first)) > kNoise ||
          std::abs(qBlue(pixel) - qBlue(first)) > kNoise)
        return false;
    }
  }
  return true;
}

// The part of a camera's thumbnail that shows the picture. A thumbnail of
// another shape than the picture (160 x 120 for a 3:2 photo) mostly has plain
// bars on two sides, cut away here; one without them was squeezed, and is
// stretched back when it is drawn in the picture's shape.
QImage WithoutBars(const QImage& thumbnail, QSize picture) {
  const int width = thumbnail.width(), height = thumbnail.height();
  const double shape = static_cast<double>(picture.width()) / picture.height();
  const double thumbnailShape = static_cast<double>(width) / height;
  if (std::abs(thumbnailShape / shape - 1) < 0.02) return thumbnail;
  QRect inner, before, after;  // the bars lie before and after the inner part
  if (shape > thumbnailShape) {
    const int rows = static_cast<int>(std::lround(width / shape));
    inner = QRect(0, (height - rows) / 2, width, rows);
    before = QRect(0, 0, width, inner.top() - 1);
    after = QRect(0, inner.bottom() + 2, width, height - inner.bottom() - 2);
  } else {
    const int columns = static_cast<int>(std::lround(height * shape));
    inner = QRect((width - columns) / 2, 0, columns, height);
    before = QRect(0, 0, inner.left() - 1, height);
    after = QRect(inner.right() + 2, 0, width - inner.right() - 2, height);
  }
  // The row or column beside the picture is left out: the JPEG blurs the edge.
  if (inner.width() < 8 || inner.height() < 8 || before.isEmpty() || after.isEmpty())
    return thumbnail;
  return IsPlain(thumbnail, before) && IsPlain(thumbnail, after) ? thumbnail.copy(inner)
                                                                 : thumbnail;
}

}  // namespace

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
  QFile file(path);
  const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  return DecodeThumbnail(bytes, format, scaledDecoding);
}

QImage DecodeThumbnail(const QByteArray& bytes, int kitFormat, bool scaledDecoding) {
  const std::string_view decoder = KitFormatName(kitFormat);
  if (decoder.empty() || bytes.isEmpty()) return FramedSquare(QImage(), {});
  if (decoder == "tiff") {
    const QImage picture = DecodeTiff(bytes);
    return FramedSquare(picture.isNull()
                            ? QImage()
                            : picture.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation),
                        picture.size());
  }

  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, QByteArray(decoder.data(), static_cast<int>(decoder.size())));
  reader.setAutoDetectImageFormat(false);
  // Turned here, after the decoder has scaled the picture as it is stored.
  reader.setAutoTransform(false);
  const Turn turn = reader.transformation();
  QSize fullSize = reader.size();
  const FitRect fit = FitIntoSquare(fullSize.width(), fullSize.height());
  if (scaledDecoding && fit.width > 0 && fit.height > 0) {
    reader.setScaledSize(QSize(fit.width, fit.height));
    // Below quality 50 the JPEG reader lets the decoder scale by 1/2 to 1/8
    // while decoding instead of decoding every pixel and shrinking afterwards.
    reader.setQuality(25);
  }
  const QImage picture = reader.read();
  if (!fullSize.isValid()) fullSize = picture.size();
  return FramedSquare(Turned(picture, turn), TurnedSize(fullSize, turn));
}

std::optional<QImage> DecodeExifThumbnail(std::span<const std::uint8_t> head) {
  const ExifThumbnail exif = FindExifThumbnail(head);
  if (exif.length == 0) return std::nullopt;
  QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(head.data() + exif.offset),
                              static_cast<qsizetype>(exif.length));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  reader.setAutoDetectImageFormat(false);
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxExifThumbnailSide ||
      size.height() > kMaxExifThumbnailSide)
    return std::nullopt;
  const QImage thumbnail = reader.read();
  if (thumbnail.isNull()) return std::nullopt;

  const QSize full = exif.width > 0 ? QSize(exif.width, exif.height) : thumbnail.size();
  const Turn turn = TurnOf(exif.orientation);
  const QSize shown = TurnedSize(full, turn);
  const FitRect fit = FitIntoSquare(shown.width(), shown.height());
  if (fit.width <= 0 || fit.height <= 0) return std::nullopt;
  const QImage picture =
      Turned(WithoutBars(thumbnail, full), turn)
          .scaled(fit.width, fit.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return FramedSquare(picture, shown);
}
