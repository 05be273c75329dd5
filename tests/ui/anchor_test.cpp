/*
 * Checks AnchorOf, which maps each of the nine anchor places and an offset in per cent to an
 * anchor and a pivot on a -100..100 scale. The pivot is the place's own point. The anchor is
 * pulled from it towards the centre by the offset.
 */
#include "ui/anchor.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(AnchorTable, EachPlaceMovesInwardByTheOffset) {
  struct TCase {
    TAnchorPlace place;
    TAnchorPoint anchor, pivot;
  };
  // Offset 10: a corner or an edge moves 10 of the 100 per cent towards the centre.
  const TCase cases[] = {
      {TAnchorPlace::LeftTop, {-90, -90}, {-100, -100}},  {TAnchorPlace::Top, {0, -90}, {0, -100}},
      {TAnchorPlace::RightTop, {90, -90}, {100, -100}},   {TAnchorPlace::Right, {90, 0}, {100, 0}},
      {TAnchorPlace::RightBottom, {90, 90}, {100, 100}},  {TAnchorPlace::Bottom, {0, 90}, {0, 100}},
      {TAnchorPlace::LeftBottom, {-90, 90}, {-100, 100}}, {TAnchorPlace::Left, {-90, 0}, {-100, 0}},
      {TAnchorPlace::Center, {0, 0}, {0, 0}},
  };
  for (const TCase &c : cases) {
    // In every case the pivot sits at ±100 or 0 whatever the offset; only the anchor depends on
    // it.
    const TAnchorPair pair = AnchorOf(c.place, 10);
    EXPECT_EQ(pair.anchor, c.anchor) << static_cast<int>(c.place);
    EXPECT_EQ(pair.pivot, c.pivot) << static_cast<int>(c.place);
  }
}

TEST(AnchorTable, WithoutOffsetTheAnchorIsThePivotAndTheCentreNeverMoves) {
  // The loop relies on Center being the last enumerator, so it covers every place from 0 to
  // Center.
  for (int i = 0; i <= static_cast<int>(TAnchorPlace::Center); ++i) {
    const auto place = static_cast<TAnchorPlace>(i);
    const TAnchorPair pair = AnchorOf(place, 0);
    EXPECT_EQ(pair.anchor, pair.pivot) << i;
  }
  // The centre has no direction to move in, so any offset leaves it at 0,0.
  EXPECT_EQ(AnchorOf(TAnchorPlace::Center, 35).anchor, (TAnchorPoint{0, 0}));
  // A negative offset moves outward.
  EXPECT_EQ(AnchorOf(TAnchorPlace::Right, -20).anchor, (TAnchorPoint{120, 0}));
}

} // namespace
} // namespace kel
