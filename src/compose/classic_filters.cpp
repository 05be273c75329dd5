/*
 * Builds each transition's mask as quads in TEffectTiles, with an opacity from 0 to 255 at each
 * vertex. The wipes share TCommonFilter: OnPrepare turns the centre into pixels and takes the
 * travel R from ComputeR. Draw then turns progress into an opaque core and a soft edge, which the
 * subclass's Band draws as rings around the centre. The mosaic, the cross-fade and the slide draw
 * their own quads from progress.
 */
#include "compose/classic_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kel {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Dist(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

} // namespace

// ---- wipes

void TCommonFilter::OnPrepare() {
  const double fx = std::isfinite(CenterX) ? CenterX : 0.5, fy = std::isfinite(CenterY) ? CenterY : 0.5;
  Cx = Area.Left + fx * Area.Width();
  Cy = Area.Top + fy * Area.Height();
  fR = ComputeR();
  // A negative or non-finite R becomes 0, and Draw then draws nothing.
  if (!std::isfinite(fR) || fR < 0) fR = 0;
}

void TCommonFilter::Draw(TEffectTiles &tiles, TSlideRole) {
  const double p = Progress();
  // Example: R 500, edge 50 and progress 0.4 give a = 200 and an opaque core up to c = 150;
  // reversed, a = 300.
  const double a = Reverse ? fR - p * fR : p * fR;
  const double e = Edge;
  const double c = a - e;
  if (!(a > 0)) return;
  tiles.Begin(1);
  if (c > 0) Band(tiles, 0, c, 255, 255);
  if (a - c > 0) {
    double prevSize = c, prevOpacity = 255;
    // When the edge is wider than a, the ramp starts inside the centre, so the first band begins
    // at size 0 with the opacity the curve has there; a 20 and c −30 give x = 30·255/50 = 153.
    if (c < 0) {
      prevSize = 0;
      prevOpacity = 255 - SoftCurve(-c * 255 / (a - c));
    }
    // Fourteen points are taken along the edge; a point less than 2 pixels past the last band is
    // merged into the next band, and the last point always closes one.
    for (int i = 1; i <= 14; ++i) {
      const double x = i * 255.0 / 14;
      const double size = c + x * (a - c) / 255;
      const double opacity = 255 - SoftCurve(x);
      if (size <= prevSize) continue; // inside the centre while the edge is wider than a
      if (!(prevSize < fR)) break;
      if (size - prevSize > 2 || i == 14) {
        Band(tiles, prevSize, size, prevOpacity, opacity);
        prevSize = size;
        prevOpacity = opacity;
      }
    }
  }
  tiles.End();
}

double TCircleFilter::ComputeR() const {
  const double l = Area.Left, t = Area.Top, r = Area.Right, b = Area.Bottom;
  // With the centre inside the area the distance term is 0, and the core reaches the farthest
  // corner at full progress; with the centre outside, R shrinks by the centre's distance to the
  // area.
  const double far = std::max({Dist(Cx, Cy, l, t), Dist(Cx, Cy, r, t), Dist(Cx, Cy, r, b), Dist(Cx, Cy, l, b)});
  const double dx = std::max({l - Cx, 0.0, Cx - r}), dy = std::max({t - Cy, 0.0, Cy - b});
  return far - std::hypot(dx, dy) + Edge;
}

void TCircleFilter::Band(TEffectTiles &tiles, double s1, double s2, double o1, double o2) {
  const bool inside = Cx >= Area.Left && Cx <= Area.Right && Cy >= Area.Top && Cy <= Area.Bottom;
  const int n = inside ? 128 : 256;
  for (int i = 0; i < n; ++i) {
    const double a0 = 2 * kPi * i / n, a1 = 2 * kPi * (i + 1) / n;
    const double c0 = std::cos(a0), d0 = std::sin(a0), c1 = std::cos(a1), d1 = std::sin(a1);
    tiles.AddQuad(MaskVertex(Cx + c0 * s1, Cy + d0 * s1, o1), MaskVertex(Cx + c0 * s2, Cy + d0 * s2, o2),
                  MaskVertex(Cx + c1 * s2, Cy + d1 * s2, o2), MaskVertex(Cx + c1 * s1, Cy + d1 * s1, o1));
  }
}

double TRhombFilter::ComputeR() const { return (Area.Width() + Area.Height()) / 2 + Edge; }

void TRhombFilter::Band(TEffectTiles &tiles, double s1, double s2, double o1, double o2) {
  const double dx[5] = {1, 0, -1, 0, 1}, dy[5] = {0, 1, 0, -1, 0};
  for (int i = 0; i < 4; ++i)
    tiles.AddQuad(MaskVertex(Cx + dx[i] * s1, Cy + dy[i] * s1, o1), MaskVertex(Cx + dx[i] * s2, Cy + dy[i] * s2, o2),
                  MaskVertex(Cx + dx[i + 1] * s2, Cy + dy[i + 1] * s2, o2),
                  MaskVertex(Cx + dx[i + 1] * s1, Cy + dy[i + 1] * s1, o1));
}

