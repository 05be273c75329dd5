#include <gtest/gtest.h>

#include "compose/classic_filters.h"
#include "transition_test_util.h"

namespace kel {
namespace {

using test::Built;
using test::MaskAt;
using test::NoEdge;
using test::Record;

// Opacity of the slide going through the transition at chosen points, from the rules:
// area 400 × 300, no soft edge.
struct TMaskCase {
  const char *name;
  int cls, type;
  double p, x, y, expected;
};

const TMaskCase kMaskCases[] = {
    {"cross-fade 1/4", 2, 0, 0.25, 10, 10, 64},
    {"cross-fade 1/2 rounds half to even", 2, 0, 0.5, 200, 150, 128},
    {"cross-fade 3/4", 2, 0, 0.75, 390, 290, 191},
    {"cross-fade at 0", 2, 0, 0, 200, 150, 0},
    {"cross-fade at 1", 2, 0, 1, 200, 150, 255},
    // Circle from the centre: R = 250 (half the diagonal); at ½ the radius is 125.
    {"circle inside", 4, 2, 0.5, 300, 150, 255},
    {"circle outside", 4, 2, 0.5, 340, 150, 0},
    {"circle closing keeps the outside", 4, 1, 0.5, 200 + 120, 150, 255},
    {"circle closing at 3/4", 4, 1, 0.75, 200 + 70, 150, 0},
    // Rhombus: R = 350, at ½ |dx| + |dy| < 175.
    {"rhombus inside", 5, 2, 0.5, 280, 230, 255},
    {"rhombus outside", 5, 2, 0.5, 300, 240, 0},
    // Square: R = 200, at ½ half-width 100 and half-height 75.
    {"square inside", 6, 2, 0.5, 290, 220, 255},
    {"square outside below", 6, 2, 0.5, 290, 230, 0},
    // Lines from the middle: R = 200 across, 150 down.
    {"two bands right", 7, 2, 0.25, 240, 10, 255},
    {"two bands left", 7, 2, 0.25, 160, 290, 255},
    {"two bands beyond", 7, 2, 0.25, 260, 150, 0},
    {"two bands across y", 7, 4, 0.5, 10, 220, 255},
    {"two bands across y beyond", 7, 4, 0.5, 10, 230, 0},
    // One band sweeping from an edge: R = 400 across, 300 down.
    {"from the left", 9, 1, 0.5, 190, 150, 255},
    {"from the left, not yet", 9, 1, 0.5, 210, 150, 0},
    {"from the right", 9, 2, 0.5, 210, 150, 255},
    {"from the right, not yet", 9, 2, 0.5, 190, 150, 0},
    {"from the top", 9, 3, 0.25, 200, 70, 255},
    {"from the bottom", 9, 4, 0.25, 200, 230, 255},
    {"from the bottom, not yet", 9, 4, 0.25, 200, 220, 0},
    // Single diagonal: at ½ the line crosses y at x = 350 − y.
    {"diagonal behind the line", 8, 2, 0.5, 190, 150, 255},
    {"diagonal ahead of the line", 8, 2, 0.5, 210, 150, 0},
    // Mirrored: the line crosses y at x = 350 − 300 + y.
    {"mirrored diagonal", 8, 4, 0.5, 190, 150, 255},
    {"mirrored diagonal ahead", 8, 4, 0.5, 260, 10, 0},
    // Double diagonal from the middle (x + y = 350): at ½ x + y within 350 ± 175.
    {"double diagonal inside", 10, 2, 0.5, 330, 150, 255},
    {"double diagonal outside", 10, 2, 0.5, 20, 10, 0},
    {"double diagonal far corner", 10, 2, 0.5, 390, 290, 0},
    // Plain diagonal from the far side: x + y > 700 − 350.
    {"far-side diagonal", 10, 1, 0.5, 300, 200, 255},
    {"far-side diagonal not yet", 10, 1, 0.5, 100, 100, 0},
    // Mosaic, one cell, spread 0: opacity 255 − (256 − 256p).
    {"mosaic at 1/2", 1, 0, 0.5, 200, 150, 128},
    {"mosaic at 3/4", 1, 0, 0.75, 200, 150, 192},
};

class MaskCases : public ::testing::TestWithParam<TMaskCase> {};

TEST_P(MaskCases, OpacityFollowsTheRule) {
  const TMaskCase &c = GetParam();
  auto f = Built(c.cls, c.type, c.p);
  ASSERT_TRUE(f);
  EXPECT_NEAR(MaskAt(*f, c.x, c.y), c.expected, 1.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Classic, MaskCases, ::testing::ValuesIn(kMaskCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(ClassicFilters, TravelDistances) {
  TEffectParams p = NoEdge();
  auto circle = Built(4, 2, 0, p, {0, 0, 1000, 600});
  EXPECT_NEAR(dynamic_cast<TCommonFilter &>(*circle).TravelR(), std::hypot(500, 300), 1e-6);
  p.Smoothline = 0.02f; // stored as single: 1000 · 0.0199999996 truncates to 19
  circle = Built(4, 2, 0, p, {0, 0, 1000, 600});
  EXPECT_EQ(circle->Edge, 19);
  p.Smoothline = 0.125f;
  circle = Built(4, 2, 0, p, {0, 0, 1000, 600});
  EXPECT_EQ(circle->Edge, 125);
  EXPECT_NEAR(dynamic_cast<TCommonFilter &>(*circle).TravelR(), std::hypot(500, 300) + 125, 1e-6);
  // A centre outside the area travels from the area's nearest point.
  p.CenterX = -50;
  p.CenterY = 50;
  circle = Built(4, 2, 0, p, {0, 0, 1000, 600});
  EXPECT_NEAR(dynamic_cast<TCommonFilter &>(*circle).TravelR(), std::hypot(1500, 300) - 500 + 125, 1e-6);
}

TEST(ClassicFilters, SoftEdgeFollowsTheCurve) {
  TEffectParams p = NoEdge();
  p.Smoothline = 0.1f; // e = 40 on a 400-pixel area; R = 440
  auto f = Built(9, 1, 0.5, p);
  ASSERT_EQ(f->Edge, 40);
  // a = 220, c = 180: solid up to 180, then the S curve down to 0 at 220.
  EXPECT_NEAR(MaskAt(*f, 170, 150), 255, 0.5);
  for (int i = 1; i <= 14; ++i) {
    const double x = i * 255.0 / 14;
    const double at = 180 + x * 40 / 255;
    EXPECT_NEAR(MaskAt(*f, at - 1e-3, 150), 255 - SoftCurve(x), 1.0) << "boundary " << i;
  }
  EXPECT_EQ(MaskAt(*f, 221, 150), 0);
  // Early on the edge is wider than the shape: it starts inside at 255 − S(−c·255/(a − c)).
  f->SetTime(50); // a = 22, c = −18
  const double first = 255 - SoftCurve(18.0 * 255 / 40);
  EXPECT_NEAR(MaskAt(*f, 0.01, 150), first, 2.0);
}

TEST(ClassicFilters, HardEdgeWithoutSoftWidth) {
  auto f = Built(9, 1, 0.5);
  EXPECT_EQ(MaskAt(*f, 199.5, 150), 255);
  EXPECT_EQ(MaskAt(*f, 200.5, 150), 0);
}

TEST(ClassicFilters, ReverseTypes) {
  const std::pair<int, int> reversed[] = {{4, 1}, {5, 1}, {6, 1}, {7, 1}, {7, 3}, {8, 1}, {8, 3}};
  const std::pair<int, int> forward[] = {{4, 2}, {5, 2}, {6, 2}, {7, 2}, {7, 4}, {8, 2}, {8, 4}, {9, 1}, {10, 1}};
  for (auto [c, k] : reversed) EXPECT_TRUE(Built(c, k, 0)->Reverse) << c << "/" << k;
  for (auto [c, k] : forward) EXPECT_FALSE(Built(c, k, 0)->Reverse) << c << "/" << k;
}

TEST(ClassicFilters, MosaicIsRepeatableForASeed) {
  TEffectParams p = NoEdge();
  p.MosaicDX = 8;
  p.MosaicDY = 6;
  p.MosaicSC = 20;
  p.Seed = 1234;
  auto a = Built(1, 0, 0.5, p), b = Built(1, 0, 0.5, p);
  p.Seed = 1235;
  auto c = Built(1, 0, 0.5, p);
  const auto &sa = dynamic_cast<TRandomFilter &>(*a).Starts();
  ASSERT_EQ(sa.size(), 48u);
  EXPECT_EQ(sa, dynamic_cast<TRandomFilter &>(*b).Starts());
  EXPECT_NE(sa, dynamic_cast<TRandomFilter &>(*c).Starts());
  for (int32_t r : sa) {
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 2000);
  }
  // The generator's constants: from state 0 the first value is 1013904223's top 23 bits.
  uint32_t state = 0;
  EXPECT_FLOAT_EQ(TRandomFilter::NextUniform(state), static_cast<float>(1013904223u >> 9) / (1 << 23));
  // Each cell: 255 when its start is below the threshold, fading over 255 after it.
  const double threshold = 0.5 * (2000 + 256) - 256;
  auto tiles = Record(*a);
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 8; ++i) {
      const double d = sa[j * 8 + i] - threshold;
      const double expected = d >= 255 ? 0 : d < 0 ? 255 : 255 - d;
      EXPECT_NEAR(test::AlphaAt(tiles, i * 50 + 25, j * 50 + 25).value_or(0), expected, 1.0);
    }
}

TEST(ClassicFilters, SlideAndPushOffsets) {
  struct {
    int type;
    double bx, by, ax, ay;
  } cases[] = {{1, -300, 0, 100, 0}, {2, 300, 0, -100, 0}, {3, 0, -225, 0, 75}, {4, 0, 225, 0, -75}};
  for (const auto &c : cases) {
    auto f = Built(12, c.type, 0.25);
    ASSERT_EQ(f->Kind(), TFilterKind::Push);
    double dx, dy;
    f->Offset(dx, dy);
    EXPECT_DOUBLE_EQ(dx, c.bx);
    EXPECT_DOUBLE_EQ(dy, c.by);
    dynamic_cast<TSlideFilter &>(*f).OffsetOfA(dx, dy);
    EXPECT_DOUBLE_EQ(dx, c.ax);
    EXPECT_DOUBLE_EQ(dy, c.ay);
  }
  // The slide draws B's visible part, sampled from where it came from.
  auto s = Built(13, 1, 0.25);
  ASSERT_EQ(s->Kind(), TFilterKind::Slide);
  auto tiles = Record(*s);
  ASSERT_EQ(tiles.Batches.size(), 1u);
  for (const TEffectVertex &v : tiles.Batches[0].Triangles) {
    EXPECT_GE(v.X, 0);
    EXPECT_LE(v.X, 100);
    EXPECT_FLOAT_EQ(v.SrcX, v.X + 300);
  }
}

TEST(ClassicFilters, FallbacksAndNearestTypes) {
  auto isFade = [](const std::unique_ptr<TDrawFilter> &f) { return dynamic_cast<TAlphaFilter *>(f.get()) != nullptr; };
  EXPECT_EQ(Built(0, 1, 0), nullptr);
  EXPECT_EQ(Built(-3, 1, 0), nullptr);
  EXPECT_TRUE(isFade(Built(7, 5, 0)));
  EXPECT_TRUE(isFade(Built(7, 0, 0)));
  EXPECT_TRUE(isFade(Built(9, 9, 0)));
  EXPECT_TRUE(isFade(Built(19, 1, 0)));
  EXPECT_TRUE(isFade(Built(1000000, 1, 0)));
  EXPECT_TRUE(isFade(Built(18, 1, 0))); // no hook
  auto none = BuildTransition({0, 0, 400, 300}, 18, 1, NoEdge(), 1000,
                              [](const TEffectParams &, const TAreaRect &) { return std::unique_ptr<TDrawFilter>(); });
  EXPECT_TRUE(isFade(none));
  // Types outside the range of a class without a fallback take the nearest.
  EXPECT_EQ(Built(12, 9, 0)->Type, 4);
  EXPECT_EQ(Built(13, -2, 0)->Type, 1);
  EXPECT_EQ(Built(8, 7, 0)->Type, 4);
}

TEST(ClassicFilters, DurationAndTime) {
  auto f = BuildTransition({0, 0, 400, 300}, 2, 0, NoEdge(), 0);
  f->SetTime(500);
  EXPECT_EQ(f->Progress(), 0);
  f = Built(2, 0, 0);
  f->SetTime(-5);
  EXPECT_EQ(f->Time, 0);
  f->SetTime(5000);
  EXPECT_EQ(f->Time, 1000);
  f->SetTime(std::nan(""));
  EXPECT_EQ(f->Time, 0);
}

// Bad parameters give finite output of bounded size, whatever the class.
TEST(ClassicFilters, BadParametersStayBounded) {
  TEffectParams bad = NoEdge();
  bad.Smoothline = -3;
  bad.MosaicDX = 0;
  bad.MosaicDY = -7;
  bad.MosaicSC = -50;
  bad.CenterX = 2000000000;
  bad.CenterY = -2000000000;
  TEffectParams huge = NoEdge();
  huge.Smoothline = 1e30f;
  huge.MosaicDX = 1000000000;
  huge.MosaicDY = 1000000000;
  huge.MosaicSC = 1000000000;
  TEffectParams nan = NoEdge();
  nan.Smoothline = std::nanf("");
  const TAreaRect areas[] = {{0, 0, 400, 300}, {0, 0, 0, 0}, {10, 10, 5, 5}, {0, 0, 1, 100000}};
  for (const TEffectParams &p : {bad, huge, nan})
    for (const TAreaRect &area : areas)
      for (int c = 1; c <= 13; ++c)
        for (int k : {-1, 1, 2, 17})
          for (double t : {0.5, 1.0}) {
            auto f = Built(c, k, t, p, area);
            ASSERT_TRUE(f);
            EXPECT_GE(f->Edge, 0);
            auto tiles = Record(*f);
            EXPECT_LE(tiles.TriangleCount(), 140000u);
            for (const auto &b : tiles.Batches)
              for (const TEffectVertex &v : b.Triangles)
                ASSERT_TRUE(std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.SrcX)) << c << "/" << k;
          }
}

} // namespace
} // namespace kel
