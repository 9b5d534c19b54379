#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

// The 100 x 100 thumbnail of a picture file: a white square with the picture
// fitted into it and a grey one-pixel frame. The decoder is the one of the
// file's format by extension (no other is tried on these untrusted bytes), and
// it decodes at thumbnail size where the format allows (JPEG's scaled
// decoding). A file that does not decode gives the empty framed square; a file
// of no picture format gives nothing.
std::optional<QImage> MakeThumbnail(const QString& path, bool scaledDecoding = true);

// The same for the bytes of a file of the given format code (see KitFormatFromPath).
QImage DecodeThumbnail(const QByteArray& bytes, int kitFormat, bool scaledDecoding = true);

// The framed square with a picture of the given full size drawn fitted into it
// (a null picture leaves it empty).
QImage FramedSquare(const QImage& picture, QSize fullSize);
