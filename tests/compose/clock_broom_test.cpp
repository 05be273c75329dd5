/*
 * Tests the clock and broom transitions, built with Built on the default 400 × 300 area. Each test
 * samples the opacity of the incoming slide with MaskAt, or counts the triangles that Record
 * collects. The clock sweeps a hand around the centre, and its quadrants and soft bands are
 * checked at chosen points. The broom turns about a pivot on or beyond an edge, and the tests
 * check its direction, reverse types, pivot offset and soft angular edge. Bad parameters must
 * still yield finite output of bounded size.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "compose/clock_broom.h"
#include "transition_test_util.h"

namespace kel {
namespace {

using test::Built;
using test::MaskAt;
using test::NoEdge;
using test::Record;

// Hand angles are written as fractions of a turn in radians.
constexpr double kPi = 3.14159265358979323846;

TEffectParams Edge20() {
  // The area is 400 pixels wide, so this smoothline gives an edge of 20 pixels.
  TEffectParams p = NoEdge();
  p.Smoothline = 0.05f; // 400 · 0.05 = 20 (0.0500000007 as single)
  return p;
}

// At progress 0 nothing is drawn. At progress 1 the incoming slide covers the centre and points
// near two corners.
TEST(Clock, EndsShowOneSlide) {
  auto f = Built(3, 1, 0);
  EXPECT_EQ(Record(*f).TriangleCount(), 0u) << "at 0 only A shows";
  f = Built(3, 1, 1);
  for (auto [x, y] : {std::pair{1.0, 1.0}, {399.0, 299.0}, {200.0, 150.0}}) EXPECT_NEAR(MaskAt(*f, x, y), 255, 0.5);
}

// Quadrants from the hand's angle: which of four points show B, hard edges.
TEST(Clock, QuadrantsFollowTheHand) {
  struct {
    int type;
    double p;
    bool upperRight, lowerRight, lowerLeft, upperLeft;
  } cases[] = {
      {1, 0.25, true, false, false, false}, {1, 0.5, true, true, false, false},  {1, 0.75, true, true, true, false},
      {2, 0.25, false, false, false, true}, {2, 0.5, false, false, true, true},  {2, 0.75, false, true, true, true},
  };
  // The four sample points sit one in each quadrant. Type 1 fills them clockwise from the upper
  // right, and type 2 anticlockwise from the upper left.
  for (const auto &c : cases) {
    auto f = Built(3, c.type, c.p);
    EXPECT_EQ(MaskAt(*f, 300, 60) > 128, c.upperRight) << c.type << " at " << c.p;
    EXPECT_EQ(MaskAt(*f, 300, 240) > 128, c.lowerRight) << c.type << " at " << c.p;
    EXPECT_EQ(MaskAt(*f, 100, 240) > 128, c.lowerLeft) << c.type << " at " << c.p;
    EXPECT_EQ(MaskAt(*f, 100, 60) > 128, c.upperLeft) << c.type << " at " << c.p;
  }
}

TEST(Clock, SoftEdgesAtAQuarterTurn) {
  auto f = Built(3, 1, 0.25, Edge20());
  ASSERT_EQ(f->Edge, 20);
  auto &clock = dynamic_cast<TClockEffect &>(*f);
  // The start band above the hand: b = S(round(255·(x − cx + 10)/20)) at sub-strip edges.
  for (int k = 0; k <= 10; ++k) {
    // The band is 20 pixels wide, centred on x = 200, and sampled every 2 pixels. For k = 5, 255 ×
    // 10 / 20 = 127.5, which nearbyint rounds to even as 128.
    const double x = 200 - 10 + 2 * k;
    const double expected = SoftEdge(static_cast<int>(std::nearbyint(255.0 * 2 * k / 20)));
    EXPECT_NEAR(clock.MaskValue(x, 40, kPi / 2), expected, 1e-9) << k;
    // Nudging x by 1e-3 places the sample just inside the strip that starts there.
    EXPECT_NEAR(MaskAt(*f, x + 1e-3, 40), expected, 1.5) << k;
  }
  // The hand band (the hand points right): f across y, 255 above, 0 below.
  EXPECT_NEAR(MaskAt(*f, 350, 140 + 1e-3), 255, 1);
  EXPECT_NEAR(MaskAt(*f, 350, 160 - 1e-3), 0, 1);
  // Where they cross: (f + b − 255 − min)·(4/9)² + min with f = b = S(128) = 129.
  const double m = SoftEdge(128);
  // With m = 129 this gives 129 + (129 + 129 − 255 − 129) × 16 / 81 = 129 − 126 × 16 / 81 ≈ 104.1.
  const double expected = m + (m + m - 255 - m) * (16.0 / 81);
  EXPECT_NEAR(clock.MaskValue(200, 150, kPi / 2), expected, 1e-9);
  EXPECT_NEAR(MaskAt(*f, 200, 150), expected, 1.0);
}

TEST(Clock, SpecialAnglesAndBadEdges) {
  auto f = Built(3, 1, 0.5); // θ = π is taken as 3.1415915
  EXPECT_NEAR(MaskAt(*f, 300, 60), 255, 0.5);
  EXPECT_NEAR(MaskAt(*f, 100, 60), 0, 0.5);
  TEffectParams bad = NoEdge();
  bad.Smoothline = -1;
  // A negative smoothline combined with progress just past 0, just short of ½ and just short of 1
  // must still give few triangles and finite vertices.
  for (double p : {1e-9, 0.4999999, 0.5, 0.9999999}) {
    auto g = Built(3, 1, p, bad);
    auto tiles = Record(*g);
    EXPECT_LT(tiles.TriangleCount(), 5000u);
    for (const auto &b : tiles.Batches)
      for (const TEffectVertex &v : b.Triangles) ASSERT_TRUE(std::isfinite(v.X) && std::isfinite(v.Y));
  }
}

TEST(Broom, DirectionsAndReverse) {
  // Type 10 turns out to be direction 2 played in reverse, with the pivot at the middle of the
  // right edge.
  auto f = Built(11, 10, 0.25);
  auto &broom = dynamic_cast<TBroomEffect &>(*f);
  EXPECT_EQ(broom.Direction, 2);
  EXPECT_TRUE(broom.Reverse);
  EXPECT_EQ(broom.PivotX, 400) << "offset 0: the pivot on the right edge";
  EXPECT_EQ(broom.PivotY, 150);
  // Played backwards: the angle at ¼ is the forward one at ¾.
  auto g = Built(11, 2, 0.75);
  // Both values come from the same angle function, so they must match exactly, not just closely.
  EXPECT_DOUBLE_EQ(broom.CurrentAngle(), dynamic_cast<TBroomEffect &>(*g).CurrentAngle());
  // Which half is swept at ½.
  struct {
    int type;
    double x, y;
    double expected;
  } cases[] = {{2, 200, 200, 255}, {2, 200, 100, 0}, {1, 300, 150, 255}, {1, 100, 150, 0},
               {3, 100, 150, 255}, {3, 300, 150, 0}, {4, 200, 100, 255}, {4, 200, 200, 0}};
  // At ½ each direction has swept the half of the area on one side of the centre line, as the
  // table lists for types 1 to 4.
  for (const auto &c : cases) {
    auto h = Built(11, c.type, 0.5);
    EXPECT_NEAR(MaskAt(*h, c.x, c.y), c.expected, 0.5) << c.type << " (" << c.x << ", " << c.y << ")";
  }
  // For all eight types, the centre still shows the outgoing slide at 0, and all four corners show
  // the incoming slide at 1.
  for (int type = 1; type <= 8; ++type) {
    EXPECT_NEAR(MaskAt(*Built(11, type, 0), 200, 150), 0, 0.5) << type;
    for (auto [x, y] : {std::pair{2.0, 2.0}, {398.0, 2.0}, {398.0, 298.0}, {2.0, 298.0}})
      EXPECT_NEAR(MaskAt(*Built(11, type, 1), x, y), 255, 0.5) << type;
  }
}

TEST(Broom, SoftEdgeAndOffset) {
  TEffectParams p = Edge20();
  p.BroomOffset = 0.5f; // half of (400 + 300) / 2 = 175 pixels
  auto f = Built(11, 1, 0.5, p);
  auto &broom = dynamic_cast<TBroomEffect &>(*f);
  // An offset of 175 puts the pivot 175 pixels above the top edge, so it lies 175 + 150 = 325
  // pixels from the centre line.
  EXPECT_DOUBLE_EQ(broom.PivotY, -175);
  // The 20-pixel edge seen at distance 325 spans 2·atan(1 / 32.5) ≈ 0.0615 radians.
  EXPECT_NEAR(broom.EdgeAngle, 2 * std::atan2(1.0, 2 * (175 + 150) / 20.0), 1e-12);
  // The sweep radius is 400 + 300 + 175 = 875 pixels, so it covers the whole area from the shifted
  // pivot.
  EXPECT_DOUBLE_EQ(broom.Radius, 400 + 300 + 175);
  const double c = broom.CurrentAngle(), w = broom.EdgeAngle;
  EXPECT_EQ(broom.AngleValue(c - 1e-6), 0);
  EXPECT_EQ(broom.AngleValue(c + w), 255);
  // A quarter of the edge width maps to 255 / 4 = 63.75, which rounds to 64 on the curve.
  EXPECT_EQ(broom.AngleValue(c + w / 4), SoftEdge(64));
  // Negative offsets and no soft edge: the pivot stays outside, the output finite.
  TEffectParams bad = NoEdge();
  bad.BroomOffset = -5;
  // Types 1 to 16 must each draw something, with a bounded triangle count, even with a negative
  // offset.
  for (int type = 1; type <= 16; ++type) {
    auto g = Built(11, type, 0.3, bad);
    auto tiles = Record(*g);
    EXPECT_GT(tiles.TriangleCount(), 0u);
    EXPECT_LT(tiles.TriangleCount(), 5000u);
  }
}

} // namespace
} // namespace kel
