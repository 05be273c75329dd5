// The page roll (classes 14 and 15): the slide going through the transition lies flat up
// to a roll line and wraps around a cylinder beyond it; the line crosses the area, so the
// page unrolls onto the other slide (or, reversed, rolls away from it). Along the axes or
// the diagonals; flat (2D) or rising towards the viewer (3D).
// Threads: the drawing thread once built. A radius below 2 is 2; a curving of 0 makes the
// 3D roll flat; the strip walk always ends.
#pragma once

#include <vector>

#include "compose/draw_filter.h"

namespace kel {

// The roll's geometry. Distances are true pixels along the direction, measured from the
// start corner of the area (0) to the far side (Length).
class TRoller {
public:
  struct TMapped {
    double along = 0, depth = 0, theta = 0;
  };
  // Lays the geometry out for the area and parameters; every value is held finite.
  void Layout(const TAreaRect &area, double dx, double dy, double radius, double thetaMax, bool roll3D,
              double curving, bool reverse);
  // The roll line for a progress 0–1.
  void SetProgress(double p);
  // Maps a distance along the direction (points keep their place across it).
  TMapped Map(double along) const;
  // 50 + |cos θ|·205 with θ from the line, clamped to 0…θmax.
  double Shade(double along) const;
  // Where the page turns over (front and back strips meet).
  double TurnOver() const;
  // Strip boundaries from 0 to Length.
  std::vector<double> Strips() const;
  double Along(double x, double y) const { return (x - fSx) * fDx + (y - fSy) * fDy; }

  double Dx = 1, Dy = 0;
  double Radius = 2, ThetaMax = 3.14159265358979323846, Curving = 0.125;
  bool Roll3D = false;
  double Length = 0, Line = 0, Start = 0, End = 0, Step = 3;

private:
  double fSx = 0, fSy = 0, fDx = 1, fDy = 0, fCameraHeight = 0;
  std::vector<double> fCorners;
};

class TRollEffect : public TDrawFilter {
public:
  TFilterKind Kind() const override { return TFilterKind::Roll; }
  void Draw(TEffectTiles &tiles, TSlideRole role) override;
  TRoller &Roller() { return fRoller; }
  double Dx = 1, Dy = 0;
  double DiameterFraction = 0; // of the area's width
  bool Variants = false, Roll3D = false, UseBackColor = false;
  double Curving = 0.125;
  TBgr BackColor;

protected:
  void OnPrepare() override;
  TRoller fRoller;
};

} // namespace kel