double TSquareFilter::ComputeR() const { return Area.Width() / 2 + Edge; }

void TSquareFilter::Band(TEffectTiles &tiles, double s1, double s2, double o1, double o2) {
  // Vertical sizes are scaled by h/w, so the square keeps the area's shape and reaches its sides
  // and its top and bottom at the same time.
  const double aspect = Area.Width() > 0 ? Area.Height() / Area.Width() : 1;
  const double sx[5] = {-1, 1, 1, -1, -1}, sy[5] = {-1, -1, 1, 1, -1};
  for (int i = 0; i < 4; ++i)
    tiles.AddQuad(MaskVertex(Cx + sx[i] * s1, Cy + sy[i] * s1 * aspect, o1),
                  MaskVertex(Cx + sx[i] * s2, Cy + sy[i] * s2 * aspect, o2),
                  MaskVertex(Cx + sx[i + 1] * s2, Cy + sy[i + 1] * s2 * aspect, o2),
                  MaskVertex(Cx + sx[i + 1] * s1, Cy + sy[i + 1] * s1 * aspect, o1));
}

double THLines::ComputeR() const { return std::max(Cx - Area.Left, Area.Right - Cx) + Edge; }

void THLines::Band(TEffectTiles &tiles, double s1, double s2, double o1, double o2) {
  const double t = Area.Top, b = Area.Bottom;
  tiles.AddQuad(MaskVertex(Cx + s1, t, o1), MaskVertex(Cx + s2, t, o2), MaskVertex(Cx + s2, b, o2),
                MaskVertex(Cx + s1, b, o1));
  tiles.AddQuad(MaskVertex(Cx - s2, t, o2), MaskVertex(Cx - s1, t, o1), MaskVertex(Cx - s1, b, o1),
                MaskVertex(Cx - s2, b, o2));
}

double TVLines::ComputeR() const { return std::max(Cy - Area.Top, Area.Bottom - Cy) + Edge; }

void TVLines::Band(TEffectTiles &tiles, double s1, double s2, double o1, double o2) {
  const double l = Area.Left, r = Area.Right;
  tiles.AddQuad(MaskVertex(l, Cy + s1, o1), MaskVertex(r, Cy + s1, o1), MaskVertex(r, Cy + s2, o2),
                MaskVertex(l, Cy + s2, o2));
  tiles.AddQuad(MaskVertex(l, Cy - s2, o2), MaskVertex(r, Cy - s2, o2), MaskVertex(r, Cy - s1, o1),
                MaskVertex(l, Cy - s1, o1));
}

double TDiagLines::Offset() const {
  const double wh = Area.Width() + Area.Height();
  // Mode 0 starts at the left, mode 2 starts at w + h and moves left, and mode 1 starts at (w +
  // h)/2 and moves both ways, which is why its R is half as long.
  return Mode == 1 ? wh / 2 : Mode == 2 ? wh : 0;
}

double TDiagLines::ComputeR() const {
  const double wh = Area.Width() + Area.Height();
  return (Mode == 1 ? wh / 2 : wh) + Edge;
}

void TDiagLines::Band(TEffectTiles &tiles, double s1, double s2, double o1, double o2) {
  // A line at position s crosses the top edge at left + s and the bottom edge at
  // left + s − height (the other way round when mirrored).
  const double l = Area.Left, t = Area.Top, b = Area.Bottom, h = Area.Height();
  // Example: left 0, height 100, position 300: unmirrored, the band meets the top at x 300 and the
  // bottom at x 200.
  const double top = Mirror ? -h : 0, bottom = Mirror ? 0 : -h;
  auto quad = [&](double p1, double p2, double q1, double q2) {
    tiles.AddQuad(MaskVertex(l + p1 + top, t, q1), MaskVertex(l + p2 + top, t, q2),
                  MaskVertex(l + p2 + bottom, b, q2), MaskVertex(l + p1 + bottom, b, q1));
  };
  const double o = Offset();
  if (Mode == 0) {
    quad(s1, s2, o1, o2);
  } else if (Mode == 2) {
    // Positions are reversed from the far side, and the opacities swap with them so each stays
    // with its size.
    quad(o - s2, o - s1, o2, o1);
  } else {
    quad(o + s1, o + s2, o1, o2);
    quad(o - s2, o - s1, o2, o1);
  }
}

// ---- cross-fade

void TAlphaFilter::Draw(TEffectTiles &tiles, TSlideRole) {
  // Progress 0.5 gives 127.5, which rounds to even as 128.
  const double o = std::clamp(std::nearbyint(Progress() * 255), 0.0, 255.0);
  tiles.Begin(1);
  tiles.AddQuad(MaskVertex(Area.Left, Area.Top, o), MaskVertex(Area.Right, Area.Top, o),
                MaskVertex(Area.Right, Area.Bottom, o), MaskVertex(Area.Left, Area.Bottom, o));
  tiles.End();
}

