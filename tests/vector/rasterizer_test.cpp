#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "core/exceptions.h"
#include "vector/path_builder.h"
#include "vector/rasterizer.h"

namespace kel {
namespace {

// Coverage of every pixel of a W × H grid after filling a path.
struct TCoverageGrid {
  int32_t W, H;
  std::vector<int> Cells;
  int calls = 0;
  TCoverageGrid(int32_t w, int32_t h) : W(w), H(h), Cells(static_cast<size_t>(w * h), 0) {}
  int At(int x, int y) const { return Cells[static_cast<size_t>(y * W + x)]; }
  int Sum() const {
    int s = 0;
    for (int c : Cells) s += c;
    return s;
  }
};

TCoverageGrid Fill(const TPath &path, bool evenOdd, int32_t w, int32_t h, bool *walked = nullptr) {
  TOutline outline;
  outline.Reset();
  outline.SetEvenOdd(evenOdd);
  bool ok = AddPathToOutline(path, outline, TTransform3{});
  if (walked) *walked = ok;
  outline.Close();
  TCoverageGrid grid(w, h);
  TRasterizer r;
  r.Fill(outline, w, h, [&](int32_t row, const uint16_t *cov, int32_t first, int32_t last) {
    EXPECT_GE(row, 0);
    EXPECT_LT(row, h);
    EXPECT_GE(first, 0);
    EXPECT_LT(last, w);
    for (int32_t c = first; c <= last; ++c) {
      EXPECT_LE(cov[c], 256);
      grid.Cells[static_cast<size_t>(row * w + c)] += cov[c];
    }
    ++grid.calls;
  });
  return grid;
}

TPath Rect(float l, float t, float r, float b) {
  TPath p;
  p.AddRect(l, t, r, b);
  return p;
}

TEST(Rasterizer, ExactSquares) {
  struct Case {
    float l, t, r, b;
    std::map<std::pair<int, int>, int> expected; // everything else 0
  };
  std::vector<Case> cases;
  {
    Case c{0, 0, 10, 10, {}};
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) c.expected[{x, y}] = 256;
    cases.push_back(c);
  }
  cases.push_back({0.5f, 0.5f, 1.5f, 1.5f, {{{0, 0}, 64}, {{1, 0}, 64}, {{0, 1}, 64}, {{1, 1}, 64}}});
  // A quarter pixel wide, a full pixel high: 4 sixteenths on 16 sub-scanlines.
  cases.push_back({2.25f, 3, 2.5f, 4, {{{2, 3}, 64}}});
  // Negative coordinates: only the part inside the grid is counted, nothing wraps around.
  cases.push_back({-5, -5, 1, 1, {{{0, 0}, 256}}});
  cases.push_back({-3.5f, 1, 0.5f, 2, {{{0, 1}, 128}}});
  // Beyond the right and bottom edges.
  cases.push_back({11, 11, 40, 40, {{{11, 11}, 256}}});
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.l << "," << c.t << "," << c.r << "," << c.b);
    TCoverageGrid g = Fill(Rect(c.l, c.t, c.r, c.b), false, 12, 12);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        auto it = c.expected.find({x, y});
        EXPECT_EQ(g.At(x, y), it == c.expected.end() ? 0 : it->second) << x << "," << y;
      }
  }
}

TEST(Rasterizer, RowsArriveOncePerTouchedRow) {
  TCoverageGrid g = Fill(Rect(0, 0, 10, 10), false, 12, 12);
  EXPECT_EQ(g.calls, 10);
  // A shape entirely outside gives no rows at all.
  EXPECT_EQ(Fill(Rect(-20, -20, -10, -10), false, 12, 12).calls, 0);
  EXPECT_EQ(Fill(Rect(0, 20, 5, 30), false, 12, 12).calls, 0);
}

TEST(Rasterizer, FillRules) {
  // Two overlapping squares in the same direction: the overlap (2..4 × 2..4) is filled
  // with non-zero and empty with even-odd; a counter-wound inner square is a hole in both.
  TPath same = Rect(0, 0, 4, 4);
  for (auto p : Rect(2, 2, 6, 6).Points) same.Points.push_back(p);
  TPath hole = Rect(0, 0, 6, 6);
  hole.MoveTo(2, 2);
  hole.LineTo(2, 4);
  hole.LineTo(4, 4);
  hole.LineTo(4, 2);
  struct Case {
    const TPath *path;
    bool evenOdd;
    int overlap;
  } cases[] = {{&same, false, 256}, {&same, true, 0}, {&hole, false, 0}, {&hole, true, 0}};
  for (const auto &c : cases) {
    TCoverageGrid g = Fill(*c.path, c.evenOdd, 8, 8);
    EXPECT_EQ(g.At(2, 2), c.overlap);
    EXPECT_EQ(g.At(3, 3), c.overlap);
    EXPECT_EQ(g.At(0, 0), 256);
    EXPECT_EQ(g.At(1, 3), 256);
  }
}

