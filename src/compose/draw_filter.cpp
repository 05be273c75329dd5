/*
 * Holds the shared transition helpers and the factory. MaskVertex and GreyColor pack a clamped
 * 0–255 level into a colour word. The soft-edge curve exists as a double function and as a
 * precomputed integer table. BuildTransition turns a class and type number into a configured
 * filter, or a cross-fade when nothing fits. It then stores the class, the clamped type and the
 * seed, and calls Prepare, which cleans the area, edge and duration before running the subclass's
 * OnPrepare.
 */
#include "compose/draw_filter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "compose/classic_filters.h"
#include "compose/clock_broom.h"
#include "compose/geometric_filters.h"

namespace kel {

namespace {

// Any NaN or infinity becomes the fallback, so the later clamps and divisions see only finite
// numbers.
double Finite(double v, double fallback = 0) { return std::isfinite(v) ? v : fallback; }

} // namespace

TEffectVertex MaskVertex(double x, double y, double opacity) {
  const double o = std::isnan(opacity) ? 0 : std::clamp(opacity, 0.0, 255.0);
  const uint32_t b = static_cast<uint32_t>(std::lrint(o));
  TEffectVertex v;
  v.X = v.SrcX = static_cast<float>(x);
  v.Y = v.SrcY = static_cast<float>(y);
  // The level goes into all four bytes: opacity 127.6 rounds to 128 and gives 0x80808080.
  v.Color = (b << 24) | (b << 16) | (b << 8) | b;
  return v;
}

uint32_t GreyColor(double level) {
  const double l = std::isnan(level) ? 0 : std::clamp(level, 0.0, 255.0);
  const uint32_t g = static_cast<uint32_t>(std::lrint(l));
  // Alpha is always full and only the three low bytes carry the level, so 100 gives 0xFF646464.
  return 0xFF000000u | (g << 16) | (g << 8) | g;
}

double SoftCurve(double x) {
  if (std::isnan(x)) return 0;
  x = std::clamp(x, 0.0, 255.0);
  // The curve is quadratic on each side of the midpoint: 64 maps to 32, and 191 maps to 255 − 32 =
  // 223.
  return x < 127.5 ? x * x / 128 : 255 - (255 - x) * (255 - x) / 128;
}

int SoftEdge(int index) {
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    for (int i = 0; i <= 127; ++i) {
      // Integer division truncates, and the upper half mirrors the lower, so t[64] = 32 and t[191]
      // = 223.
      t[i] = i * i / 128;
      t[255 - i] = 255 - t[i];
    }
    return t;
  }();
  return table[static_cast<size_t>(std::clamp(index, 0, 255))];
}

void TDrawFilter::Prepare(const TAreaRect &area, double edge, double duration) {
  Area = {Finite(area.Left), Finite(area.Top), Finite(area.Right), Finite(area.Bottom)};
  // A reversed rectangle is not swapped; it collapses to zero width or height at its left or top
  // edge.
  if (Area.Right < Area.Left) Area.Right = Area.Left;
  if (Area.Bottom < Area.Top) Area.Bottom = Area.Top;
  Edge = std::max(0.0, Finite(edge));
  Duration = std::max(0.0, Finite(duration));
  // Progress multiplies by this value, so a zero duration gives progress 0 rather than a division
  // by zero.
  InvDuration = Duration > 0 ? 1 / Duration : 0;
  Time = 0;
  // This runs last so that subclasses derive their values from the already cleaned area, edge and
  // duration.
  OnPrepare();
}

void TDrawFilter::SetTime(double t) { Time = std::clamp(Finite(t), 0.0, Duration); }

namespace {

template <class T> std::unique_ptr<T> Make() { return std::make_unique<T>(); }

std::unique_ptr<TDrawFilter> Wipe(std::unique_ptr<TCommonFilter> f, double cx, double cy, bool reverse) {
  f->CenterX = cx;
  f->CenterY = cy;
  f->Reverse = reverse;
  return f;
}

std::unique_ptr<TDrawFilter> Diag(int mode, bool mirror, bool reverse) {
  auto f = Make<TDiagLines>();
  f->Mode = mode;
  f->Mirror = mirror;
  f->Reverse = reverse;
  return f;
}

} // namespace

