/*
 * Each step, Build uses DecideDrawnSlide to pick the outgoing and incoming slide and the overlay
 * for time t, updates the slides' clocks and notes whether the list differs from the last one.
 * Draw then renders that list, clipped to SlideRect: the transition for the first two items, the
 * remaining slides inside an optional sharpening pass, then the overlay or hider bars. Build must
 * come before Draw, which reads the items and transition it left.
 */
#include "compose/root_item.h"

#include <algorithm>

#include "core/log.h"
#include "render/3d_drawer.h"

namespace kel {

TRootItem::TRootItem() {
  // Uses the drawer of the latest Draw, so it does nothing before the first one.
  AfterDraw = [this] {
    if (!fDrawer) return;
    for (TDrawItem *item : fItems)
      if (auto *object = dynamic_cast<TKelObject *>(item)) object->AfterDrawn(*fDrawer);
  };
}

void TRootItem::TakeShowLook(const TKelSource &show) {
  HiderColor = show.HiderColor;
  SharpenAmount = show.UnsharpAmount;
  SharpenThreshold = show.UnsharpThreshold;
}

void TRootItem::Put(size_t index, TDrawItem *item) {
  // An item that differs from the one at the same index last frame marks a change.
  if (index >= fPrevious.size() || fPrevious[index] != item) Changed = true;
  fItems.push_back(item);
}

bool TRootItem::Build(const std::vector<TDrawContainer *> &containers, TDrawItem *overlay, double t) {
  // Last frame's list is kept for Put's comparison, and clear leaves fItems defined after the
  // move.
  fPrevious = std::move(fItems);
  fItems.clear();
  TKelFilter *previousTransition = fTransition;
  fTransition = nullptr;
  fTransitionActive = false;
  Changed = ForcedChanged = false;
  // With no containers the result is false, there are no items, and Changed stays false.
  if (containers.empty()) return false;

  std::vector<TPreparedSlide> prepared;
  for (const TDrawContainer *c : containers)
    prepared.push_back({c->Position, TSlideInfo{c->Start, c->End, c->EffectTime, c->NextEffectTime, c->EndWithNext, {}},
                        c->Filter != nullptr && c->Filter->EffectClass > 0, c->Filter ? c->Filter->EffectClass : 0});
  TDrawDecision d = DecideDrawnSlide(prepared, t);
  if (!d.drawsAnything) return false;
  for (size_t i = d.drawn; i <= d.incoming; ++i) {
    TDrawContainer &c = *containers[i];
    if (!c.Slide) continue;
    // Each slide runs on the times of its first pass; the incoming one never past its end.
    double local = std::min(t, c.EndWithNext) - c.LoopOffset;
    c.Slide->SetTimeAndUpdate(local);
  }
  TKelSlide *from = containers[d.drawn]->Slide.get();
  TKelSlide *to = containers[d.incoming]->Slide.get();
  size_t index = 0;
  if (d.transition && from && to) {
    Put(index++, from);
    Put(index++, to);
    fTransition = containers[d.incoming]->Filter;
    fTransitionActive = true;
    // A new filter or a moved elapsed time forces a redraw even when the item list is the same.
    if (fTransition != previousTransition || fTransition->Elapsed != d.elapsed) Changed = true;
    fTransition->Elapsed = d.elapsed;
    fElapsed = d.elapsed;
  } else if (from) {
    Put(index++, from);
  }
  if (overlay) Put(index++, overlay);
  // Catches items dropped from the end, which Put cannot see.
  if (fItems.size() != fPrevious.size()) Changed = true;
  return true;
}

bool TRootItem::IsChanged() const {
  if (Changed || ForcedChanged) return true;
  for (TDrawItem *item : fItems) {
    if (auto *object = dynamic_cast<TKelObject *>(item)) {
      if (object->IsChanged()) return true;
    } else if (item->NeedsDrawing()) {
      return true;
    }
  }
  return false;
}

void TRootItem::Draw(TDeviceDrawer &drawer) {
  fDrawer = &drawer;
  // Restores the caller's clip on every exit, thrown errors included.
  struct TRestoreClip {
    TDeviceDrawer &D;
    TRect Clip;
    ~TRestoreClip() { D.SetClipRect(Clip); }
  } restore{drawer, drawer.ClipRect};
  drawer.SetClipRect(SlideRect);
  try {
    auto *drawer3d = dynamic_cast<T3DDrawer *>(&drawer);
    if (SharpenAmount > 0 && drawer3d) drawer3d->BeginSharpen();
    size_t count = fItems.size();
    size_t last = count; // the overlay, which is not sharpened
    // A last item that is not a slide is the overlay, drawn after the sharpening pass.
    if (count > 0 && !dynamic_cast<TKelSlide *>(fItems.back())) last = count - 1;
    size_t next = 0;
    // The transition takes the first two items; otherwise every item is drawn on its own.
    if (fTransitionActive && fTransition && last >= 2) {
      drawer.DrawTransition(fItems[0], fItems[1], *fTransition);
      next = 2;
    }
    for (; next < last; ++next) drawer.DrawItem(*fItems[next]);
    if (SharpenAmount > 0 && drawer3d) drawer3d->EndSharpen(SharpenThreshold, SharpenAmount);
    if (last < count) {
      drawer.DrawItem(*fItems[last]);
    } else if (DrawHider && drawer3d) {
      uint32_t color = 0xFF000000u | (uint32_t{HiderColor.r} << 16) | (uint32_t{HiderColor.g} << 8) | HiderColor.b;
      drawer3d->FillBars(color);
    }
  } catch (const std::exception &e) {
    // Errors end this frame's drawing but are not passed on.
    KelLog("Frame draw error: ", e.what());
  }
}

} // namespace kel
