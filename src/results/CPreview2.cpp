/*
 * Loads one file into a QImage and paints it centred in the widget, or paints a text saying why it
 * could not. ShowFile runs LoadPicture, which picks a decoding path: raw camera suffixes go to
 * LoadRawPicture; TIFF goes to DecodeTiff; any other format named by KitFormatFromPath goes to a
 * QImageReader limited to that one format. The picture and message are kept in picture_ and
 * message_, which paintEvent reads after update() asks for a repaint.
 */
#include "results/CPreview2.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include "extraction/KitFormat.h"
#include "extraction/RawPreview.h"
#include "results/TiffDecoder.h"

using namespace brindlewick;

namespace {

// Only the suffix decides, in any letter case: "a.nef" and "A.NEF" both count, and the bytes are
// not looked at.
bool IsRawFile(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toUpper();
  return suffix == "CRW" || suffix == "NEF" || suffix == "RAF" || suffix == "MRW" ||
         suffix == "DCR";
}

// Non-JPEG raw pictures are read as packed 8-bit RGB rows of width*3 bytes; e.g. 640 x 480 gives
// 1920 bytes per row, 921600 in all.
QImage FromRaw(const RawPicture& raw) {
  if (raw.kind == RawPicture::Kind::Jpeg) {
    // fromData gives a null image when the bytes do not decode as JPEG, and LoadPicture reports
    // that.
    return QImage::fromData(raw.bytes.data(), static_cast<int>(raw.bytes.size()), "JPEG");
  }
  const QImage rows(raw.bytes.data(), raw.width, raw.height, raw.width * 3, QImage::Format_RGB888);
  return rows.copy();  // the rows belong to raw
}

}  // namespace

CPreview2::CPreview2(QWidget* parent) : QWidget(parent) {}

void CPreview2::ShowFile(const QString& path, int) {
  QString why;
  picture_ = LoadPicture(path, why);
  // A successful load empties message_, so an earlier failure's text does not stay on screen.
  message_ = picture_.isNull() ? "cannot show this file: " + why : QString();
  update();
}

QImage CPreview2::LoadPicture(const QString& path, QString& why) const {
  if (IsRawFile(path)) {
    const RawPicture raw = LoadRawPicture(path.toStdString());
    if (raw.kind == RawPicture::Kind::None) {
      why = QString::fromStdString(raw.error);
      return {};
    }
    QImage picture = FromRaw(raw);
    if (picture.isNull()) why = "its preview does not decode";
    return picture;
  }
  // An empty name means the extension maps to no known format; the content is not sniffed.
  const std::string_view decoder = KitFormatName(KitFormatFromPath(path.toStdString()));
  if (decoder.empty()) {
    why = "not a picture format it knows";
    return {};
  }
  if (decoder == "tiff") {
    QFile file(path);
    // A file that cannot be opened goes down the same path as undecodable bytes and gets the same
    // reason.
    QImage picture = file.open(QIODevice::ReadOnly) ? DecodeTiff(file.readAll()) : QImage();
    if (picture.isNull()) why = "not a TIFF picture it can decode";
    return picture;
  }
  QImageReader reader(path, QByteArray(decoder.data(), static_cast<int>(decoder.size())));
  // With detection off, only the decoder named for the extension reads the bytes; autotransform
  // applies the picture's orientation metadata.
  reader.setAutoDetectImageFormat(false);
  reader.setAutoTransform(true);
  // Large photos are decoded at the size they are shown at.
  const QSize full = reader.size();
  // The area is in device pixels: a 400x300 widget at ratio 2 gives 800x600, so a 4000x3000 photo
  // is decoded at 800x600.
  const QSize area = size() * devicePixelRatioF();
  // Pictures already inside the area, and those whose size the reader cannot tell beforehand, are
  // decoded at full size.
  if (full.isValid() && (full.width() > area.width() || full.height() > area.height())) {
    reader.setScaledSize(full.scaled(area, Qt::KeepAspectRatio));
  }
  QImage picture = reader.read();
  if (picture.isNull()) why = reader.errorString();
  return picture;
}

void CPreview2::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(48, 52, 60));
  if (picture_.isNull()) {
    painter.setPen(QColor(235, 238, 242));
    // The 12-pixel margin keeps wrapped text off the edges; before any file is shown, message_ is
    // empty and only the background appears.
    painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                     message_);
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QRect target(QPoint(0, 0), picture_.size().scaled(size(), Qt::KeepAspectRatio));
  // A picture that fits is drawn at its own size and never enlarged; a larger one shrinks, e.g.
  // 800x600 in 400x400 becomes 400x300.
  if (picture_.width() <= width() && picture_.height() <= height()) target.setSize(picture_.size());
  target.moveCenter(rect().center());
  painter.drawImage(target, picture_);
}