std::unique_ptr<TDrawFilter> BuildTransition(const TAreaRect &area, int32_t c, int32_t k,
                                             const TEffectParams &params, double duration,
                                             const TCustomFilterHook &custom) {
  if (c <= 0) return nullptr;
  std::unique_ptr<TDrawFilter> f;
  auto inRange = [](int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, hi); };
  switch (c) {
  case 1: {
    auto m = Make<TRandomFilter>();
    m->CellsX = params.MosaicDX;
    m->CellsY = params.MosaicDY;
    // Values of 100 and above are replaced by 1000.
    m->Spread = params.MosaicSC < 100 ? params.MosaicSC : 1000;
    f = std::move(m);
    break;
  }
  case 2: f = Make<TAlphaFilter>(); break;
  case 3: f = MakeClockEffect(k == 2); break;
  case 4: {
    // Centres arrive in hundredths and are held to ±1000, so 50 becomes 0.5 and anything beyond
    // becomes ±10.
    const double cx = std::clamp(static_cast<double>(params.CenterX), -1000.0, 1000.0) / 100;
    const double cy = std::clamp(static_cast<double>(params.CenterY), -1000.0, 1000.0) / 100;
    f = Wipe(Make<TCircleFilter>(), cx, cy, k == 1);
    break;
  }
  case 5: f = Wipe(Make<TRhombFilter>(), 0.5, 0.5, k == 1); break;
  case 6: f = Wipe(Make<TSquareFilter>(), 0.5, 0.5, k == 1); break;
  case 7:
    // Types outside 1–4 leave f empty, so they end up as the cross-fade below; case 9 behaves the
    // same way.
    if (k == 1 || k == 2) f = Wipe(Make<THLines>(), 0.5, 0.5, k == 1);
    else if (k == 3 || k == 4) f = Wipe(Make<TVLines>(), 0.5, 0.5, k == 3);
    break;
  case 8: {
    k = inRange(k, 1, 4);
    // Type 3 gives a mirrored, reversed diagonal; type 2 gives one that is neither.
    f = Diag(0, k > 2, k == 1 || k == 3);
    break;
  }
  case 9:
    if (k == 1) f = Wipe(Make<THLines>(), 0, 0.5, false);
    else if (k == 2) f = Wipe(Make<THLines>(), 1, 0.5, false);
    else if (k == 3) f = Wipe(Make<TVLines>(), 0.5, 0, false);
    else if (k == 4) f = Wipe(Make<TVLines>(), 0.5, 1, false);
    break;
  case 10: {
    k = inRange(k, 1, 4);
    // Types 2 and 4 use mode 1, and types 1 and 3 use mode 2.
    f = Diag(k == 2 || k == 4 ? 1 : 2, k > 2, false);
    break;
  }
  case 11: k = inRange(k, 1, 16); f = MakeBroomEffect(k, params); break;
  // The type is clamped here only so that it is stored in Type below; these filters are built
  // without it.
  case 12: k = inRange(k, 1, 4); f = Make<TPushFilter>(); break;
  case 13: k = inRange(k, 1, 4); f = Make<TSlideFilter>(); break;
  case 14:
  case 15: k = inRange(k, 1, 8); f = MakeRollEffect(c, k, params); break;
  case 16: k = inRange(k, 1, 4); f = MakeOverturnEffect(k, params); break;
  case 17: k = inRange(k, 1, 4); f = MakeSwapEffect(k, params); break;
  case 18:
    if (custom) f = custom(params, area);
    break;
  default: break;
  }
  if (!f) f = Make<TAlphaFilter>(); // unknown classes and types, and a custom one not found
  // Class and type are stored after the switch, so Type holds the clamped k: a class 13 with type
  // 9 stores 4.
  f->Class = c;
  f->Type = k;
  f->Seed = params.Seed;
  const double w = std::max(0.0, area.Right - area.Left);
  // The soft edge: a negative or absurd width is held between none and ten widths.
  double e = std::trunc(w * Finite(params.Smoothline));
  // Smoothline is a fraction of the width and is truncated, so 800 px at 0.05 gives 40. When the
  // width is 0, the cap is still 10.
  e = std::clamp(e, 0.0, 10 * std::max(w, 1.0));
  f->Prepare(area, e, duration);
  return f;
}

} // namespace kel
