// The rasterizer against a plain, slow implementation of its scan conversion rule, on
// tables of shapes and a seeded random sweep: every coverage value must be equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vector/path_builder.h"
#include "vector/rasterizer.h"

namespace kel {
namespace {

using TContour = std::vector<std::pair<float, float>>;
using TShape = std::vector<TContour>;

// ---- The rule, written out one sub-scanline and one crossing at a time ----

struct TRefEdge {
  int64_t X0, Y0, DY;
  float Slope;
  int Dir;
};

int64_t RefFixed(float v) {
  if (std::isnan(v)) return 0;
  const double d = std::nearbyint(static_cast<double>(v) * 16.0);
  const double limit = double((int64_t{1} << 30) - 1); // the outline's fixed-point range
  return static_cast<int64_t>(std::clamp(d, -limit, limit));
}

std::vector<int> ReferenceCoverage(const TShape &shape, bool evenOdd, int32_t w, int32_t h) {
  std::vector<TRefEdge> edges;
  for (const TContour &c : shape) {
    for (size_t i = 0; i < c.size(); ++i) {
      const auto &p = c[i];
      const auto &q = c[(i + 1) % c.size()];
      int64_t x0 = RefFixed(p.first), y0 = RefFixed(p.second);
      int64_t x1 = RefFixed(q.first), y1 = RefFixed(q.second);
      if (y0 == y1) continue;
      int dir = -1; // drawn downward
      if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = 1;
      }
      const float slope = static_cast<float>(x1 - x0) / static_cast<float>(y1 - y0);
      edges.push_back({x0, y0, y1 - y0, slope, dir});
    }
  }
  std::vector<int> grid(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  const int64_t right = int64_t{w} * 16;
  const int mask = evenOdd ? 1 : -1;
  std::vector<std::pair<int64_t, int>> crossings;
  for (int64_t j = 0; j < int64_t{h} * 16; ++j) {
    crossings.clear();
    for (const TRefEdge &e : edges) {
      if (j < e.Y0 || j - e.Y0 >= e.DY) continue;
      // x0 + round((j − y0 + 0.5) × slope), the product exact (long double holds 64 bits).
      const long double t = (static_cast<long double>(j - e.Y0) + 0.5L) * static_cast<long double>(e.Slope);
      crossings.push_back({e.X0 + static_cast<int64_t>(std::nearbyintl(t)), e.Dir});
    }
    std::sort(crossings.begin(), crossings.end());
    int64_t s = 0;
    int wind = 0, r = 0;
    for (const auto &[x, dir] : crossings) {
      const int64_t xc = std::min(x, right);
      if (wind == 0) r = dir;
      if (s < xc && ((wind * r) & mask) > 0) {
        // Count the span's sixteenths column by column, only those inside the bitmap.
        const int64_t a = std::max<int64_t>(s, 0), b = xc;
        for (int64_t col = a >> 4; a < b && col <= (b - 1) >> 4; ++col) {
          const int64_t lo = std::max(a, col * 16), hi = std::min(b, col * 16 + 16);
          grid[static_cast<size_t>((j >> 4) * w + col)] += static_cast<int>(hi - lo);
        }
      }
      s = xc;
      wind += dir;
      if (x >= right) break;
    }
  }
  return grid;
}

// ---- The rasterizer under test ----

std::vector<int> RasterCoverage(const TShape &shape, bool evenOdd, int32_t w, int32_t h, TOutline &outline,
                                TRasterizer &rasterizer) {
  TPath path;
  for (const TContour &c : shape) {
    if (c.empty()) continue;
    path.MoveTo(c[0].first, c[0].second);
    for (size_t i = 1; i < c.size(); ++i) path.LineTo(c[i].first, c[i].second);
  }
  outline.Reset();
  outline.SetEvenOdd(evenOdd);
  AddPathToOutline(path, outline, TTransform3{});
  outline.Close();
  std::vector<int> grid(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  std::vector<int> rowCalls(static_cast<size_t>(h), 0);
  rasterizer.Fill(outline, w, h, [&](int32_t row, const uint16_t *cov, int32_t first, int32_t last) {
    ASSERT_GE(row, 0);
    ASSERT_LT(row, h);
    ASSERT_GE(first, 0);
    ASSERT_LE(first, last);
    ASSERT_LT(last, w);
    ++rowCalls[static_cast<size_t>(row)];
    for (int32_t c = first; c <= last; ++c) grid[static_cast<size_t>(row * w + c)] += cov[c];
  });
  for (int32_t y = 0; y < h; ++y) EXPECT_LE(rowCalls[static_cast<size_t>(y)], 1) << "row " << y;
  return grid;
}

void ExpectSameCoverage(const TShape &shape, bool evenOdd, int32_t w, int32_t h, TOutline &outline,
                        TRasterizer &rasterizer) {
  const std::vector<int> want = ReferenceCoverage(shape, evenOdd, w, h);
  const std::vector<int> got = RasterCoverage(shape, evenOdd, w, h, outline, rasterizer);
  int shown = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y * w + x);
      if (got[i] != want[i] && shown++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << got[i] << " instead of " << want[i]
                      << (evenOdd ? " (even-odd)" : " (non-zero)");
      if (want[i] > 256) ADD_FAILURE() << "the reference itself went beyond 256";
    }
}

std::string Describe(const TShape &shape) {
  std::ostringstream s;
  s.precision(9);
  for (const TContour &c : shape) {
    s << "[";
    for (const auto &[x, y] : c) s << " (" << x << "," << y << ")";
    s << " ] ";
  }
  return s.str();
}

// ---- Shapes ----

// Raw 32-bit numbers of a fixed generator turned into coordinates the same way everywhere.
class TShapeRandom {
public:
  explicit TShapeRandom(uint32_t seed) : fGen(seed) {}
  double Unit() { return fGen() / 4294967296.0; }
  int32_t Int(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(fGen() % uint32_t(hi - lo + 1)); }
  float Range(double lo, double hi) { return static_cast<float>(lo + (hi - lo) * Unit()); }
  // On a 1/32 grid: points on half sixteenths make the rounding ties of the rule.
  float Grid(double lo, double hi) { return static_cast<float>(std::floor(Range(lo, hi) * 32.0) / 32.0); }

private:
  std::mt19937 fGen;
};

TContour Polygon(TShapeRandom &r, int n, double lo, double hi, bool grid) {
  TContour c;
  for (int i = 0; i < n; ++i) {
    if (grid)
      c.push_back({r.Grid(lo, hi), r.Grid(lo, hi)});
    else
      c.push_back({r.Range(lo, hi), r.Range(lo, hi)});
  }
  return c;
}

// A regular polygon of radius rx × ry, its points visited k at a time: k > 1 makes a star
// whose middle is wound several times; reversed it winds the other way.
TContour Star(float cx, float cy, float rx, float ry, int n, int k, bool reversed, float turn = 0.3f) {
  TContour c;
  for (int i = 0; i < n; ++i) {
    const double a = turn + 2 * M_PI * double((i * k) % n) / n;
    c.push_back({cx + rx * float(std::cos(a)), cy + ry * float(std::sin(a))});
  }
  if (reversed) std::reverse(c.begin(), c.end());
  return c;
}

TContour Box(float l, float t, float r, float b, bool reversed = false) {
  TContour c{{l, t}, {r, t}, {r, b}, {l, b}};
  if (reversed) std::reverse(c.begin(), c.end());
  return c;
}

TEST(RasterizerReference, TableOfShapes) {
  struct Case {
    const char *name;
    TShape shape;
    int32_t w, h;
  };
  std::vector<Case> cases = {
      {"pixel-aligned box", {Box(2, 3, 9, 7)}, 12, 10},
      {"box on half sixteenths", {Box(2.03125f, 3.09375f, 9.46875f, 7.53125f)}, 12, 10},
      {"box reaching the right edge", {Box(5, 1, 12, 4)}, 12, 6},
      {"box beyond every side", {Box(-3, -2, 15, 9)}, 12, 6},
      {"box left of the bitmap", {Box(-30, 1, -2, 4)}, 12, 6},
      {"box right of the bitmap", {Box(13, 1, 30, 4)}, 12, 6},
      {"sliver of one sixteenth", {Box(3.5f, 0.25f, 3.5625f, 5.75f)}, 8, 8},
      {"flat sliver", {Box(0.5f, 2.5f, 7.5f, 2.5625f)}, 8, 8},
      {"smaller than a sixteenth", {{{1.01f, 1.01f}, {1.04f, 1.02f}, {1.02f, 1.05f}}}, 4, 4},
      {"box with a hole", {Box(1, 1, 11, 11), Box(3.5f, 3.5f, 8.25f, 8.25f, true)}, 12, 12},
      {"hole wound the same way", {Box(1, 1, 11, 11), Box(3.5f, 3.5f, 8.25f, 8.25f)}, 12, 12},
      {"same box twice", {Box(1.5f, 1.5f, 6.5f, 6.5f), Box(1.5f, 1.5f, 6.5f, 6.5f)}, 8, 8},
      {"same box both ways", {Box(1.5f, 1.5f, 6.5f, 6.5f), Box(1.5f, 1.5f, 6.5f, 6.5f, true)}, 8, 8},
      {"pentagram", {Star(10, 10, 9, 9, 5, 2, false)}, 20, 20},
      {"seven-pointed star wound thrice", {Star(12, 12, 11, 10, 7, 3, false)}, 24, 24},
      {"stars both ways", {Star(12, 12, 11, 10, 7, 3, false), Star(13, 11, 8, 9, 9, 4, true)}, 26, 26},
      {"ring from two circles", {Star(16, 16, 14, 14, 48, 1, false), Star(16, 16, 9, 9, 40, 1, true)}, 32, 32},
      {"thin ring", {Star(16, 16, 14, 14, 64, 1, false), Star(16, 16, 13.5f, 13.5f, 64, 1, true)}, 32, 32},
      {"bow tie", {{{1, 1}, {11, 9}, {11, 1}, {1, 9}}}, 12, 10},
      {"comb of spikes", {{{0.5f, 9}, {1.5f, 0.2f}, {2.5f, 9}, {3.1f, 0.7f}, {3.6f, 9}, {4.2f, 2.2f}, {5.9f, 9},
                           {6.2f, 0.1f}, {6.3f, 9}, {8.8f, 1.3f}, {9.9f, 9}, {9.9f, 9.9f}, {0.5f, 9.9f}}},
       10, 10},
      {"spikes meeting at a point", {{{5, 5}, {0, 0.5f}, {0, 1}, {5, 5}, {10, 0.5f}, {10, 1.3f}, {5, 5}, {9.7f, 9.9f}, {0.2f, 9.1f}}},
       10, 10},
      {"near-horizontal crossing edges", {{{0, 3}, {12, 3.3f}, {12, 3.9f}, {0, 3.1f}}, {{0, 3.6f}, {12, 3.05f}, {12, 3.7f}}}, 12, 6},
      {"huge triangle", {{{-1e6f, -3e5f}, {2e6f, 5.5f}, {-7e5f, 4e6f}}}, 16, 16},
      {"huge thin wedge", {{{-1e6f, 4.2f}, {1e6f, 4.3f}, {1e6f, 4.9f}}}, 16, 8},
      {"at the coordinate limit", {{{-67108864, -67108864}, {67108864, 2.5f}, {67108864, 67108864}, {-67108864, 5.25f}}}, 16, 16},
      // Edges taller than 2^27 sub-scanlines, with slopes 1, −1 and 3 whose crossings all fall
      // on ties, and one of slope 1/3.
      {"tall diagonal", {{{-67108864, -67108864}, {67108864, 67108864}, {-67108864, 67108864}}}, 16, 16},
      {"tall diagonal the other way", {{{67108864, -67108864}, {-67108864, 67108864}, {67108864, 67108864}}}, 16, 16},
      {"tall slope 3", {{{-50331648, -16777216}, {50331648, 16777216}, {-50331648, 16777216}}}, 16, 16},
      {"tall slope 1/3", {{{-5592405.5f, -16777216}, {5592405.5f, 16777216}, {-5592405.5f, 16777216}}}, 16, 16},
      {"just below the tall edges", {{{-4194303.9375f, -4194303.9375f}, {4194304, 4194304}, {-4194303.9375f, 4194304}}}, 16, 16},
      {"negative only", {{{-9, -9}, {-1, -2}, {-5, -0.5f}}}, 8, 8},
      {"one pixel bitmap", {Star(0.5f, 0.5f, 0.7f, 0.4f, 5, 2, false)}, 1, 1},
      {"one row bitmap", {Star(20, 0.5f, 19, 2, 9, 4, false)}, 40, 1},
      {"one column bitmap", {Star(0.5f, 20, 2, 19, 9, 4, false)}, 1, 40},
  };
  TOutline outline;
  TRasterizer rasterizer; // one for all, as the painter keeps it between paths
  for (const Case &c : cases) {
    for (bool evenOdd : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (evenOdd ? ", even-odd" : ", non-zero"));
      ExpectSameCoverage(c.shape, evenOdd, c.w, c.h, outline, rasterizer);
    }
  }
}

TEST(RasterizerReference, ContourCutByTheEdgeCap) {
  // Edges beyond the cap are dropped, so a contour can lose its way back: a sub-scanline then
  // crosses an odd number of edges, and nothing right of the last crossing is inside.
  struct Case {
    size_t cap;
    std::vector<std::pair<float, float>> points; // one contour
    std::vector<int> expected;                  // 4 × 4 pixels
  } cases[] = {
      // Only the right side of the square stays.
      {1, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}, std::vector<int>(16, 0)},
      // Two sides of a triangle stay: its lower half is whole, its upper half lacks its left side.
      {2, {{1, 0}, {3, 4}, {0, 2}}, {}},
  };
  for (const Case &c : cases) {
    for (bool evenOdd : {false, true}) {
      TOutline outline(c.cap);
      outline.SetEvenOdd(evenOdd);
      outline.MoveTo(c.points[0].first, c.points[0].second);
      for (size_t i = 1; i < c.points.size(); ++i) outline.LineTo(c.points[i].first, c.points[i].second);
      outline.Close();
      EXPECT_EQ(outline.EdgeCount(), c.cap);
      std::vector<int> got(16, 0);
      TRasterizer rasterizer;
      rasterizer.Fill(outline, 4, 4, [&](int32_t row, const uint16_t *cov, int32_t first, int32_t last) {
        for (int32_t x = first; x <= last; ++x) got[static_cast<size_t>(row * 4 + x)] = cov[x];
      });
      if (!c.expected.empty()) {
        EXPECT_EQ(got, c.expected);
      } else {
        // Rows 2 and 3 cross both kept edges, as the whole triangle does: its coverage there.
        // Rows 0 and 1 cross only the right side, and nothing is inside.
        const std::vector<int> full = ReferenceCoverage({c.points}, evenOdd, 4, 4);
        for (size_t i = 0; i < 16; ++i) EXPECT_EQ(got[i], i < 8 ? 0 : full[i]) << "pixel " << i;
      }
    }
  }
}

