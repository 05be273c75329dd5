// The effect runner: draws one frame of a transition with the drawer. It renders a slide
// into a pooled device-sized target, hands the transition tiles over the drawing area,
// draws what the transition emits textured from that target, and gives the target back
// at the end of the frame on every path (also when drawing throws).
//
// Threads: the drawing thread, inside an open frame.
#pragma once

#include "compose/draw_filter.h"
#include "compose/effect_tiles.h"
#include "compose/slide_producer.h"

namespace kel {

class TEffectRunner {
public:
  explicit TEffectRunner(T3DDrawer &drawer);
  ~TEffectRunner();
  TEffectRunner(const TEffectRunner &) = delete;
  TEffectRunner &operator=(const TEffectRunner &) = delete;

  // Renders the item into the runner's texture and lets the transition draw it (role:
  // which slide it is).
  void RenderThrough(TDrawItem &item, TDrawFilter &filter, TSlideRole role);
  // The transition's background (untextured) over the drawing area.
  void Background(TDrawFilter &filter);
  // Draws the item as it is, shifted by (dx, dy) device pixels and held to the drawing
  // area while shifted.
  void DrawPlain(TDrawItem &item, double dx = 0, double dy = 0);
  // One frame of `filter` from A to B (both present), by the drawing order of its kind.
  void DrawFrame(TDrawFilter &filter, TDrawItem &a, TDrawItem &b);
  // A cross-fade over the whole device in one pass: both slides (items that tell their
  // changes) in targets they keep while they do not change, mixed by one shader, each
  // screen pixel shaded once. False (nothing drawn) when it cannot be done that way; the
  // layered drawing serves then.
  bool CrossFadeInOnePass(TDrawFilter &filter, TDrawItem &a, TDrawItem &b);

  // Tiles over the drawing area (one cell).
  static T2DSeparator AreaGrid(const TRect &area);
  static TAreaRect AreaOf(const TRect &r) { return {double(r.Left), double(r.Top), double(r.Right), double(r.Bottom)}; }
  // The whole pixels of an area (rounded outwards).
  static TRect RectOf(const TAreaRect &a);

private:
  // Whether the item may be kept in a target and drawn from it over `area`.
  bool Keepable(TDrawItem &item, const TRect &area) const;
  // Draws a still item from its kept target over the transition's area (one quad); false
  // (nothing drawn) when it is not kept that way.
  bool DrawKept(TDrawItem &item);

  T3DDrawer &fDrawer;
  TRenderTargetTexture *fTexture = nullptr;
  TRect fClip; // where a shifted slide may draw: the transition's area
};

} // namespace kel
