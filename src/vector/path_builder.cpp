#include "vector/path_builder.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"

namespace kel {

namespace {

// Subdivision stops at pieces shorter than 2 pixels in both directions. The depth limit
// only matters for absurd coordinates; 16 levels already give pieces of 2 pixels on a
// curve 130 000 pixels long, and a piece at the limit is drawn as a line rather than left
// out, so a contour never jumps.
constexpr int kMaxDepth = 16;

float Sanitize(float v) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, -kPathCoordLimit, kPathCoordLimit);
}

bool Short(float px, float py, float qx, float qy) {
  return std::fabs(qx - px) < 2 && std::fabs(qy - py) < 2;
}

struct TQuad {
  float x0, y0, cx, cy, x1, y1;
  void At(float t, float &x, float &y) const {
    // P0 + 2t(P1 − P0) + t²(P2 − 2P1 + P0)
    x = x0 + 2 * t * (cx - x0) + t * t * (x1 - 2 * cx + x0);
    y = y0 + 2 * t * (cy - y0) + t * t * (y1 - 2 * cy + y0);
  }
};

struct TCubic {
  float x0, y0, c1x, c1y, c2x, c2y, x1, y1;
  void At(float t, float &x, float &y) const {
    float u = 1 - t;
    float b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    x = b0 * x0 + b1 * c1x + b2 * c2x + b3 * x1;
    y = b0 * y0 + b1 * c1y + b2 * c2y + b3 * y1;
  }
};

template <class Curve>
void Subdivide(TPathSink &outline, const Curve &c, float t0, float t1, float px, float py, float qx,
               float qy, int depth) {
  if (depth >= kMaxDepth || !(t1 > t0) || Short(px, py, qx, qy)) {
    outline.LineTo(qx, qy);
    return;
  }
  float tm = (t0 + t1) / 2, mx, my;
  c.At(tm, mx, my);
  Subdivide(outline, c, t0, tm, px, py, mx, my, depth + 1);
  Subdivide(outline, c, tm, t1, mx, my, qx, qy, depth + 1);
}

} // namespace

void TTransform3::Apply(float &x, float &y) const {
  float nx = x * M[0][0] + y * M[1][0] + M[2][0];
  float ny = x * M[0][1] + y * M[1][1] + M[2][1];
  if (M[0][2] != 0 || M[1][2] != 0 || M[2][2] != 1) {
    float w = x * M[0][2] + y * M[1][2] + M[2][2];
    if (w != 0) {
      nx /= w;
      ny /= w;
    }
  }
  x = nx;
  y = ny;
}

void FlattenQuadratic(TPathSink &outline, float x0, float y0, float cx, float cy, float x1, float y1) {
  TQuad q{x0, y0, cx, cy, x1, y1};
  Subdivide(outline, q, 0.0f, 1.0f, x0, y0, x1, y1, 0);
}

void FlattenCubic(TPathSink &outline, float x0, float y0, float c1x, float c1y, float c2x, float c2y,
                  float x1, float y1) {
  TCubic c{x0, y0, c1x, c1y, c2x, c2y, x1, y1};
  Subdivide(outline, c, 0.0f, 1.0f, x0, y0, x1, y1, 0);
}

bool AddPathToOutline(const TPath &path, TOutline &outline, const TTransform3 &transform,
                      const TPointMapping &mapping) {
  TOutlineSink sink(outline);
  return AddPathToSink(path, sink, transform, mapping);
}

bool AddPathToSink(const TPath &path, TPathSink &outline, const TTransform3 &transform,
                   const TPointMapping &mapping) {
  const auto &pts = path.Points;
  const size_t n = pts.size();
  if (n == 0) return true;
  if (pts[0].Kind != kPathMove) return false;

  auto map = [&](size_t i, float &x, float &y) {
    x = pts[i].X;
    y = pts[i].Y;
    if (mapping)
      mapping(x, y);
    else
      transform.Apply(x, y);
    x = Sanitize(x);
    y = Sanitize(y);
  };

  float cx = 0, cy = 0; // current point, mapped
  bool needMove = true;
  size_t i = 0;
  while (i < n) {
    // An outline that takes no more edges ends the walk; only absurd paths get there.
    if (outline.Full()) return false;
    const int32_t kind = pts[i].Kind;
    if (needMove && kind != kPathMove) return false;
    switch (kind) {
    case kPathMove:
      map(i, cx, cy);
      outline.MoveTo(cx, cy);
      needMove = false;
      ++i;
      break;
    case kPathLine:
      map(i, cx, cy);
      outline.LineTo(cx, cy);
      ++i;
      break;
    case kPathQuadratic: {
      if (i + 1 >= n) return false; // a curve cut short by the end of the path
      float ax, ay, bx, by;
      map(i, ax, ay);
      map(i + 1, bx, by);
      FlattenQuadratic(outline, cx, cy, ax, ay, bx, by);
      cx = bx;
      cy = by;
      i += 2;
      break;
    }
    case kPathCubic: {
      if (i + 2 >= n) return false;
      float ax, ay, bx, by, ex, ey;
      map(i, ax, ay);
      map(i + 1, bx, by);
      map(i + 2, ex, ey);
      FlattenCubic(outline, cx, cy, ax, ay, bx, by, ex, ey);
      cx = ex;
      cy = ey;
      i += 3;
      break;
    }
    case kPathBreak:
      needMove = true;
      ++i;
      break;
    default:
      KEL_FAIL("Unknown Path Command");
    }
  }
  return true;
}

} // namespace kel