// ---- Chains of short edges: one edge hands over to the next within a pixel row ----

// A quadratic curve from p0 through control c to p1, cut into n straight pieces, as a
// flattened glyph outline is: the pieces of a curve form one chain wherever it runs one way.
void AddCurve(TContour &out, std::pair<float, float> p0, std::pair<float, float> c, std::pair<float, float> p1, int n) {
  for (int i = 1; i <= n; ++i) {
    const float t = float(i) / float(n), u = 1 - t;
    out.push_back({u * u * p0.first + 2 * u * t * c.first + t * t * p1.first,
                   u * u * p0.second + 2 * u * t * c.second + t * t * p1.second});
  }
}

// An 'o'-like glyph: an outer and an inner loop of curves, wound against each other.
TShape CurvedRing(float cx, float cy, float rx, float ry, float thick, int piecesPerQuarter) {
  TShape shape;
  for (int ring = 0; ring < 2; ++ring) {
    const float ax = ring == 0 ? rx : rx - thick, ay = ring == 0 ? ry : ry - thick;
    TContour c{{cx + ax, cy}};
    const std::pair<float, float> corners[4] = {{cx + ax, cy + ay}, {cx - ax, cy + ay}, {cx - ax, cy - ay}, {cx + ax, cy - ay}};
    const std::pair<float, float> ends[4] = {{cx, cy + ay}, {cx - ax, cy}, {cx, cy - ay}, {cx + ax, cy}};
    std::pair<float, float> from = c[0];
    for (int q = 0; q < 4; ++q) {
      AddCurve(c, from, corners[q], ends[q], piecesPerQuarter);
      from = ends[q];
    }
    c.pop_back(); // the last point is the first
    if (ring == 1) std::reverse(c.begin(), c.end());
    shape.push_back(c);
  }
  return shape;
}

