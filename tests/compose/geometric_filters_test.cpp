#include <gtest/gtest.h>

#include <cmath>

#include "compose/geometric_filters.h"
#include "compose/roll_effect.h"
#include "transition_test_util.h"

namespace kel {
namespace {

using test::Built;
using test::NoEdge;
using test::Record;

constexpr double kPi = 3.14159265358979323846;

TEST(PageRoll, MappingAboutTheLine) {
  TRoller r;
  r.Layout({0, 0, 400, 300}, 1, 0, 20, kPi, false, 0.125, false);
  EXPECT_EQ(r.Start, -20);
  EXPECT_EQ(r.End, 400);
  r.SetProgress((100.0 + 20) / 420);
  ASSERT_NEAR(r.Line, 100, 1e-9);
  EXPECT_EQ(r.Map(50).along, 50) << "the flat part stays";
  EXPECT_NEAR(r.Map(100 + 20 * kPi / 2).along, 120, 1e-9) << "a quarter round: one radius ahead";
  EXPECT_NEAR(r.Map(100 + 20 * kPi).along, 100, 1e-9) << "half round: back above the line";
  EXPECT_NEAR(r.Map(100 + 2 * kPi * 20).along, 100 - kPi * 20, 1e-9) << "beyond: flat behind the cylinder";
  EXPECT_EQ(r.Map(100 + 2 * kPi * 20).depth, 0) << "no depth in 2D";
  EXPECT_NEAR(r.Shade(50), 255, 1e-9);
  EXPECT_NEAR(r.Shade(100 + 20 * kPi / 2), 50, 1e-9);
  EXPECT_NEAR(r.TurnOver(), 100 + 20 * kPi / 2, 1e-9);
  // Wider variants wrap three quarters at most.
  r.Layout({0, 0, 400, 300}, 1, 0, 20, 2 * kPi, false, 0.125, false);
  EXPECT_NEAR(r.ThetaMax, 3 * kPi / 2, 1e-6);
}

TEST(PageRoll, ThreeDimensionalDepthAndTurn) {
  TRoller r;
  r.Layout({0, 0, 400, 300}, 1, 0, 20, kPi, true, 0.5, false);
  EXPECT_NEAR(r.Start, -kPi / 2 * 20, 1e-9);
  r.SetProgress(0.5);
  const double line = r.Line;
  EXPECT_NEAR(r.Map(line + 20 * kPi).depth, -2 * 20 * 0.5, 1e-9) << "half round rises 2r·k";
  // Before the line reaches the start edge the wrapped page turns about it; at the very
  // start it is turned by a quarter.
  r.SetProgress(0);
  const auto m = r.Map(10);
  EXPECT_TRUE(std::isfinite(m.along) && std::isfinite(m.depth));
  // Curving 0 would divide: the roll is the flat one.
  r.Layout({0, 0, 400, 300}, 1, 0, 20, kPi, true, 0, false);
  EXPECT_FALSE(r.Roll3D);
  r.SetProgress(0.3);
  for (double a = 0; a <= 400; a += 7) {
    const auto p = r.Map(a);
    ASSERT_TRUE(std::isfinite(p.along) && p.depth == 0) << a;
  }
}

TEST(PageRoll, StripsWalkTheAreaWithoutStalling) {
  TRoller r;
  r.Layout({0, 0, 400, 300}, 1, 0, 20, kPi, false, 0.125, false);
  r.SetProgress(0.5);
  const auto strips = r.Strips();
  ASSERT_GE(strips.size(), 2u);
  EXPECT_EQ(strips.front(), 0);
  EXPECT_EQ(strips.back(), 400);
  for (size_t i = 1; i < strips.size(); ++i) {
    EXPECT_GT(strips[i], strips[i - 1]);
    EXPECT_LE(strips[i] - strips[i - 1], 50 + 1e-9);
  }
  EXPECT_NE(std::find(strips.begin(), strips.end(), r.TurnOver()), strips.end()) << "a strip ends at the turn-over";
  // Inside the curved zone the step is max(3, r div 10) = 3.
  int narrow = 0;
  for (size_t i = 1; i < strips.size(); ++i) narrow += strips[i] - strips[i - 1] <= 3 + 1e-9;
  EXPECT_GT(narrow, 10);
  // Degenerate areas and radii end.
  for (const TAreaRect &a : {TAreaRect{0, 0, 0, 0}, TAreaRect{0, 0, 1e-9, 5}, TAreaRect{0, 0, 400, 300}})
    for (double radius : {0.0, -5.0, 1e12, std::nan("")}) {
      r.Layout(a, 0.70710677, 0.70710677, radius, kPi, true, 0.125, false);
      r.SetProgress(0.4);
      EXPECT_LT(r.Strips().size(), 1000u);
    }
}

TEST(PageRoll, DirectionsTypesAndDrawing) {
  struct {
    int cls, type;
    double dx, dy;
    bool reverse;
  } cases[] = {{14, 1, 1, 0, false},         {14, 2, 0, 1, false},        {14, 5, -1, 0, true},
               {14, 6, 0, -1, true},         {15, 1, 0.70710677, 0.70710677, false},
               {15, 3, -0.70710677, -0.70710677, false}, {15, 8, -0.70710677, 0.70710677, true}};
  for (const auto &c : cases) {
    auto f = Built(c.cls, c.type, 0.5);
    auto &roll = dynamic_cast<TRollEffect &>(*f);
    EXPECT_DOUBLE_EQ(roll.Dx, c.dx) << c.cls << "/" << c.type;
    EXPECT_DOUBLE_EQ(roll.Dy, c.dy) << c.cls << "/" << c.type;
    EXPECT_EQ(roll.Reverse, c.reverse) << c.cls << "/" << c.type;
    EXPECT_TRUE(roll.ReplicateEdges);
    auto tiles = Record(*f);
    EXPECT_GT(tiles.TriangleCount(), 0u);
  }
  // Types outside 1–8 take the nearest instead of failing.
  EXPECT_EQ(Built(14, 0, 0.5)->Type, 1);
  EXPECT_EQ(Built(15, 12, 0.5)->Type, 8);
  // Back strips in the back colour, untextured and shaded.
  TEffectParams p = NoEdge();
  p.RollUseBackColor = true;
  p.RollBackColor = TBgr{0, 255, 0};
  auto f = Built(14, 1, 0.5, p);
  auto tiles = Record(*f);
  ASSERT_EQ(tiles.Batches.size(), 2u);
  EXPECT_EQ(tiles.Batches[0].Source, 1);
  EXPECT_EQ(tiles.Batches[1].Source, 0);
  ASSERT_FALSE(tiles.Batches[1].Triangles.empty());
  for (const TEffectVertex &v : tiles.Batches[1].Triangles) EXPECT_EQ(v.Color & 0xFFFF00FFu, 0xFF000000u);
}

TEST(Overturn, CardCorners) {
  TEffectParams p = NoEdge();
  p.FlipSmooth = false;
  for (int type = 1; type <= 4; ++type)
    for (bool centre : {false, true}) {
      p.FlipCenter = centre;
      auto f = Built(16, type, 0.5, p);
      auto &o = dynamic_cast<TOverturnEffect &>(*f);
      EXPECT_EQ(o.Mode, type + (centre ? 4 : 0));
      const auto c = o.Corners();
      // Edge-on half-way: both edges on the centre line.
      if (type <= 2) {
        EXPECT_NEAR(c[0].X, 200, 1e-3);
        EXPECT_NEAR(c[1].X, 200, 1e-3);
      } else {
        EXPECT_NEAR(c[0].Y, 150, 1e-3);
        EXPECT_NEAR(c[3].Y, 150, 1e-3);
      }
      // At a quarter and three quarters the card is never mirrored.
      for (double q : {0.25, 0.75}) {
        f->SetTime(q * 1000);
        const auto d = o.Corners();
        if (type <= 2)
          EXPECT_LT(d[0].X, d[1].X) << type << " at " << q;
        else
          EXPECT_LT(d[0].Y, d[3].Y) << type << " at " << q;
        // About an edge one side stays in the screen plane; about the centre they mirror.
        if (!centre)
          EXPECT_TRUE(d[0].Z == 0 || d[2].Z == 0);
        else
          EXPECT_NEAR(d[0].Z, -d[2].Z, 1e-3);
      }
    }
  auto f = Built(16, 1, 0, p);
  const auto c = dynamic_cast<TOverturnEffect &>(*f).Corners();
  EXPECT_EQ(c[0].X, 0);
  EXPECT_EQ(c[2].X, 400);
  EXPECT_EQ(c[0].Color, 0xFFFFFFFFu) << "grey round(|cos 0|·155 + 100) = 255";
  EXPECT_NEAR(EaseInOut(0.25), 0.125, 1e-12);
  EXPECT_NEAR(EaseInOut(0.75), 0.875, 1e-12);
}

TEST(Swap, RestsAtTheEndsAndPassesTheRoleExplicitly) {
  auto f = Built(17, 1, 0);
  auto &s = dynamic_cast<TTwoSlidesEffect &>(*f);
  for (auto [x, y] : {std::pair{0.0, 0.0}, {400.0, 300.0}}) {
    const TEffectVertex a = s.MapPoint(x, y, TSlideRole::A);
    EXPECT_NEAR(a.X, x, 1e-3);
    EXPECT_NEAR(a.Y, y, 1e-3);
    EXPECT_NEAR(a.Z, 0, 1e-3);
  }
  f->SetTime(1000);
  for (auto [x, y] : {std::pair{0.0, 0.0}, {400.0, 300.0}}) {
    const TEffectVertex b = s.MapPoint(x, y, TSlideRole::B);
    EXPECT_NEAR(b.X, x, 1e-3);
    EXPECT_NEAR(b.Z, 0, 1e-3);
  }
  // Half-way both are out of place in opposite directions, and far back.
  f->SetTime(500);
  const TEffectVertex a = s.MapPoint(200, 150, TSlideRole::A), b = s.MapPoint(200, 150, TSlideRole::B);
  EXPECT_GT(a.X, 200);
  EXPECT_LT(b.X, 200);
  EXPECT_GT(a.Z, 300);
  // The same call twice gives the same answer: nothing is counted.
  const TEffectVertex again = s.MapPoint(200, 150, TSlideRole::A);
  EXPECT_EQ(again.X, a.X);
  // Types 1 and 2 add the reflection (two batches per slide), 3 and 4 do not.
  EXPECT_EQ(Record(*Built(17, 2, 0.3)).Batches.size(), 2u);
  EXPECT_EQ(Record(*Built(17, 3, 0.3)).Batches.size(), 1u);
  // The reflection fades: 0 at a third of the height, 128 at the bottom.
  auto tiles = Record(*Built(17, 1, 0.3));
  uint32_t lo = 255, hi = 0;
  for (const TEffectVertex &v : tiles.Batches[0].Triangles) {
    lo = std::min(lo, v.Color >> 24);
    hi = std::max(hi, v.Color >> 24);
  }
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(hi, 128u);
}

TEST(Geometric, BadParametersStayFinite) {
  TEffectParams bad = NoEdge();
  bad.RollDiameter = -1e30f;
  bad.RollCurving = 0;
  bad.Roll3D = true;
  bad.FlipCurving = std::nanf("");
  bad.SwapDepth = -1e30f;
  bad.SwapWidth = std::nanf("");
  bad.SwapMaxAngle = 1e30f;
  for (int c = 14; c <= 17; ++c)
    for (int k : {-3, 1, 4, 8, 99})
      for (double t : {0.0, 0.5, 1.0})
        for (const TAreaRect &area : {TAreaRect{0, 0, 400, 300}, TAreaRect{0, 0, 0, 0}}) {
          auto f = Built(c, k, t, bad, area);
          auto tiles = Record(*f, TSlideRole::A);
          EXPECT_LT(tiles.TriangleCount(), 20000u);
          for (const auto &b : tiles.Batches)
            for (const TEffectVertex &v : b.Triangles)
              ASSERT_TRUE(std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z)) << c << "/" << k;
        }
}

} // namespace
} // namespace kel
