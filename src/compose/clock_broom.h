// The clock (class 3) and broom (class 11): masks swept about a point. The clock's hand
// turns from twelve o'clock about the area's centre; the broom's long edge turns about a
// pivot outside the area. Both have soft edges shaped by the S curve.
// Threads: the drawing thread once built. A soft edge of 0 is 0.001 (hard); a negative
// broom offset is 0, so the pivot stays outside the area.
#pragma once

#include <vector>

#include "compose/draw_filter.h"

namespace kel {

class TClockEffect : public TDrawFilter {
public:
  explicit TClockEffect(bool counterClockwise) : CounterClockwise(counterClockwise) {}
  void Draw(TEffectTiles &tiles, TSlideRole role) override;
  // B's opacity (0–255) at (x, y) for the hand angle θ (radians, clockwise from twelve).
  double MaskValue(double x, double y, double theta) const;
  bool CounterClockwise;
  double CenterXPx = 0, CenterYPx = 0, EdgeWidth = 0.001; // set by Prepare

protected:
  void OnPrepare() override;
};

class TBroomEffect : public TDrawFilter {
public:
  void Draw(TEffectTiles &tiles, TSlideRole role) override;
  // The sweep for the current time.
  double CurrentAngle() const;
  // The broom's value at angle a (0 swept: B; 255 not yet: A).
  double AngleValue(double a) const;
  int32_t Direction = 1;
  double OffsetFraction = 0; // of the mean side (W + H) / 2
  double PivotX = 0, PivotY = 0, StartAngle = 0, EndAngle = 0, EdgeAngle = 0, Radius = 0; // set by Prepare

protected:
  void OnPrepare() override;
};

std::unique_ptr<TDrawFilter> MakeClockEffect(bool counterClockwise);
std::unique_ptr<TDrawFilter> MakeBroomEffect(int32_t type, const TEffectParams &params);

} // namespace kel