// A staircase: steps of the given rise and run, with horizontal (zero-height) edges between
// the risers, going down on the left and back up on the right.
TContour Staircase(float x, float y, float run, float rise, int steps, float width) {
  TContour c;
  for (int i = 0; i < steps; ++i) {
    c.push_back({x + run * float(i), y + rise * float(i)});
    c.push_back({x + run * float(i), y + rise * float(i + 1)});
  }
  for (int i = steps; i > 0; --i) {
    c.push_back({x + width + run * float(i), y + rise * float(i)});
    c.push_back({x + width + run * float(i), y + rise * float(i - 1)});
  }
  return c;
}

// A zigzag band: left and right sides each made of edges a few sub-scanlines high that
// swing left and right.
TContour Zigzag(float x, float y, float height, float step, float swing, float width) {
  TContour c;
  const int n = int(height / step);
  for (int i = 0; i <= n; ++i) c.push_back({x + ((i & 1) ? swing : 0.0f), y + step * float(i)});
  for (int i = n; i >= 0; --i) c.push_back({x + width + ((i % 3 == 1) ? -swing : swing * 0.5f), y + step * float(i)});
  return c;
}

TEST(RasterizerReference, ShortEdgesHandingOver) {
  struct Case {
    const char *name;
    TShape shape;
    int32_t w, h;
  };
  std::vector<Case> cases = {
      {"flattened ring, pieces under a pixel", CurvedRing(20, 20, 18, 17, 4.5f, 24), 40, 40},
      {"flattened ring, pieces of about two pixels", CurvedRing(20, 20, 18, 17, 6, 8), 40, 40},
      {"flattened ring cut by every side", CurvedRing(10, 9, 15, 13, 4, 16), 20, 18},
      {"flattened ring left of the bitmap", CurvedRing(-30, 10, 12, 9, 3, 16), 16, 20},
      {"flattened ring crossing the left side", CurvedRing(1, 10, 8, 9, 3, 20), 16, 20},
      {"flattened ring crossing the right side", CurvedRing(15, 10, 8, 9, 3, 20), 16, 20},
      {"two rings overlapping", {CurvedRing(12, 12, 10, 10, 3, 12)[0], CurvedRing(12, 12, 10, 10, 3, 12)[1],
                                 CurvedRing(18, 14, 9, 8, 3.5f, 10)[0], CurvedRing(18, 14, 9, 8, 3.5f, 10)[1]},
       30, 26},
      {"staircase of sixteenth rises", {Staircase(2, 1, 0.25f, 0.0625f, 60, 3)}, 24, 8},
      {"staircase of half-sixteenth rises", {Staircase(2, 1.03125f, 0.3f, 0.03125f, 60, 2.5f)}, 24, 6},
      {"staircase of pixel rises", {Staircase(1, 0.5f, 1.5f, 1, 9, 4)}, 20, 12},
      {"staircase climbing left", {Staircase(20, 0.75f, -0.5f, 0.1875f, 40, 2)}, 24, 10},
      {"zigzag of one-sub-scanline edges", {Zigzag(3, 0.5f, 9, 0.0625f, 0.75f, 6)}, 14, 11},
      {"zigzag of three-sub-scanline edges", {Zigzag(2.5f, 0.3f, 11, 0.1875f, 2.5f, 5)}, 14, 12},
      {"zigzag wide swings", {Zigzag(4, 0.5f, 7, 0.4f, 7, 8)}, 24, 9},
      {"zigzag crossing the left side", {Zigzag(-1.5f, 0.5f, 8, 0.125f, 3, 4)}, 10, 9},
      {"zigzag bands interleaved", {Zigzag(2, 0.5f, 8, 0.125f, 2, 3), Zigzag(4, 0.25f, 8, 0.1875f, 2.5f, 3)}, 14, 9},
  };
  TOutline outline;
  TRasterizer rasterizer;
  for (const Case &c : cases) {
    for (bool evenOdd : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (evenOdd ? ", even-odd" : ", non-zero"));
      ExpectSameCoverage(c.shape, evenOdd, c.w, c.h, outline, rasterizer);
    }
  }
}

