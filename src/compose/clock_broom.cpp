#include "compose/clock_broom.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The S table at a rounded index (halves to even), index clamped.
double S(double v) { return std::isnan(v) ? 0 : SoftEdge(static_cast<int>(std::clamp(std::nearbyint(v), -1.0, 256.0))); }

// A convex polygon in the area, with its vertices only (values come later).
struct TPt {
  double x, y;
};
using TPoly = std::vector<TPt>;

// Splits a convex polygon by the line n·p = c into the parts below and above it.
void Cut(const TPoly &in, double nx, double ny, double c, TPoly &below, TPoly &above) {
  below.clear();
  above.clear();
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    const TPt &p = in[i], &q = in[(i + 1) % n];
    const double dp = nx * p.x + ny * p.y - c, dq = nx * q.x + ny * q.y - c;
    if (dp <= 0) below.push_back(p);
    if (dp >= 0) above.push_back(p);
    if ((dp < 0 && dq > 0) || (dp > 0 && dq < 0)) {
      const double t = dp / (dp - dq);
      const TPt m{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
      below.push_back(m);
      above.push_back(m);
    }
  }
  if (below.size() < 3) below.clear();
  if (above.size() < 3) above.clear();
}

double Area2(const TPoly &p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) a += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
  return std::fabs(a);
}

} // namespace

// ---- clock

void TClockEffect::OnPrepare() {
  CenterXPx = std::trunc(Area.Left + 0.5 * Area.Width());
  CenterYPx = std::trunc(Area.Top + 0.5 * Area.Height());
  EdgeWidth = Edge > 0 ? Edge : 0.001;
}

double TClockEffect::MaskValue(double x, double y, double theta) const {
  const double e = EdgeWidth;
  const double nx = std::cos(theta), ny = std::sin(theta);
  const double s = (x - CenterXPx) * nx + (y - CenterYPx) * ny;
  const double b = S(255 * (x - CenterXPx + e / 2) / e);
  const double f = S(255 * (0.5 - s / e));
  const double lo = 0.9 * kPi, hi = 1.1 * kPi;
  double q;
  if (theta < lo) {
    const double m = std::min(f, b), k = (lo - theta) / lo;
    q = m + (f + b - 255 - m) * k * k;
  } else if (theta < kPi) {
    q = std::min(f, b);
  } else if (theta <= hi) {
    q = std::max(f, b);
  } else {
    const double m = std::max(f, b), k = (theta - hi) / lo;
    q = m + (f + b - m) * k * k;
  }
  return std::clamp(q, 0.0, 255.0);
}

void TClockEffect::Draw(TEffectTiles &tiles, TSlideRole) {
  double theta = 2 * kPi * Progress();
  if (!std::isfinite(theta) || std::fabs(theta) < 1e-6) return; // only A
  const double L = Area.Left, T = Area.Top, R = Area.Right, B = Area.Bottom;
  auto mirror = [&](double x) { return CounterClockwise ? L + R - x : x; };
  tiles.Begin(1);
  if (std::fabs(theta - 2 * kPi) < 1e-6) {
    tiles.AddQuad(MaskVertex(L, T, 255), MaskVertex(R, T, 255), MaskVertex(R, B, 255), MaskVertex(L, B, 255));
    tiles.End();
    return;
  }
  if (std::fabs(theta - kPi) < 1e-6) theta = 3.1415915;
  // The area cut along the edges of the start band's ten sub-strips and the hand band's;
  // each cell is sampled at its corners and centre, so the mask's soft edges are followed
  // piecewise linearly and its hard ones exactly.
  const double e = EdgeWidth, nx = std::cos(theta), ny = std::sin(theta);
  const double hc = CenterXPx * nx + CenterYPx * ny;
  std::vector<TPoly> columns, cells;
  TPoly rest = {{L, T}, {R, T}, {R, B}, {L, B}}, below, above;
  for (int k = 0; k <= 10 && !rest.empty(); ++k) {
    Cut(rest, 1, 0, CenterXPx - e / 2 + k * e / 10, below, above);
    if (!below.empty()) columns.push_back(below);
    rest = above;
  }
  if (!rest.empty()) columns.push_back(rest);
  for (const TPoly &column : columns) {
    TPoly r = column;
    for (int k = 0; k <= 10 && !r.empty(); ++k) {
      Cut(r, nx, ny, hc - e / 2 + k * e / 10, below, above);
      if (!below.empty()) cells.push_back(below);
      r = above;
    }
    if (!r.empty()) cells.push_back(r);
  }
  for (const TPoly &cell : cells) {
    if (Area2(cell) < 1e-9) continue;
    TPt centre{0, 0};
    for (const TPt &p : cell) centre.x += p.x / cell.size(), centre.y += p.y / cell.size();
    auto v = [&](const TPt &p) { return MaskVertex(mirror(p.x), p.y, MaskValue(p.x, p.y, theta)); };
    const TEffectVertex c = v(centre);
    for (size_t i = 0; i < cell.size(); ++i) {
      const TEffectVertex a = v(cell[i]), b = v(cell[(i + 1) % cell.size()]);
      // Both senses wind alike: the unmirrored sweep swaps the second and third vertex.
      if (CounterClockwise)
        tiles.AddTriangle(c, a, b);
      else
        tiles.AddTriangle(c, b, a);
    }
  }
  tiles.End();
}

