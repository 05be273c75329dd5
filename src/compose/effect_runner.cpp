#include "compose/effect_runner.h"

#include <algorithm>
#include <cmath>

#include "compose/classic_filters.h"
#include "core/log.h"

namespace kel {

TEffectRunner::TEffectRunner(T3DDrawer &drawer) : fDrawer(drawer) {}

TEffectRunner::~TEffectRunner() { fDrawer.ReturnTarget(fTexture); }

TRect TEffectRunner::RectOf(const TAreaRect &a) {
  auto i = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
  return {i(std::floor(a.Left)), i(std::floor(a.Top)), i(std::ceil(a.Right)), i(std::ceil(a.Bottom))};
}

T2DSeparator TEffectRunner::AreaGrid(const TRect &area) {
  return T2DSeparator({double(area.Left), double(area.Right)}, {double(area.Top), double(area.Bottom)});
}

void TEffectRunner::RenderThrough(TDrawItem &item, TDrawFilter &filter, TSlideRole role) {
  // One texture per frame: each render is drawn before the next one replaces it.
  if (fTexture) {
    fDrawer.ReturnTarget(fTexture);
    fTexture = nullptr;
  }
  fTexture = fDrawer.RenderItemKept(item);
  if (!fTexture) return; // nothing can be rendered: the frame keeps what is drawn
  const TRect area = RectOf(filter.Area);
  const bool geometric = filter.Kind() != TFilterKind::Mask && filter.Kind() != TFilterKind::Slide &&
                         filter.Kind() != TFilterKind::Push;
  TSplitTiles tiles(AreaGrid(area));
  tiles.OnBatch = [&](const TSplitTiles::TBatch &batch) {
    fDrawer.DrawEffectTriangles(batch.Source ? fTexture : nullptr, batch.Triangles.data(), batch.Triangles.size(),
                                geometric, filter.ReplicateEdges ? area : TRect{});
  };
  filter.Draw(tiles, role);
  tiles.End();
}

void TEffectRunner::Background(TDrawFilter &filter) {
  TSplitTiles tiles(AreaGrid(RectOf(filter.Area)));
  tiles.OnBatch = [&](const TSplitTiles::TBatch &batch) {
    fDrawer.DrawEffectTriangles(nullptr, batch.Triangles.data(), batch.Triangles.size(), false);
  };
  filter.DrawBackground(tiles);
  tiles.End();
}

void TEffectRunner::DrawPlain(TDrawItem &item, double dx, double dy) {
  if (dx == 0 && dy == 0) {
    // A still slide comes from its kept target: its pictures' tiles are drawn once for the
    // whole transition, and then it costs one quad a frame.
    if (!DrawKept(item)) fDrawer.DrawItem(item);
    return;
  }
  const float oldX = fDrawer.CameraShiftX, oldY = fDrawer.CameraShiftY;
  const TRect oldClip = fDrawer.ClipRect;
  struct TRestore {
    T3DDrawer &D;
    float X, Y;
    TRect Clip;
    ~TRestore() {
      D.SetCameraShift(X, Y);
      D.SetClipRect(Clip);
    }
  } restore{fDrawer, oldX, oldY, oldClip};
  TRect clip = fClip.Empty() ? fDrawer.DrawingArea() : fClip;
  if (!oldClip.Empty())
    clip = {std::max(clip.Left, oldClip.Left), std::max(clip.Top, oldClip.Top), std::min(clip.Right, oldClip.Right),
            std::min(clip.Bottom, oldClip.Bottom)};
  if (clip.Empty()) return;
  fDrawer.SetClipRect(clip);
  fDrawer.SetCameraShift(oldX + static_cast<float>(dx) * fDrawer.LogicalPerPixelX(),
                         oldY + static_cast<float>(dy) * fDrawer.LogicalPerPixelY());
  fDrawer.DrawItem(item);
}

bool TEffectRunner::Keepable(TDrawItem &item, const TRect &area) const {
  // A slide drawn straight draws wherever it reaches within the drawing area, and its kept
  // target holds the same: drawn back over the whole area it stands for that drawing (the
  // transition's own area may be smaller: a slide with bars beside it). Blurred and
  // sharpened slides are drawn through passes of their own, and one that cannot say
  // whether it changed would be rendered anew every frame.
  const TRect &whole = fDrawer.DrawingArea();
  return whole == fDrawer.DeviceRect && !area.Empty() && area.Left >= whole.Left && area.Top >= whole.Top &&
         area.Right <= whole.Right && area.Bottom <= whole.Bottom && std::fabs(item.Number()) <= 1e-5 &&
         item.TellsChanges();
}

bool TEffectRunner::DrawKept(TDrawItem &item) {
  // A slide that moves is drawn straight onto the screen: rendering it into a target first
  // would only add the target's clear.
  if (!Keepable(item, fClip) || !item.SameAsLastDraw()) return false;
  TRenderTargetTexture *kept = fDrawer.RenderItemKept(item, 0);
  if (!kept) return false;
  const bool drawn = fDrawer.DrawLayerMix(kept, nullptr, 1, fDrawer.DrawingArea());
  fDrawer.ReturnTarget(kept);
  return drawn;
}

bool TEffectRunner::CrossFadeInOnePass(TDrawFilter &f, TDrawItem &a, TDrawItem &b) {
  const TRect area = RectOf(f.Area);
  if (!dynamic_cast<TAlphaFilter *>(&f) || !Keepable(a, area) || !Keepable(b, area)) return false;
  TDrawItem &bottom = f.Reverse ? b : a, &top = f.Reverse ? a : b;
  // A lower slide that moves is drawn straight onto the screen: rendering it into a target
  // first would only add the target's clear.
  if (!bottom.SameAsLastDraw()) return false;
  TRenderTargetTexture *under = fDrawer.RenderItemKept(bottom, 0);
  if (!under) return false;
  TRenderTargetTexture *over = fDrawer.RenderItemKept(top, 0);
  bool drawn = false;
  if (over) {
    // The opacity in steps of 1/255, as the layered drawing's vertex colour has it.
    const double o = std::clamp(std::nearbyint(f.Progress() * 255), 0.0, 255.0);
    drawn = fDrawer.DrawLayerMix(under, over, static_cast<float>(o / 255), area, fDrawer.DrawingArea());
  }
  fDrawer.ReturnTarget(under);
  fDrawer.ReturnTarget(over);
  return drawn;
}

void TEffectRunner::DrawFrame(TDrawFilter &f, TDrawItem &a, TDrawItem &b) {
  const double p = f.Progress();
  fClip = RectOf(f.Area);
  switch (f.Kind()) {
  case TFilterKind::Overturn:
    // The card shows A in the first half and B in the second.
    Background(f);
    if (p >= 0.5)
      RenderThrough(b, f, TSlideRole::B);
    else
      RenderThrough(a, f, TSlideRole::A);
    return;
  case TFilterKind::Swap:
    // Whichever is in front is drawn last: B from half-way on.
    Background(f);
    if (p >= 0.5) {
      RenderThrough(a, f, TSlideRole::A);
      RenderThrough(b, f, TSlideRole::B);
    } else {
      RenderThrough(b, f, TSlideRole::B);
      RenderThrough(a, f, TSlideRole::A);
    }
    return;
  case TFilterKind::Custom:
    f.DrawCustom(fDrawer, a, b);
    return;
  case TFilterKind::Push: {
    double dx = 0, dy = 0;
    if (auto *s = dynamic_cast<TSlideFilter *>(&f)) s->OffsetOfA(dx, dy);
    DrawPlain(a, dx, dy);
    RenderThrough(b, f, TSlideRole::B);
    return;
  }
  default:
    if (CrossFadeInOnePass(f, a, b)) return;
    if (f.Reverse) {
      DrawPlain(b);
      RenderThrough(a, f, TSlideRole::A);
    } else {
      DrawPlain(a);
      RenderThrough(b, f, TSlideRole::B);
    }
    return;
  }
}

// ---- the slide's filter

TKelFilter::TKelFilter() = default;
TKelFilter::~TKelFilter() = default;

void TKelFilter::DrawTransition(TDeviceDrawer &drawer, TDrawItem *from, TDrawItem *to) {
  const double t = Elapsed;
  // On the raw time: before the start A, from the end on (or without a duration) B.
  TDrawItem *plain = nullptr;
  if (!(t >= 0))
    plain = from;
  else if (!(Duration > 0) || t >= Duration)
    plain = to;
  auto *d3 = dynamic_cast<T3DDrawer *>(&drawer);
  if (!plain && (!d3 || !from || !to)) plain = to ? to : from;
  if (plain) {
    drawer.DrawItem(*plain);
    return;
  }
  TRect area = d3->DrawingArea();
  // The slide's own rectangle on the screen when it lies inside the drawing area (a
  // letterboxed show): the transition plays over the slide, not over the bars.
  if (auto *slide = dynamic_cast<TKelSlide *>(to); slide && slide->Size.w > 0 && slide->Size.h > 0) {
    const double l = std::floor(slide->CenterX - slide->Size.w / 2.0), t = std::floor(slide->CenterY - slide->Size.h / 2.0);
    const TRect r = {static_cast<int>(std::max<double>(l, area.Left)), static_cast<int>(std::max<double>(t, area.Top)),
                     static_cast<int>(std::min<double>(l + slide->Size.w, area.Right)),
                     static_cast<int>(std::min<double>(t + slide->Size.h, area.Bottom))};
    if (!r.Empty()) area = r;
  }
  if (!Built || !(BuiltFor == area)) {
    // First frame, or the window changed size: build for the current rectangle.
    Built = BuildTransition(TEffectRunner::AreaOf(area), EffectClass, EffectType, Params, Duration, CustomHook);
    BuiltFor = area;
  }
  if (!Built) {
    drawer.DrawItem(*to);
    return;
  }
  Built->SetTime(t);
  TEffectRunner runner(*d3);
  runner.DrawFrame(*Built, *from, *to);
}

} // namespace kel