TEST(RasterizerReference, SeededShortEdgeSweep) {
  // Random walks of short steps, so that nearly every pixel row has edges ending and the
  // next beginning, with many chains per row; some steps flat, some crossing the sides.
  TShapeRandom r(7031);
  TOutline outline;
  TRasterizer rasterizer;
  for (int iteration = 0; iteration < 600; ++iteration) {
    const int32_t w = r.Int(1, 32), h = r.Int(1, 32);
    TShape shape;
    const int kind = iteration % 3;
    for (int k = r.Int(1, 3); k > 0; --k) {
      TContour c;
      float x = r.Range(-2, w + 2), y = r.Range(-2, h + 2);
      const double stepX = kind == 0 ? 0.6 : 3.0, stepY = kind == 0 ? 0.4 : 1.5;
      for (int i = r.Int(8, 120); i > 0; --i) {
        c.push_back({x, y});
        // Steps on the tie grid in one kind of three; flat steps now and then.
        x += kind == 2 ? r.Grid(-stepX, stepX) : r.Range(-stepX, stepX);
        y += r.Int(0, 5) == 0 ? 0.0f : (kind == 2 ? r.Grid(-stepY, stepY) : r.Range(-stepY, stepY));
      }
      shape.push_back(c);
    }
    if (iteration % 5 == 0) shape.push_back(CurvedRing(r.Range(0, w), r.Range(0, h), r.Range(1, w), r.Range(1, h), r.Range(0.3, 4), r.Int(2, 30))[0]);
    const bool evenOdd = (iteration / 3) % 2 == 1;
    SCOPED_TRACE(testing::Message() << "iteration " << iteration << ", " << w << " x " << h << ": " << Describe(shape));
    ExpectSameCoverage(shape, evenOdd, w, h, outline, rasterizer);
    if (HasFailure()) break;
  }
}

