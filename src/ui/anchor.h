// Where a picture goes in a rectangle: one of nine places, moved inward by an offset. The
// show's logo and the navigation panel are placed by the same table; each numbers the
// places in its own order.
#pragma once

namespace kel {

// A point of a rectangle in per cent from −100 (left, top) to 100 (right, bottom).
struct TAnchorPoint {
  double x = 0, y = 0;
  friend bool operator==(const TAnchorPoint &, const TAnchorPoint &) = default;
};

enum class TAnchorPlace { LeftTop, Top, RightTop, Right, RightBottom, Bottom, LeftBottom, Left, Center };

struct TAnchorPair {
  TAnchorPoint anchor; // where the picture goes
  TAnchorPoint pivot;  // which of its points goes there
};

// The anchor moves inward by `offset` per cent of half the rectangle (the centre does not
// move). Any offset is taken as it is; callers replace a non-finite one.
TAnchorPair AnchorOf(TAnchorPlace place, double offset);

} // namespace kel
