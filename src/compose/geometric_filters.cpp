/*
 * Builds the overturn and two-slides transitions as flat quads whose corners move in position and
 * depth. Each quad goes to the tiles between Begin and End with the slide as source 1, and both
 * backgrounds are a plain black quad under source 0. TOverturnEffect derives one card from Angle
 * and Corners, while TTwoSlidesEffect maps each corner through MapPoint for the role being drawn.
 * The builders turn a type and the show's parameters into a filter, replacing non-finite values
 * with defaults and clamping them.
 */
#include "compose/geometric_filters.h"

#include <algorithm>
#include <cmath>

#include "compose/roll_effect.h"

namespace kel {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Any NaN or infinity becomes the fallback, so show data cannot carry non-finite values into the
// geometry.
double Finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

TEffectVertex At(double x, double y, double z, double sx, double sy, uint32_t color) {
  TEffectVertex v;
  v.X = static_cast<float>(x);
  v.Y = static_cast<float>(y);
  v.Z = static_cast<float>(z);
  v.SrcX = static_cast<float>(sx);
  v.SrcY = static_cast<float>(sy);
  v.Color = color;
  return v;
}

void BlackArea(TEffectTiles &tiles, const TAreaRect &a) {
  const uint32_t black = 0xFF000000;
  tiles.Begin(0);
  tiles.AddQuad(At(a.Left, a.Top, 0, a.Left, a.Top, black), At(a.Right, a.Top, 0, a.Right, a.Top, black),
                At(a.Right, a.Bottom, 0, a.Right, a.Bottom, black), At(a.Left, a.Bottom, 0, a.Left, a.Bottom, black));
  tiles.End();
}

} // namespace

// Continuous at ½, where both branches give 0.5; for example 0.25 gives 0.125 and 0.75 gives
// 0.875.
double EaseInOut(double p) { return p < 0.5 ? 2 * p * p : 1 - 2 * (1 - p) * (1 - p); }

// ---- overturn

void TOverturnEffect::DrawBackground(TEffectTiles &tiles) { BlackArea(tiles, Area); }

// Runs from 0 to π over the progress; odd modes turn the other way.
double TOverturnEffect::Angle() const {
  const double p = Progress();
  const double phi = kPi * (Smooth ? EaseInOut(p) : p);
  return Mode % 2 == 1 ? -phi : phi;
}

std::array<TEffectVertex, 4> TOverturnEffect::Corners() const {
  const double phi = Angle();
  // Modes 5–8 are the builder's types 1–4 with FlipCenter set.
  const bool vertical = Mode == 1 || Mode == 2 || Mode == 5 || Mode == 6;
  const bool aboutCentre = Mode >= 5;
  const double sigma = std::fabs(phi) < kPi / 2 ? 1 : -1;
  const double half = (vertical ? Area.Width() : Area.Height()) / 2;
  const double mid = vertical ? Area.Left + half : Area.Top + half;
  // eps is the depth swing: for half 400, Curving 0.5 and φ = π/6 it is 100.
  const double eps = std::sin(phi) * half * Curving * sigma;
  // The slide's near side (left or top) and far side: σ keeps the card the right way round
  // after the quarter turn.
  const double nearPos = mid - std::cos(phi) * half * sigma, farPos = mid + std::cos(phi) * half * sigma;
  // About the centre the sides move by −eps and +eps. About an edge, the side the centred turn
  // would send to negative depth stays at 0 and the other moves 2|eps|, so with eps 100 the near
  // side stays at 0 and the far one goes to 200.
  const double nearZ = aboutCentre ? -eps : std::fabs(eps) - eps;
  const double farZ = aboutCentre ? eps : eps + std::fabs(eps);
  // The value passed goes from 255 when the card lies flat to 100 when it is edge-on.
  const uint32_t grey = GreyColor(std::nearbyint(std::fabs(std::cos(phi)) * 155 + 100));
  const double L = Area.Left, T = Area.Top, R = Area.Right, B = Area.Bottom;
  // Source corners stay the full slide, so the whole slide is stretched between the moved sides; a
  // vertical axis moves the x of the left and right sides, a horizontal one the y of the top and
  // bottom.
  if (vertical)
    return {At(nearPos, T, nearZ, L, T, grey), At(farPos, T, farZ, R, T, grey), At(farPos, B, farZ, R, B, grey),
            At(nearPos, B, nearZ, L, B, grey)};
  return {At(L, nearPos, nearZ, L, T, grey), At(R, nearPos, nearZ, R, T, grey), At(R, farPos, farZ, R, B, grey),
          At(L, farPos, farZ, L, B, grey)};
}

