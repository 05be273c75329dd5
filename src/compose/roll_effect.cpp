/*
 * Rolls the transitioning slide along a unit direction. TRoller is laid out once per prepare. Each
 * frame, SetProgress places the roll line, Strips cuts the distance from the start corner into
 * boundaries, and Map gives each distance its rolled place and depth. TRollEffect::Draw clips the
 * slide into bands between those boundaries, maps their corners, and sends strips before the
 * turn-over as one batch and the rest as a second. MakeRollEffect turns class and type into a
 * direction and a reverse flag.
 */
#include "compose/roll_effect.h"

#include <algorithm>
#include <cmath>

#include "compose/geometric_filters.h"

namespace kel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfSqrt2 = 0.70710677; // as the directions are stored

double Finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// atan2(1, x) gives the arc cotangent in (0, π), π/2 at x = 0, without dividing.
double Arccot(double x) { return std::atan2(1.0, x); }

// Cuts a convex polygon to the part with lo ≤ n·p ≤ hi.
std::vector<TEffectVertex> Band(const std::vector<TEffectVertex> &poly, double nx, double ny, double sx,
                                double sy, double lo, double hi) {
  // Each pass walks the edges, keeping inside vertices and adding a crossing point where an edge
  // changes side. Only SrcX and SrcY are interpolated; other fields are copied from the edge's
  // first vertex and set later when Draw maps it. A sign of −1 turns the upper bound into the same
  // inside test.
  auto clip = [&](const std::vector<TEffectVertex> &in, double limit, double sign) {
    std::vector<TEffectVertex> out;
    for (size_t i = 0; i < in.size(); ++i) {
      const TEffectVertex &p = in[i], &q = in[(i + 1) % in.size()];
      const double dp = sign * ((p.SrcX - sx) * nx + (p.SrcY - sy) * ny - limit);
      const double dq = sign * ((q.SrcX - sx) * nx + (q.SrcY - sy) * ny - limit);
      if (dp >= 0) out.push_back(p);
      if ((dp >= 0) != (dq >= 0)) {
        const double t = dp / (dp - dq);
        TEffectVertex v = p;
        v.SrcX = static_cast<float>(p.SrcX + (q.SrcX - p.SrcX) * t);
        v.SrcY = static_cast<float>(p.SrcY + (q.SrcY - p.SrcY) * t);
        out.push_back(v);
      }
    }
    return out;
  };
  // Fewer than three vertices after either cut means the band misses the page, giving an empty
  // result.
  std::vector<TEffectVertex> a = clip(poly, lo, 1);
  if (a.size() < 3) return {};
  a = clip(a, hi, -1);
  if (a.size() < 3) return {};
  return a;
}

} // namespace

// ---- the roller

void TRoller::Layout(const TAreaRect &area, double dx, double dy, double radius, double thetaMax, bool roll3D,
                     double curving, bool reverse) {
  const double W = std::max(0.0, area.Width()), H = std::max(0.0, area.Height());
  Dx = dx;
  Dy = dy;
  const double norm = std::hypot(dx, dy);
  // A zero direction falls back to +x.
  fDx = norm > 0 ? dx / norm : 1;
  fDy = norm > 0 ? dy / norm : 0;
  // The start corner is the one the direction leaves from, so Along is 0 there and grows across
  // the area.
  fSx = fDx >= 0 ? area.Left : area.Right;
  fSy = fDy >= 0 ? area.Top : area.Bottom;
  Length = std::fabs(fDx) * W + std::fabs(fDy) * H;
  fCorners.clear();
  // Example: a diagonal of 0.7071 over 800×600 gives Length ≈ 990 and corner distances ≈ 566 and ≈
  // 424, where Strips cuts so no band has a page corner inside it.
  if (fDx != 0 && fDy != 0) fCorners = {std::fabs(fDx) * W, std::fabs(fDy) * H};
  Radius = std::clamp(Finite(radius, 2), 2.0, 100.0 * (W + H + 1));
  ThetaMax = std::min(Finite(thetaMax, kPi), 3 * kPi / 2);
  Curving = Finite(curving, 0);
  // Without curving nothing rises: the 3D roll is the flat one (its depth would divide by
  // the curving).
  Roll3D = roll3D && std::fabs(Curving) > 1e-6;
  fCameraHeight = H;
  const double beta = Roll3D ? kPi / 2 : 1;
  // The line starts β·Radius before the start edge (Radius flat, π/2·Radius in 3D) and ends at the
  // far side; when reversed it runs back.
  Start = -beta * Radius;
  End = Length;
  if (reverse) std::swap(Start, End);
  // Finer steps for the curl: radius 45 gives 4, 20 gives 3, and any radius from 100 on gives 8.
  Step = Radius >= 100 ? 8 : std::max(3.0, std::floor(Radius / 10));
  Line = Start;
}