// ---- mosaic

float TRandomFilter::NextUniform(uint32_t &state) {
  state = state * 1664525u + 1013904223u;
  // The 23 bits placed under the exponent of 1.0 make a float in [1, 2); subtracting 1 gives [0,
  // 1).
  const uint32_t bits = (state >> 9) | 0x3F800000u;
  float f;
  static_assert(sizeof f == sizeof bits);
  std::memcpy(&f, &bits, sizeof f);
  return f - 1.0f;
}

void TRandomFilter::OnPrepare() {
  // Cells are held to what a screen can show: at least one, at most 256 across and down
  // and none narrower than a pixel.
  auto cap = [](int32_t cells, double side) {
    // Example: an area 100.7 wide allows at most 100 cells across, one 1000 wide allows 256, and
    // one under a pixel allows 1.
    const int32_t pixels = side >= 1 ? static_cast<int32_t>(std::min(side, 256.0)) : 1;
    return std::clamp(cells, 1, pixels);
  };
  CellsX = cap(CellsX, Area.Width());
  CellsY = cap(CellsY, Area.Height());
  Spread = std::clamp(Spread, 0, 1000);
  uint32_t state = static_cast<uint32_t>(Seed);
  const int32_t range = Spread * 100;
  fStarts.assign(static_cast<size_t>(CellsX) * CellsY, 0);
  // One sequence from Seed fills the cells row by row, so the seed, the cell counts and the spread
  // fix the pattern.
  for (int32_t &r : fStarts) r = static_cast<int32_t>(NextUniform(state) * static_cast<float>(range));
}

void TRandomFilter::Draw(TEffectTiles &tiles, TSlideRole) {
  // The threshold runs from −256 at progress 0 to Spread·100 at progress 1, so no cell shows at
  // the start and every cell, whose start is at most Spread·100, is opaque at the end.
  const double threshold = Progress() * (Spread * 100.0 + 256) - 256;
  const double w = Area.Width() / CellsX, h = Area.Height() / CellsY;
  tiles.Begin(1);
  for (int32_t j = 0; j < CellsY; ++j)
    for (int32_t i = 0; i < CellsX; ++i) {
      const double d = fStarts[static_cast<size_t>(j) * CellsX + i] - threshold;
      // A d of 255 or more (or NaN) means the cell has not begun; a d below 0 means it is fully
      // opaque.
      if (!(d < 255)) continue;
      const double o = d < 0 ? 255 : 255 - d;
      const double l = Area.Left + i * w, t = Area.Top + j * h, r = l + w, b = t + h;
      tiles.AddQuad(MaskVertex(l, t, o), MaskVertex(r, t, o), MaskVertex(r, b, o), MaskVertex(l, b, o));
    }
  tiles.End();
}

// ---- slide and push

void TSlideFilter::Offset(double &dx, double &dy) const {
  // Type 1, and any unknown type, enters from the left with dx going from −w to 0; type 2 enters
  // from the right, 3 from the top and 4 from the bottom.
  const double p = Progress(), w = Area.Width(), h = Area.Height();
  dx = dy = 0;
  switch (Type) {
  case 2: dx = w - p * w; break;
  case 3: dy = p * h - h; break;
  case 4: dy = h - p * h; break;
  default: dx = p * w - w; break;
  }
}

void TSlideFilter::OffsetOfA(double &dx, double &dy) const {
  Offset(dx, dy);
  switch (Type) {
  // Example: type 1, width 400, progress 0.25: B's dx is −300 and A's is 100.
  case 2: dx -= Area.Width(); break;
  case 3: dy += Area.Height(); break;
  case 4: dy -= Area.Height(); break;
  default: dx += Area.Width(); break;
  }
}

void TSlideFilter::Draw(TEffectTiles &tiles, TSlideRole) {
  // B's visible part: the area shifted by the offset, cut to the area, sampled where it
  // came from.
  double dx, dy;
  Offset(dx, dy);
  // In that example the drawn part runs from left to left + 100 and is sampled from left + 300
  // onward.
  const double l = std::max(Area.Left, Area.Left + dx), r = std::min(Area.Right, Area.Right + dx);
  const double t = std::max(Area.Top, Area.Top + dy), b = std::min(Area.Bottom, Area.Bottom + dy);
  if (!(r > l && b > t)) return;
  auto v = [&](double x, double y) {
    TEffectVertex out = MaskVertex(x - dx, y - dy, 255);
    out.X = static_cast<float>(x);
    out.Y = static_cast<float>(y);
    return out;
  };
  tiles.Begin(1);
  tiles.AddQuad(v(l, t), v(r, t), v(r, b), v(l, b));
  tiles.End();
}

} // namespace kel
