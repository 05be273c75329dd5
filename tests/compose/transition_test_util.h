// Helpers of the transition tests: building a transition, recording what it emits, and
// reading the emitted mask at a point.
#pragma once

#include <cmath>
#include <optional>

#include "compose/draw_filter.h"
#include "compose/effect_tiles.h"

namespace kel::test {

inline TEffectParams NoEdge() {
  TEffectParams p;
  p.CenterX = p.CenterY = 50;
  p.MosaicDX = p.MosaicDY = 1;
  p.RollCurving = 0.125f;
  p.FlipCurving = 0.5f;
  p.SwapDepth = 4;
  p.SwapWidth = 1;
  p.SwapMaxAngle = 60;
  return p;
}

inline std::unique_ptr<TDrawFilter> Built(int c, int k, double p, const TEffectParams &params = NoEdge(),
                                          TAreaRect area = {0, 0, 400, 300}) {
  auto f = BuildTransition(area, c, k, params, 1000);
  if (f) f->SetTime(p * 1000);
  return f;
}

inline TSplitTiles Record(TDrawFilter &f, TSlideRole role = TSlideRole::B) {
  TSplitTiles tiles(T2DSeparator({f.Area.Left, f.Area.Right}, {f.Area.Top, f.Area.Bottom}));
  f.Draw(tiles, role);
  tiles.End();
  return tiles;
}

// The value of the first recorded triangle (in destination coordinates) holding (x, y):
// its interpolated colour's alpha; nothing when no triangle holds the point.
inline std::optional<double> AlphaAt(const TSplitTiles &tiles, double x, double y, int source = 1) {
  for (const auto &batch : tiles.Batches) {
    if (batch.Source != source) continue;
    const auto &v = batch.Triangles;
    for (size_t i = 0; i + 3 <= v.size(); i += 3) {
      const double x0 = v[i].X, y0 = v[i].Y, x1 = v[i + 1].X, y1 = v[i + 1].Y, x2 = v[i + 2].X, y2 = v[i + 2].Y;
      const double d = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
      if (std::fabs(d) < 1e-9) continue;
      const double a = ((y1 - y2) * (x - x2) + (x2 - x1) * (y - y2)) / d;
      const double b = ((y2 - y0) * (x - x2) + (x0 - x2) * (y - y2)) / d;
      const double c = 1 - a - b;
      if (a < -1e-9 || b < -1e-9 || c < -1e-9) continue;
      auto alpha = [](uint32_t col) { return static_cast<double>(col >> 24); };
      return a * alpha(v[i].Color) + b * alpha(v[i + 1].Color) + c * alpha(v[i + 2].Color);
    }
  }
  return std::nullopt;
}

inline double MaskAt(TDrawFilter &f, double x, double y) { return AlphaAt(Record(f), x, y).value_or(0.0); }

} // namespace kel::test
