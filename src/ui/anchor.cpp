/*
 * Turns one of nine places and an offset into an anchor and a pivot. For example, LeftTop with
 * offset 10 gives anchor (−90, −90) and pivot (−100, −100), and Center gives (0, 0) for both.
 */
#include "ui/anchor.h"

namespace kel {

TAnchorPair AnchorOf(TAnchorPlace place, double o) {
  switch (place) {
  case TAnchorPlace::LeftTop: return {{o - 100, o - 100}, {-100, -100}};
  case TAnchorPlace::Top: return {{0, o - 100}, {0, -100}};
  case TAnchorPlace::RightTop: return {{100 - o, o - 100}, {100, -100}};
  case TAnchorPlace::Right: return {{100 - o, 0}, {100, 0}};
  case TAnchorPlace::RightBottom: return {{100 - o, 100 - o}, {100, 100}};
  case TAnchorPlace::Bottom: return {{0, 100 - o}, {0, 100}};
  case TAnchorPlace::LeftBottom: return {{o - 100, 100 - o}, {-100, 100}};
  case TAnchorPlace::Left: return {{o - 100, 0}, {-100, 0}};
  case TAnchorPlace::Center: break;
  }
  return {{0, 0}, {0, 0}};
}

} // namespace kel
