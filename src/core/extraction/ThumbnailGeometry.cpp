/*
 * Computes where a picture sits in the thumbnail square.
 */
#include "extraction/ThumbnailGeometry.h"

namespace brindlewick {

FitRect FitIntoSquare(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const double ratio = static_cast<double>(height) / width;
  // A 200 x 400 picture gives ratio 2 and drawn 50, so {25, 0, 50, 100}.
  if (ratio > 1) {
    const int drawn = static_cast<int>(kThumbnailSide / ratio);
    return {(kThumbnailSide - drawn) / 2, 0, drawn, kThumbnailSide};
  }
  const int drawn = static_cast<int>(ratio * kThumbnailSide);
  return {0, (kThumbnailSide - drawn) / 2, kThumbnailSide, drawn};
}

}  // namespace brindlewick
