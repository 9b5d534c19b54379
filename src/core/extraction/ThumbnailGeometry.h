#pragma once

namespace brindlewick {

inline constexpr int kThumbnailSide = 100;

struct FitRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where a width x height picture is drawn in the 100 x 100 square, keeping its
// proportions: a tall picture fills the height and is centred across, any other
// fills the width and is centred down (integer arithmetic, truncated). A
// picture without pixels gets an empty rectangle.
FitRect FitIntoSquare(int width, int height);

}  // namespace brindlewick
