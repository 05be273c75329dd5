// The classic transitions: wipes whose shape grows from a centre with a soft edge (circle,
// rhombus, square, straight and diagonal lines), the cross-fade, the random mosaic, and the
// two moves (slide and push).
// Threads: as every transition (draw_filter.h): the drawing thread once built. Centres,
// cells, spreads and edge widths from show data are held to ranges that keep the output
// finite and bounded.
#pragma once

#include <vector>

#include "compose/draw_filter.h"

namespace kel {

// A wipe: a shape of size a = p·R (R − p·R reversed) around a centre, opaque up to a − e
// and fading over the edge e in up to 14 bands.
class TCommonFilter : public TDrawFilter {
public:
  void Draw(TEffectTiles &tiles, TSlideRole role) override;
  double TravelR() const { return fR; }
  double CenterX = 0.5, CenterY = 0.5; // fractions of the area
  double Cx = 0, Cy = 0;               // device pixels, set by Prepare

protected:
  void OnPrepare() override;
  virtual double ComputeR() const = 0;
  // One band between the inner size s1 (opacity o1) and the outer size s2 (opacity o2).
  virtual void Band(TEffectTiles &tiles, double s1, double s2, double o1, double o2) = 0;
  double fR = 0;
};

class TCircleFilter : public TCommonFilter {
protected:
  double ComputeR() const override;
  void Band(TEffectTiles &tiles, double s1, double s2, double o1, double o2) override;
};

class TRhombFilter : public TCommonFilter {
protected:
  double ComputeR() const override;
  void Band(TEffectTiles &tiles, double s1, double s2, double o1, double o2) override;
};

class TSquareFilter : public TCommonFilter {
protected:
  double ComputeR() const override;
  void Band(TEffectTiles &tiles, double s1, double s2, double o1, double o2) override;
};

// Two vertical strips at centre x ± s over the full height (THLines), or the same across
// y (TVLines).
class THLines : public TCommonFilter {
protected:
  double ComputeR() const override;
  void Band(TEffectTiles &tiles, double s1, double s2, double o1, double o2) override;
};

class TVLines : public TCommonFilter {
protected:
  double ComputeR() const override;
  void Band(TEffectTiles &tiles, double s1, double s2, double o1, double o2) override;
};

// A band leaning by the area's height: mode 0 from the left, 1 two from the middle, 2 from
// the far side; the mirror swaps the top and bottom offsets.
class TDiagLines : public TCommonFilter {
public:
  int Mode = 0;
  bool Mirror = false;

protected:
  double ComputeR() const override;
  void Band(TEffectTiles &tiles, double s1, double s2, double o1, double o2) override;
  double Offset() const;
};

class TAlphaFilter : public TDrawFilter {
public:
  void Draw(TEffectTiles &tiles, TSlideRole role) override;
};

// Cells that fade in at random start times. The generator is the transition's own, seeded
// with the slide's seed, so a seed always gives the same pattern.
class TRandomFilter : public TDrawFilter {
public:
  void Draw(TEffectTiles &tiles, TSlideRole role) override;
  int32_t CellsX = 1, CellsY = 1, Spread = 0;
  const std::vector<int32_t> &Starts() const { return fStarts; }
  // The mosaic's generator: x := x·1664525 + 1013904223, u from the top 23 bits.
  static float NextUniform(uint32_t &state);

protected:
  void OnPrepare() override;
  std::vector<int32_t> fStarts;
};

// B moves in opaque from a side (type 1 left, 2 right, 3 top, 4 bottom); push moves A out
// by the same amount.
class TSlideFilter : public TDrawFilter {
public:
  void Draw(TEffectTiles &tiles, TSlideRole role) override;
  TFilterKind Kind() const override { return TFilterKind::Slide; }
  void Offset(double &dx, double &dy) const override;
  // Push: A's offset, B's plus the area's extent along the move.
  void OffsetOfA(double &dx, double &dy) const;
};

class TPushFilter : public TSlideFilter {
public:
  TFilterKind Kind() const override { return TFilterKind::Push; }
};

} // namespace kel
