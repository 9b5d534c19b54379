#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>

// The 100 x 100 thumbnail of a picture file: a white square with the picture
// fitted into it and a grey one-pixel frame. The decoder is the one of the
// file's format by extension (no other is tried on these untrusted bytes), and
// it decodes at thumbnail size where the format allows (JPEG's scaled
// decoding). A file that does not decode gives the empty framed square; a file
// of no picture format gives nothing.
std::optional<QImage> MakeThumbnail(const QString& path, bool scaledDecoding = true);

// The same for the bytes of a file of the given format code (see KitFormatFromPath).
// A JPEG is turned as its Exif Orientation says, as the picture window shows it.
QImage DecodeThumbnail(const QByteArray& bytes, int kitFormat, bool scaledDecoding = true);

// The thumbnail made from the small picture a camera JPEG carries in its Exif
// block, given the file's first bytes: fitted by the full picture's shape and
// turned as the full picture is. Nothing when there is none, or it does not
// decode; the full picture must then be decoded.
std::optional<QImage> DecodeExifThumbnail(std::span<const std::uint8_t> head);

// The framed square with a picture of the given full size drawn fitted into it
// (a null picture leaves it empty).
QImage FramedSquare(const QImage& picture, QSize fullSize);
