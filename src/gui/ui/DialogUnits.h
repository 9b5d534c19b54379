#pragma once

#include <QRect>
#include <cmath>

// Window layouts are given in dialog units of the 8-point template font: a
// horizontal unit is 1.5 pixels, a vertical unit 1.625 pixels.
inline QRect DialogRect(int x, int y, int width, int height) {
  const auto h = [](int units) { return static_cast<int>(std::lround(units * 1.5)); };
  const auto v = [](int units) { return static_cast<int>(std::lround(units * 1.625)); };
  return QRect(h(x), v(y), h(width), v(height));
}