void TOverturnEffect::Draw(TEffectTiles &tiles, TSlideRole) {
  const auto c = Corners();
  tiles.Begin(1);
  tiles.AddQuad(c[0], c[1], c[2], c[3]);
  tiles.End();
}

// ---- two slides

void TTwoSlidesEffect::DrawBackground(TEffectTiles &tiles) { BlackArea(tiles, Area); }

TEffectVertex TTwoSlidesEffect::MapPoint(double x, double y, TSlideRole role) const {
  const double W = Area.Width(), H = Area.Height();
  const double q = EaseInOut(Progress());
  // A moves out towards +offset and back as q grows; B comes back from −offset.
  const double t = role == TSlideRole::A ? q : 1 - q;
  const double sign = role == TSlideRole::A ? 1 : -1;
  double a = 0, b = 0;
  // For role A, type 2 travels along −x, 3 along +y, 4 along −y and any other along +x by the
  // area's size; role B uses the opposite sign.
  switch (Type) {
  case 2: a = -sign * W; break;
  case 3: b = sign * H; break;
  case 4: b = -sign * H; break;
  default: a = sign * W; break;
  }
  // m is 0 at t = 0 and 1 and peaks at t = ½, so each slide leaves and comes back; with W 800 and
  // Width 1, A at q = ½ is shifted by 800.
  const double m = std::sin(t * kPi) * Width, lambda = std::sin(t * MaxAngle);
  const double lx = x - Area.Left, ly = y - Area.Top;
  // Base depth grows with t (H 600, Depth 4, t ½: 1200). Only one of a and b is non-zero, and its
  // tilt adds λ times the distance from the far edge: for a > 0 that is λ·a at the left edge and 0
  // at the right.
  double z = t * std::fabs(H) * Depth;
  if (a > 0) z += lambda * (a - lx);
  if (a < 0) z += lambda * lx;
  if (b > 0) z += lambda * (b - ly);
  if (b < 0) z += lambda * ly;
  return At(x + a * m, y + b * m, z, x, y, 0xFFFFFFFF);
}

void TTwoSlidesEffect::Draw(TEffectTiles &tiles, TSlideRole role) {
  const double L = Area.Left, T = Area.Top, R = Area.Right, B = Area.Bottom;
  if (Type == 1 || Type == 2) {
    // The floor: the lower two thirds mirrored about the bottom edge, fading downwards.
    const double from = T + Area.Height() / 3;
    // Each floor vertex is mapped like the slide and reflected across the bottom edge. All four
    // channels get one value, from 0 at the row one third down to 128 at the bottom row.
    auto mirrored = [&](double x, double y) {
      TEffectVertex v = MapPoint(x, y, role);
      v.Y = static_cast<float>(2 * B - v.Y);
      const double ly = y - T, h = Area.Height();
      const double value = h > 0 ? ly * 192 / h - 64 : 0;
      const uint32_t o = static_cast<uint32_t>(std::lrint(std::clamp(value, 0.0, 255.0)));
      v.Color = (o << 24) | (o << 16) | (o << 8) | o;
      return v;
    };
    tiles.Begin(1);
    tiles.AddQuad(mirrored(L, from), mirrored(R, from), mirrored(R, B), mirrored(L, B));
    tiles.End();
  }
  tiles.Begin(1);
  tiles.AddQuad(MapPoint(L, T, role), MapPoint(R, T, role), MapPoint(R, B, role), MapPoint(L, B, role));
  tiles.End();
}

// ---- builders

std::unique_ptr<TDrawFilter> MakeOverturnEffect(int32_t type, const TEffectParams &params) {
  auto f = std::make_unique<TOverturnEffect>();
  // Types outside 1–4 are clamped, so Mode is always 1–8.
  f->Mode = std::clamp(type, 1, 4) + (params.FlipCenter ? 4 : 0);
  f->Smooth = params.FlipSmooth;
  f->Curving = std::clamp(Finite(params.FlipCurving, 0.5), -100.0, 100.0);
  return f;
}

std::unique_ptr<TDrawFilter> MakeSwapEffect(int32_t, const TEffectParams &params) {
  auto f = std::make_unique<TTwoSlidesEffect>();
  // Degrees, defaulting to 60 and clamped to ±3600, become radians: 60 gives π/3.
  f->MaxAngle = std::clamp(Finite(params.SwapMaxAngle, 60), -3600.0, 3600.0) * kPi / 180;
  f->Width = std::clamp(Finite(params.SwapWidth, 1), -100.0, 100.0);
  f->Depth = std::clamp(Finite(params.SwapDepth, 4), -100.0, 100.0);
  return f;
}

} // namespace kel
