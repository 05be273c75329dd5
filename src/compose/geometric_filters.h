// The 3D transitions: page roll (classes 14, 15, roll_effect.h), overturn (16) and the
// two-slides swap (17). They move the slide's corners in depth; the drawer's camera gives
// the perspective, and their drawing order (runner) gives what lies in front.
// Threads: the drawing thread once built. Curvings, depths, widths and angles from show
// data are held finite; what comes at the camera is held in front of it by the drawer.
#pragma once

#include <array>

#include "compose/draw_filter.h"

namespace kel {

// 2p² below ½, 1 − 2(1 − p)² from ½ on.
double EaseInOut(double p);

// The slide turns like a card about a vertical (modes 1, 2, 5, 6) or horizontal axis, through
// its centre (modes 5–8) or an edge.
class TOverturnEffect : public TDrawFilter {
public:
  TFilterKind Kind() const override { return TFilterKind::Overturn; }
  void DrawBackground(TEffectTiles &tiles) override;
  void Draw(TEffectTiles &tiles, TSlideRole role) override;
  // The signed turn angle for the current time.
  double Angle() const;
  // The card's corners: top-left, top-right, bottom-right, bottom-left of the slide.
  std::array<TEffectVertex, 4> Corners() const;
  int32_t Mode = 1;
  bool Smooth = true;
  double Curving = 0.5;
};

// Both slides move sideways and in depth and pass each other; types 1 and 2 add a floor
// reflection.
class TTwoSlidesEffect : public TDrawFilter {
public:
  TFilterKind Kind() const override { return TFilterKind::Swap; }
  void DrawBackground(TEffectTiles &tiles) override;
  void Draw(TEffectTiles &tiles, TSlideRole role) override;
  // Where the slide in `role` puts a point of its own (area coordinates) now.
  TEffectVertex MapPoint(double x, double y, TSlideRole role) const;
  double MaxAngle = 60 * 3.14159265358979323846 / 180; // radians
  double Width = 1, Depth = 4;
};

std::unique_ptr<TDrawFilter> MakeRollEffect(int32_t effectClass, int32_t type, const TEffectParams &params);
std::unique_ptr<TDrawFilter> MakeOverturnEffect(int32_t type, const TEffectParams &params);
std::unique_ptr<TDrawFilter> MakeSwapEffect(int32_t type, const TEffectParams &params);

} // namespace kel