// NaN becomes 0, and the line moves linearly from Start to End.
void TRoller::SetProgress(double p) { Line = Start + (End - Start) * std::clamp(Finite(p, 0), 0.0, 1.0); }

TRoller::TMapped TRoller::Map(double along) const {
  TMapped out{along, 0, 0};
  const double r = Radius;
  // Before the line has reached the start edge (3D), the page wraps about the start edge and
  // the wrapped part is turned back by the distance still to go.
  const double delta = Roll3D ? -Line : 0;
  // The reference is 0 while the 3D line is still before the start edge, otherwise it is the line;
  // points at or before it (θ ≤ 0) stay flat.
  const double reference = delta > 0 ? 0 : Line;
  const double c = along - reference;
  const double theta = std::min(c / r, ThetaMax);
  if (!(theta > 0)) return out;
  out.theta = theta;
  // On the arc c − θr is 0; past ThetaMax the rest continues along the tangent. For r 10 and
  // reference 0, c ≈ 15.7 gives θ = π/2 and along 10; with ThetaMax π, c 40 gives along ≈ −8.6,
  // folded back past the line.
  out.along = reference + r * std::sin(theta) + std::cos(theta) * (c - theta * r);
  if (!Roll3D) return out;
  // Depth reaches 2r·Curving in size at θ = π.
  out.depth = -(1 - std::cos(theta)) * r * Curving;
  if (delta > 0 && out.depth != 0) {
    const double w = -out.along, z0 = out.depth / Curving;
    const double rho = std::hypot(w, z0), phi = std::atan2(-z0, -w); // unturned: (−w, z0) again
    // Turning by δ/r rolls the wrapped part by the distance δ; at δ = 0 the point is unchanged.
    const double turned = phi + delta / r;
    out.along = rho * std::cos(turned);
    out.depth = -rho * std::sin(turned) * Curving;
  }
  return out;
}

double TRoller::Shade(double along) const {
  // 255 at the line, 50 at θ = π/2, and 255 again at π.
  const double theta = std::clamp((along - Line) / Radius, 0.0, ThetaMax);
  return 50 + std::fabs(std::cos(theta)) * 205;
}

double TRoller::TurnOver() const {
  // When flat, the page turns over where the arc reaches π/2.
  if (!Roll3D) return Line + Radius * kPi / 2;
  const double r = Radius, delta = -Line;
  // (ax, ay) is the roll axis: at height r above the line, or, before the start edge, turned about
  // it by δ/r. a is its offset from the middle of Length, and b uses the camera height divided by
  // |Curving|.
  const double ax = delta > 0 ? -std::sin(delta / r) * r : Line;
  const double ay = delta > 0 ? std::cos(delta / r) * r : r;
  const double a = ax - Length / 2;
  const double b = std::fabs(fCameraHeight) / std::fabs(Curving) + r - ay;
  const double g = a * a - 2 * b * r + b * b;
  double phiT = kPi / 2;
  // With a real root, the smaller of the two candidate angles is used; no real root or a
  // non-finite result keeps π/2.
  if (g >= 0) {
    const double den = 2 * r - b, root = std::sqrt(g);
    phiT = std::min(kPi - 2 * Arccot((root - a) / den), kPi - 2 * Arccot((-a - root) / den));
    if (!std::isfinite(phiT)) phiT = kPi / 2;
  }
  return Line + r * phiT;
}

std::vector<double> TRoller::Strips() const {
  std::vector<double> out = {0};
  // A zero or NaN length gives only {0}, so no strips are drawn.
  if (!(Length > 0)) return out;
  const double turn = TurnOver(), curvedEnd = Line + Radius * ThetaMax;
  double c = 0;
  while (c < Length) {
    double next = c + ((c + 50 >= Line && c <= curvedEnd) ? Step : 50);
    if (c < turn && next > turn) next = turn;
    for (double corner : fCorners)
      if (c < corner && next > corner) next = corner;
    next = std::min(next, Length);
    if (!(next > c)) break; // no progress: never loop
    out.push_back(next);
    c = next;
  }
  return out;
}

// ---- the transition

void TRollEffect::OnPrepare() {
  ReplicateEdges = true;
  // Rounded and at least 2; Variants asks for a 2π wrap, which Layout caps at 3π/2.
  const double r = std::nearbyint(Finite(DiameterFraction, 0) * Area.Width());
  fRoller.Layout(Area, Dx, Dy, std::max(2.0, r), Variants ? 2 * kPi : kPi, Roll3D, Curving, Reverse);
}