std::unique_ptr<TDrawFilter> MakeClockEffect(bool counterClockwise) {
  return std::make_unique<TClockEffect>(counterClockwise);
}

// ---- broom

void TBroomEffect::OnPrepare() {
  const double L = Area.Left, T = Area.Top, W = Area.Width(), H = Area.Height();
  // A negative offset would put the pivot inside the area; a huge one is held too.
  const double offset = std::isfinite(OffsetFraction) ? OffsetFraction * (W + H) / 2 : 0.0;
  const double b = std::clamp(offset, 0.0, 100 * (W + H + 1));
  const double e = Edge;
  auto edgeWidth = [&](double d) { return e > 0 ? 2 * std::atan2(1.0, 2 * d / e) : 0.0; };
  auto g = [](double num, double den) { return den > 0 ? std::atan(num / den) : kPi / 2; };
  const double diag = std::hypot(b + W / 2, b + H / 2);
  double w = 0;
  switch (Direction) {
  case 1:
    PivotX = L + W / 2, PivotY = T - b, w = edgeWidth(b + H / 2);
    StartAngle = kPi / 2 - w + g(2 * b, W), EndAngle = 3 * kPi / 2 - g(2 * b, W);
    break;
  case 2:
    PivotX = L + W + b, PivotY = T + H / 2, w = edgeWidth(b + W / 2);
    StartAngle = kPi - w + g(2 * b, H), EndAngle = 2 * kPi - g(2 * b, H);
    break;
  case 3:
    PivotX = L + W / 2, PivotY = T + H + b, w = edgeWidth(b + H / 2);
    StartAngle = 3 * kPi / 2 - w + g(2 * b, W), EndAngle = 5 * kPi / 2 - g(2 * b, W);
    break;
  case 4:
    PivotX = L - b, PivotY = T + H / 2, w = edgeWidth(b + W / 2);
    StartAngle = g(2 * b, H) - w, EndAngle = kPi - g(2 * b, H);
    break;
  case 5:
    PivotX = L + W + b, PivotY = T - b, w = edgeWidth(diag);
    StartAngle = kPi - w + g(b, b + H), EndAngle = 3 * kPi / 2 - g(b, b + W);
    break;
  case 6:
    PivotX = L + W + b, PivotY = T + H + b, w = edgeWidth(diag);
    StartAngle = 3 * kPi / 2 - w + g(b, b + W), EndAngle = 2 * kPi - g(b, b + H);
    break;
  case 7:
    PivotX = L - b, PivotY = T + H + b, w = edgeWidth(diag);
    StartAngle = g(b, b + H) - w, EndAngle = kPi / 2 - g(b, b + W);
    break;
  default:
    PivotX = L - b, PivotY = T - b, w = edgeWidth(diag);
    StartAngle = kPi / 2 - w + g(b, b + W), EndAngle = kPi - g(b, b + H);
    break;
  }
  EdgeAngle = w;
  Radius = W + H + b;
}

double TBroomEffect::CurrentAngle() const {
  const double p = Reverse ? 1 - Progress() : Progress();
  return StartAngle + (EndAngle - StartAngle) * p;
}

double TBroomEffect::AngleValue(double a) const {
  const double c = CurrentAngle();
  if (a < c) return 0;
  if (a >= c + EdgeAngle) return 255;
  return S((a - c) * 255 / EdgeAngle);
}

void TBroomEffect::Draw(TEffectTiles &tiles, TSlideRole) {
  const double step = 2 * kPi / 1000, c = CurrentAngle(), w = EdgeAngle;
  // Angles from the start of the sweep to the end of the soft edge: ten steps at a time
  // over the swept part, single steps over the edge.
  std::vector<double> angles;
  double a = std::min(StartAngle, c);
  angles.push_back(a);
  while (a < c) {
    a = std::min(c, a + 10 * step);
    angles.push_back(a);
  }
  while (a < c + w) {
    a = std::min(c + w, a + step);
    angles.push_back(a);
  }
  if (angles.size() < 2) return;
  auto point = [&](double ang, double value) {
    return MaskVertex(PivotX + Radius * std::sin(ang), PivotY - Radius * std::cos(ang), 255 - value);
  };
  tiles.Begin(1);
  for (size_t i = 0; i + 1 < angles.size(); ++i) {
    // Values at the stretch's ends, taken just inside it so a stretch ending on c counts
    // as swept.
    const double a0 = angles[i], a1 = angles[i + 1];
    const double v0 = a1 <= c ? 0 : AngleValue(a0), v1 = a1 <= c ? 0 : AngleValue(a1);
    tiles.AddTriangle(MaskVertex(PivotX, PivotY, 255 - (v0 + v1) / 2), point(a0, v0), point(a1, v1));
  }
  tiles.End();
}

std::unique_ptr<TDrawFilter> MakeBroomEffect(int32_t type, const TEffectParams &params) {
  auto f = std::make_unique<TBroomEffect>();
  f->Direction = type > 8 ? type - 8 : type;
  f->Reverse = type > 8;
  f->OffsetFraction = params.BroomOffset;
  return f;
}

} // namespace kel
