// Transitions between two slides. A transition is a small object that, given the area it
// plays on and its progress, emits geometry into the effect tiles: masks (triangles whose
// vertices carry B's opacity over A), or the moved and shaded pieces of a slide for the
// geometric kinds. It never touches the device; the effect runner (effect_runner.h) draws
// what it emits. BuildTransition maps a class and a type number onto an object.
//
// Threads: a transition belongs to the drawing thread once built. Bad numbers (sizes,
// times, parameters) never throw: they are held to a range that keeps the output finite.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "model/kel_source.h"
#include "render/3d_drawer.h"

namespace kel {

// What a transition draws into. Source 1 textures the triangles from the render of the
// slide going through the transition (vertex colours scale it); source 0 draws the
// vertices' colours. Positions and sources are device pixels.
class TEffectTiles {
public:
  virtual ~TEffectTiles() = default;
  virtual void Begin(int source) = 0;
  virtual void AddTriangle(const TEffectVertex &a, const TEffectVertex &b, const TEffectVertex &c) = 0;
  virtual void End() = 0;
  // Corners in order around the quad: (a, b, c) and (a, c, d).
  void AddQuad(const TEffectVertex &a, const TEffectVertex &b, const TEffectVertex &c, const TEffectVertex &d) {
    AddTriangle(a, b, c);
    AddTriangle(a, c, d);
  }
};

// A mask vertex: drawn where it samples, showing the slide at opacity o (0–255, clamped;
// NaN is 0).
TEffectVertex MaskVertex(double x, double y, double opacity);
// An opaque grey (0–255, clamped) or a colour scaled by a shade, as a vertex colour.
uint32_t GreyColor(double level);

// The soft-edge curve: S(x) = x²/128 below 127.5, 255 − (255 − x)²/128 above; and its
// 256-entry integer table (index clamped to 0…255).
double SoftCurve(double x);
int SoftEdge(int index);

struct TAreaRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  double Width() const { return Right - Left; }
  double Height() const { return Bottom - Top; }
  friend bool operator==(const TAreaRect &, const TAreaRect &) = default;
};

// How the runner puts the two slides on the screen for a transition.
enum class TFilterKind { Mask, Slide, Push, Overturn, Swap, Roll, Custom };
// Which slide a render through the transition shows.
enum class TSlideRole { A, B };

class TDrawFilter {
public:
  virtual ~TDrawFilter() = default;
  // Sizes that are not finite or negative count as 0; resets the time to 0.
  void Prepare(const TAreaRect &area, double edge, double duration);
  // Held to 0…D (NaN is 0).
  void SetTime(double t);
  // t / D; 0 when D is 0.
  double Progress() const { return Time * InvDuration; }
  // Emits the geometry of the slide in `role` for the current time.
  virtual void Draw(TEffectTiles &tiles, TSlideRole role) = 0;
  virtual TFilterKind Kind() const { return TFilterKind::Mask; }
  // Drawn before the first slide goes through (overturn, swap: the black behind them).
  virtual void DrawBackground(TEffectTiles &) {}
  // Custom transitions draw the whole frame themselves (drawing thread, inside a frame).
  virtual void DrawCustom(T3DDrawer &, TDrawItem &, TDrawItem &) {}
  // Slide and push: B's offset from its place in device pixels (A's is B's plus the area's
  // extent along the move).
  virtual void Offset(double &dx, double &dy) const { dx = dy = 0; }

  TAreaRect Area;
  double Edge = 0, Duration = 0, InvDuration = 0, Time = 0;
  int32_t Class = 0, Type = 0;
  bool Reverse = false;
  bool ReplicateEdges = false; // the page roll: filtering at the slide's edge stays inside it
  int32_t Seed = 0;

protected:
  virtual void OnPrepare() {}
};

// Builds a custom (class 18) transition for an area; nullptr for "none found" (the builder
// then makes a cross-fade).
using TCustomFilterHook = std::function<std::unique_ptr<TDrawFilter>(const TEffectParams &, const TAreaRect &)>;

// The transition for a class and type, prepared for the area and duration; nullptr for a
// class ≤ 0. Unknown classes and types outside a class's range become its fallback (a
// cross-fade, or the nearest valid type where the class has no fallback).
std::unique_ptr<TDrawFilter> BuildTransition(const TAreaRect &area, int32_t effectClass, int32_t type,
                                             const TEffectParams &params, double duration,
                                             const TCustomFilterHook &custom = {});

} // namespace kel
