// The thumbnail decoders (JPEG, PNG, TIFF, GIF, BMP, and a camera JPEG's Exif
// thumbnail) on a found picture made of any bytes; the first byte picks the
// decoder.
#include <QCoreApplication>

#include "results/ThumbnailPicture.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication application(*argc, *argv);  // for the image plugins (TIFF)
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static constexpr int kFormats[] = {3, 4, 6, 2, 1};  // jpeg, png, tiff, gif, bmp
  if (data[0] % 6 == 5) {
    DecodeExifThumbnail({data + 1, size - 1});
    return 0;
  }
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
  DecodeThumbnail(bytes, kFormats[data[0] % 6], true);
  return 0;
}
