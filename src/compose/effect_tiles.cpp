/*
 * Cuts transition triangles along a grid of column and row lines in source coordinates, and
 * gathers the pieces into batches for drawing. Split clips each triangle to one column strip, then
 * to one row strip, and keeps every piece that has area. TSplitTiles fans each piece into
 * triangles inside the open batch. Calls go Begin, then AddTriangle any number of times, then End;
 * adding a triangle with no batch open opens one with source 1. End hands the batch to OnBatch
 * when it is set, and otherwise stores it in Batches.
 */
#include "compose/effect_tiles.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

uint32_t LerpColor(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    const double ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
    // Each of the four bytes is blended on its own: 0x00 to 0xFF at t = 0.5 gives 127.5, which
    // rounds to 128.
    const double v = std::clamp(ca + (cb - ca) * t, 0.0, 255.0);
    out |= static_cast<uint32_t>(std::lrint(v)) << s;
  }
  return out;
}

std::vector<double> Cleaned(std::vector<double> v) {
  std::vector<double> out;
  for (double x : v)
    if (std::isfinite(x) && (out.empty() || x > out.back())) out.push_back(x);
  return out;
}

// Keeps the part of a polygon where sign·(coordinate − limit) ≥ 0.
void Clip(const std::vector<TEffectVertex> &in, std::vector<TEffectVertex> &out, bool alongX, double limit,
          double sign) {
  out.clear();
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    const TEffectVertex &p = in[i], &q = in[(i + 1) % n];
    const double dp = sign * ((alongX ? p.SrcX : p.SrcY) - limit);
    const double dq = sign * ((alongX ? q.SrcX : q.SrcY) - limit);
    if (dp >= 0) out.push_back(p);
    if ((dp >= 0) != (dq >= 0)) {
      // t marks where the edge crosses the line: dp = −2 and dq = 2 give 0.5, the midpoint. Every
      // vertex field is interpolated, colour included.
      TEffectVertex v = LerpVertex(p, q, dp / (dp - dq));
      // Exactly on the line, whatever the rounding of the interpolation.
      (alongX ? v.SrcX : v.SrcY) = static_cast<float>(limit);
      out.push_back(v);
    }
  }
  // Points that fell on the line twice make empty triangles: keep one.
  auto same = [](const TEffectVertex &p, const TEffectVertex &q) { return p.SrcX == q.SrcX && p.SrcY == q.SrcY; };
  out.erase(std::unique(out.begin(), out.end(), same), out.end());
  while (out.size() > 1 && same(out.front(), out.back())) out.pop_back();
}

} // namespace

TEffectVertex LerpVertex(const TEffectVertex &a, const TEffectVertex &b, double t) {
  auto l = [&](float x, float y) { return static_cast<float>(x + (y - x) * t); };
  return {l(a.X, b.X), l(a.Y, b.Y), l(a.Z, b.Z), l(a.SrcX, b.SrcX), l(a.SrcY, b.SrcY), LerpColor(a.Color, b.Color, t)};
}

void T2DSeparator::SetGrid(std::vector<double> columns, std::vector<double> rows) {
  fColumns = Cleaned(std::move(columns));
  fRows = Cleaned(std::move(rows));
}

void T2DSeparator::Split(const TEffectVertex &a, const TEffectVertex &b, const TEffectVertex &c,
                         const TPieceFn &piece) const {
  // With fewer than two lines in either direction there are no cells, and nothing is emitted.
  if (fColumns.size() < 2 || fRows.size() < 2) return;
  for (const TEffectVertex *v : {&a, &b, &c})
    if (!std::isfinite(v->SrcX) || !std::isfinite(v->SrcY) || !std::isfinite(v->X) || !std::isfinite(v->Y) ||
        !std::isfinite(v->Z))
      return;
  const double minX = std::min({a.SrcX, b.SrcX, c.SrcX}), maxX = std::max({a.SrcX, b.SrcX, c.SrcX});
  const double minY = std::min({a.SrcY, b.SrcY, c.SrcY}), maxY = std::max({a.SrcY, b.SrcY, c.SrcY});
  std::vector<TEffectVertex> tri = {a, b, c}, col, tmp, cell;
  for (size_t i = 0; i + 1 < fColumns.size(); ++i) {
    // A bounding-box test skips strips the triangle cannot reach, before any clipping is done.
    if (maxX <= fColumns[i] || minX >= fColumns[i + 1]) continue;
    Clip(tri, tmp, true, fColumns[i], 1);
    Clip(tmp, col, true, fColumns[i + 1], -1);
    if (col.size() < 3) continue;
    for (size_t j = 0; j + 1 < fRows.size(); ++j) {
      if (maxY <= fRows[j] || minY >= fRows[j + 1]) continue;
      Clip(col, tmp, false, fRows[j], 1);
      Clip(tmp, cell, false, fRows[j + 1], -1);
      if (cell.size() < 3) continue;
      double area = 0; // pieces that only touch the cell are dropped
      for (size_t k = 0; k < cell.size(); ++k) {
        const TEffectVertex &p = cell[k], &q = cell[(k + 1) % cell.size()];
        // This is the shoelace sum, twice the signed area; taking the absolute value accepts
        // either winding.
        area += static_cast<double>(p.SrcX) * q.SrcY - static_cast<double>(q.SrcX) * p.SrcY;
      }
      if (std::fabs(area) > 1e-6) piece(i, j, cell);
    }
  }
}

void TSplitTiles::Begin(int source) {
  fCurrent = {};
  fCurrent.Source = source;
  fOpen = true;
}

void TSplitTiles::AddTriangle(const TEffectVertex &a, const TEffectVertex &b, const TEffectVertex &c) {
  if (!fOpen) Begin(1);
  fSeparator.Split(a, b, c, [&](size_t, size_t, const std::vector<TEffectVertex> &poly) {
    // Each piece drawn as a fan.
    for (size_t k = 1; k + 1 < poly.size(); ++k) {
      fCurrent.Triangles.push_back(poly[0]);
      fCurrent.Triangles.push_back(poly[k]);
      fCurrent.Triangles.push_back(poly[k + 1]);
    }
  });
}

void TSplitTiles::End() {
  if (!fOpen) return;
  fOpen = false;
  if (OnBatch)
    OnBatch(fCurrent);
  else
    Batches.push_back(std::move(fCurrent));
  fCurrent = {};
}

size_t TSplitTiles::TriangleCount() const {
  size_t n = 0;
  // Only batches stored in Batches are counted; batches handed to OnBatch, and one still open, are
  // not included.
  for (const TBatch &b : Batches) n += b.Triangles.size() / 3;
  return n;
}

} // namespace kel