TEST(Rasterizer, TriangleAreaAndCurves) {
  // Half of a 8 × 8 square: the total coverage is close to the exact area.
  TPath tri;
  tri.MoveTo(0, 0);
  tri.LineTo(8, 0);
  tri.LineTo(0, 8);
  EXPECT_NEAR(Fill(tri, false, 10, 10).Sum(), 32 * 256, 40);
  // A circle of radius 20 from four cubic quarters: area π r².
  const float r = 20, k = 0.5522847f * r, c = 25;
  TPath circle;
  circle.MoveTo(c + r, c);
  circle.Add(c + r, c + k, kPathCubic);
  circle.Add(c + k, c + r, kPathCubic);
  circle.Add(c, c + r, kPathCubic);
  circle.Add(c - k, c + r, kPathCubic);
  circle.Add(c - r, c + k, kPathCubic);
  circle.Add(c - r, c, kPathCubic);
  circle.Add(c - r, c - k, kPathCubic);
  circle.Add(c - k, c - r, kPathCubic);
  circle.Add(c, c - r, kPathCubic);
  circle.Add(c + k, c - r, kPathCubic);
  circle.Add(c + r, c - k, kPathCubic);
  circle.Add(c + r, c, kPathCubic);
  TCoverageGrid g = Fill(circle, false, 50, 50);
  EXPECT_NEAR(g.Sum() / 256.0, 3.14159265 * r * r, 0.01 * 3.14159265 * r * r);
  EXPECT_EQ(g.At(25, 25), 256);
  EXPECT_EQ(g.At(2, 2), 0);
  // The same circle from quadratic pieces through the square's corners differs only a little.
  TPath quad;
  quad.MoveTo(c + r, c);
  quad.Add(c + r, c + r, kPathQuadratic);
  quad.Add(c, c + r, kPathQuadratic);
  quad.Add(c - r, c + r, kPathQuadratic);
  quad.Add(c - r, c, kPathQuadratic);
  // Half the diamond plus two parabolic segments of 2/3 of their triangles.
  EXPECT_NEAR(Fill(quad, false, 50, 50).Sum() / 256.0, r * r * (1 + 2.0 / 3), 8);
}

TEST(Rasterizer, MalformedPaths) {
  bool walked = true;
  // Not beginning with a move: nothing is drawn.
  TPath noMove;
  noMove.LineTo(0, 0);
  noMove.LineTo(5, 0);
  noMove.LineTo(5, 5);
  EXPECT_EQ(Fill(noMove, false, 8, 8, &walked).Sum(), 0);
  EXPECT_FALSE(walked);
  // A break not followed by a move ends the walk; the contour before it stays.
  TPath brk = Rect(0, 0, 2, 2);
  brk.Add(0, 0, kPathBreak);
  brk.LineTo(7, 7);
  brk.LineTo(7, 0);
  TCoverageGrid g = Fill(brk, false, 8, 8, &walked);
  EXPECT_FALSE(walked);
  EXPECT_EQ(g.Sum(), 4 * 256);
  // A break followed by a move continues.
  TPath brk2 = Rect(0, 0, 2, 2);
  brk2.Add(0, 0, kPathBreak);
  for (auto p : Rect(4, 4, 6, 6).Points) brk2.Points.push_back(p);
  EXPECT_EQ(Fill(brk2, false, 8, 8, &walked).Sum(), 8 * 256);
  EXPECT_TRUE(walked);
  // A path ending inside a curve keeps what came before it and reads nothing past its end.
  for (int32_t kind : {kPathQuadratic, kPathCubic}) {
    TPath cut = Rect(0, 0, 2, 2);
    cut.Add(5, 5, kind);
    EXPECT_EQ(Fill(cut, false, 8, 8, &walked).Sum(), 4 * 256);
    EXPECT_FALSE(walked);
  }
  // Unknown kinds are a programming error with its text.
  TPath bad = Rect(0, 0, 2, 2);
  bad.Add(1, 1, 5);
  try {
    Fill(bad, false, 8, 8);
    ADD_FAILURE() << "no error";
  } catch (const EAssertion &e) {
    EXPECT_EQ(e.Text(), "Unknown Path Command");
  }
  // Huge and NaN coordinates are clamped; the fill stays bounded.
  TPath huge;
  huge.MoveTo(-1e30f, -1e30f);
  huge.Add(1e30f, std::nanf(""), kPathCubic);
  huge.Add(std::nanf(""), 1e30f, kPathCubic);
  huge.Add(3e9f, 3e9f, kPathCubic);
  huge.LineTo(0, 1e30f);
  EXPECT_LE(Fill(huge, false, 8, 8).Sum(), 64 * 256);
}

TEST(Rasterizer, OutlineNeedsAStart) {
  TOutline o;
  o.Reset();
  try {
    o.LineTo(1, 1);
    ADD_FAILURE() << "no error";
  } catch (const EAssertion &e) {
    EXPECT_EQ(e.Text(), "TOutline.AddPoint Error: No Start Point or Closed Outline");
  }
  o.MoveTo(0, 0);
  o.LineTo(4, 0);
  o.LineTo(4, 4);
  o.Close();
  EXPECT_EQ(o.EdgeCount(), 2u); // the horizontal edge is dropped
  EXPECT_THROW(o.LineTo(1, 1), EAssertion);
}

} // namespace
} // namespace kel