TEST(RasterizerReference, SeededRandomSweep) {
  TShapeRandom r(20240607);
  TOutline outline;
  TRasterizer rasterizer;
  for (int iteration = 0; iteration < 1500; ++iteration) {
    const int32_t w = r.Int(1, 40), h = r.Int(1, 40);
    const int kind = iteration % 8;
    TShape shape;
    switch (kind) {
    case 0: // a few points anywhere around the bitmap, on the tie grid
      shape.push_back(Polygon(r, r.Int(3, 12), -4, std::max(w, h) + 4, true));
      break;
    case 1: // several contours with free coordinates
      for (int i = r.Int(2, 5); i > 0; --i) shape.push_back(Polygon(r, r.Int(3, 8), -2, std::max(w, h) + 2, false));
      break;
    case 2: { // stars of random winding, either way round
      for (int i = r.Int(1, 3); i > 0; --i) {
        const int n = r.Int(5, 13);
        shape.push_back(Star(r.Range(0, w), r.Range(0, h), r.Range(0.5, w), r.Range(0.5, h), n, r.Int(1, (n - 1) / 2),
                             r.Int(0, 1) == 1, r.Range(0, 6.3)));
      }
      break;
    }
    case 3: // tiny shapes inside one or two pixels
      for (int i = r.Int(1, 4); i > 0; --i) {
        const float x = r.Grid(0, w), y = r.Grid(0, h);
        shape.push_back(Polygon(r, r.Int(3, 6), 0, 1.2, r.Int(0, 1) == 1));
        for (auto &p : shape.back()) p = {p.first + x, p.second + y};
      }
      break;
    case 4: // huge shapes, mostly outside, with edges crossing the bitmap
      shape.push_back(Polygon(r, r.Int(3, 7), -2e6, 2e6, false));
      if (r.Int(0, 1)) shape.push_back(Polygon(r, 3, -50, 50, true));
      break;
    case 5: { // glyph-like: rounded outer contour with holes wound the other way
      const float cx = r.Range(0, w), cy = r.Range(0, h), rx = r.Range(1, w), ry = r.Range(1, h);
      const bool outerReversed = r.Int(0, 1) == 1;
      shape.push_back(Star(cx, cy, rx, ry, r.Int(8, 40), 1, outerReversed));
      for (int i = r.Int(0, 2); i > 0; --i)
        shape.push_back(Star(cx + r.Range(-rx / 3, rx / 3), cy + r.Range(-ry / 3, ry / 3), rx * r.Range(0.1, 0.5),
                             ry * r.Range(0.1, 0.5), r.Int(6, 30), 1, !outerReversed));
      break;
    }
    case 6: // axis-aligned boxes on whole, half and sixteenth pixels, overlapping
      for (int i = r.Int(1, 6); i > 0; --i) {
        const float step = r.Int(0, 1) ? 1.0f : 0.0625f;
        const float l = std::floor(r.Range(-3, w + 3) / step) * step, t = std::floor(r.Range(-3, h + 3) / step) * step;
        shape.push_back(Box(l, t, l + std::floor(r.Range(0, w) / step) * step,
                            t + std::floor(r.Range(0, h) / step) * step, r.Int(0, 1) == 1));
      }
      break;
    default: // long slivers, near horizontal or near vertical
      for (int i = r.Int(1, 4); i > 0; --i) {
        const float x = r.Range(-5, w + 5), y = r.Range(-5, h + 5), dx = r.Range(-40, 40), dy = r.Range(-40, 40);
        const float th = r.Range(0.01, 1.5);
        if (r.Int(0, 1))
          shape.push_back({{x, y}, {x + dx, y + r.Range(-1, 1)}, {x + dx, y + th}});
        else
          shape.push_back({{x, y}, {x + r.Range(-1, 1), y + dy}, {x + th, y + dy}});
      }
      break;
    }
    const bool evenOdd = (iteration / 8) % 2 == 1;
    SCOPED_TRACE(testing::Message() << "iteration " << iteration << ", " << w << " x " << h << ": "
                                    << Describe(shape));
    ExpectSameCoverage(shape, evenOdd, w, h, outline, rasterizer);
    if (HasFailure()) break; // one shape is enough to look at
  }
}

} // namespace
} // namespace kel