void TRollEffect::Draw(TEffectTiles &tiles, TSlideRole) {
  TRoller &R = fRoller;
  R.SetProgress(Progress());
  const std::vector<double> strips = R.Strips();
  const double turn = R.TurnOver();
  const double L = Area.Left, T = Area.Top, Rt = Area.Right, B = Area.Bottom;
  std::vector<TEffectVertex> page(4);
  page[0].SrcX = page[3].SrcX = static_cast<float>(L);
  page[1].SrcX = page[2].SrcX = static_cast<float>(Rt);
  page[0].SrcY = page[1].SrcY = static_cast<float>(T);
  page[2].SrcY = page[3].SrcY = static_cast<float>(B);
  // Recomputed from the public Dx and Dy so the bands use the same unit direction and start corner
  // as Layout; the guard avoids dividing by zero.
  const double nx = R.Dx / std::max(1e-12, std::hypot(R.Dx, R.Dy)), ny = R.Dy / std::max(1e-12, std::hypot(R.Dx, R.Dy));
  const double sx = nx >= 0 ? L : Rt, sy = ny >= 0 ? T : B;
  // Moves a vertex along the direction by how far Map shifts its distance, keeping the
  // perpendicular part. It is coloured either with the back colour's channels scaled by shade/256
  // at full alpha, or grey by shade.
  auto mapVertex = [&](TEffectVertex v, bool back) {
    const double along = R.Along(v.SrcX, v.SrcY);
    const TRoller::TMapped m = R.Map(along);
    v.X = static_cast<float>(v.SrcX + (m.along - along) * nx);
    v.Y = static_cast<float>(v.SrcY + (m.along - along) * ny);
    v.Z = static_cast<float>(m.depth);
    const double shade = R.Shade(along);
    if (back && UseBackColor) {
      auto ch = [&](uint8_t c) { return static_cast<uint32_t>(std::clamp(c * shade / 256, 0.0, 255.0)); };
      v.Color = 0xFF000000u | (ch(BackColor.r) << 16) | (ch(BackColor.g) << 8) | ch(BackColor.b);
    } else {
      v.Color = GreyColor(shade);
    }
    return v;
  };
  // Front strips go in the first batch and back strips in the second; with UseBackColor the back
  // batch uses source 0 and plain colour.
  for (int pass = 0; pass < 2; ++pass) {
    const bool back = pass == 1;
    tiles.Begin(back && UseBackColor ? 0 : 1);
    for (size_t i = 0; i + 1 < strips.size(); ++i) {
      // A strip is classed by its start, which is exact because Strips cuts at the turn-over.
      const bool isBack = strips[i] >= turn;
      if (isBack != back) continue;
      std::vector<TEffectVertex> poly = Band(page, nx, ny, sx, sy, strips[i], strips[i + 1]);
      if (poly.size() < 3) continue;
      for (TEffectVertex &v : poly) v = mapVertex(v, back);
      // Bands are convex, so a fan from the first vertex covers each one.
      for (size_t k = 1; k + 1 < poly.size(); ++k) tiles.AddTriangle(poly[0], poly[k], poly[k + 1]);
    }
    tiles.End();
  }
}

std::unique_ptr<TDrawFilter> MakeRollEffect(int32_t effectClass, int32_t type, const TEffectParams &params) {
  auto f = std::make_unique<TRollEffect>();
  // Types are clamped to 1–8; types 5–8 reuse the directions of 3, 4, 1 and 2 and run reversed.
  // Class 14 moves along an axis and any other class along a diagonal, so class 15 type 2 gives
  // (−0.7071, 0.7071).
  const int t = std::clamp(type, 1, 8);
  const double h = kHalfSqrt2;
  double dx = 1, dy = 0;
  if (effectClass == 14) {
    switch (t) {
    case 1: case 7: dx = 1, dy = 0; break;
    case 2: case 8: dx = 0, dy = 1; break;
    case 3: case 5: dx = -1, dy = 0; break;
    default: dx = 0, dy = -1; break;
    }
  } else {
    switch (t) {
    case 1: case 7: dx = h, dy = h; break;
    case 2: case 8: dx = -h, dy = h; break;
    case 3: case 5: dx = -h, dy = -h; break;
    default: dx = h, dy = -h; break;
    }
  }
  f->Dx = dx;
  f->Dy = dy;
  f->Reverse = t > 4;
  f->DiameterFraction = params.RollDiameter;
  f->Variants = params.RollVariants;
  f->Roll3D = params.Roll3D;
  f->Curving = params.RollCurving;
  f->UseBackColor = params.RollUseBackColor;
  f->BackColor = params.RollBackColor;
  return f;
}

} // namespace kel
