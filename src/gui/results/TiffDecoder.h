#pragma once

#include <QByteArray>
#include <QImage>

// Decodes a TIFF picture found on a disk with libtiff, every allocation capped
// (a hostile header can otherwise make libtiff ask for gigabytes) and its
// complaints kept off the terminal. A null image when it does not decode.
QImage DecodeTiff(const QByteArray& bytes);
