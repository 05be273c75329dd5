#include <gtest/gtest.h>

#include <cmath>

#include "compose/effect_tiles.h"

namespace kel {
namespace {

TEffectVertex V(float x, float y, uint32_t alpha) {
  TEffectVertex v;
  v.X = v.SrcX = x;
  v.Y = v.SrcY = y;
  v.Color = alpha << 24;
  return v;
}

TEST(Separator, SplitsAcrossColumnsWithInterpolatedValues) {
  T2DSeparator s({0, 100, 200}, {0, 100});
  std::vector<std::pair<size_t, std::vector<TEffectVertex>>> pieces;
  // From x = 50 (alpha 0) to x = 150 (alpha 200): the cut at x = 100 gets alpha 100.
  s.Split(V(50, 10, 0), V(150, 10, 200), V(50, 90, 0),
          [&](size_t col, size_t row, const std::vector<TEffectVertex> &poly) {
            EXPECT_EQ(row, 0u);
            pieces.emplace_back(col, poly);
          });
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].first, 0u);
  EXPECT_EQ(pieces[1].first, 1u);
  for (const auto &[col, poly] : pieces)
    for (const TEffectVertex &v : poly) {
      EXPECT_GE(v.SrcX, col * 100.0f);
      EXPECT_LE(v.SrcX, col * 100.0f + 100);
      const double expected = (v.SrcX - 50) * 2; // alpha grows by 2 a pixel along x
      if (v.SrcY == 10) {
        EXPECT_NEAR(v.Color >> 24, expected, 1.0);
      }
    }
  // The right piece is the triangle's tip beyond x = 100.
  EXPECT_EQ(pieces[1].second.size(), 3u);
}

TEST(Separator, DropsWhatLiesOutsideAndBadInput) {
  T2DSeparator s({0, 100}, {0, 100});
  int count = 0;
  auto piece = [&](size_t, size_t, const std::vector<TEffectVertex> &) { ++count; };
  s.Split(V(200, 10, 0), V(300, 10, 0), V(200, 90, 0), piece);
  EXPECT_EQ(count, 0);
  s.Split(V(std::nanf(""), 10, 0), V(30, 10, 0), V(20, 90, 0), piece);
  EXPECT_EQ(count, 0);
  // A triangle larger than the grid is cut to it: one piece, a square.
  std::vector<TEffectVertex> got;
  s.Split(V(-1000, -1000, 255), V(3000, -1000, 255), V(-1000, 3000, 255),
          [&](size_t, size_t, const std::vector<TEffectVertex> &poly) { got = poly; });
  ASSERT_EQ(got.size(), 4u);
  for (const TEffectVertex &v : got) {
    EXPECT_TRUE(v.SrcX == 0 || v.SrcX == 100);
    EXPECT_TRUE(v.SrcY == 0 || v.SrcY == 100);
  }
  // Boundaries that do not increase are dropped.
  T2DSeparator odd(std::vector<double>{0, 50, 50, std::nan(""), 20, 100}, std::vector<double>{0, 100});
  EXPECT_EQ(odd.Columns(), (std::vector<double>{0, 50, 100}));
}

TEST(Separator, SplitTilesFanEachPiece) {
  TSplitTiles tiles(T2DSeparator({0, 100, 200}, {0, 100, 200}));
  tiles.Begin(1);
  // A quad over four cells: each half covers one cell whole and two in part.
  tiles.AddQuad(V(0, 0, 255), V(200, 0, 255), V(200, 200, 255), V(0, 200, 255));
  tiles.End();
  ASSERT_EQ(tiles.Batches.size(), 1u);
  EXPECT_EQ(tiles.TriangleCount(), 8u); // each half: two corner pieces and a square
}

} // namespace
} // namespace kel
