// The root of a frame: which of the prepared slides are drawn at the clock's time, the
// transition between them, and the overlay on top. The engine builds it every step and
// draws it when something changed; `kelshow render` draws it once per requested time.
#pragma once

#include <vector>

#include "compose/slide_producer.h"

namespace kel {

class TRootItem : public TDrawItem {
public:
  // After a top-level draw the slides' objects give back what they held for it (videos).
  TRootItem();

  // Chooses what to draw at time t from the containers (sorted by position). False when
  // nothing has begun yet (then nothing is drawn).
  bool Build(const std::vector<TDrawContainer *> &containers, TDrawItem *overlay, double t);

  // The show's hider colour and sharpening, which every frame of it is drawn with (the
  // player's and the offline renderer's alike).
  void TakeShowLook(const TKelSource &show);

  bool IsChanged() const;
  void Draw(TDeviceDrawer &drawer) override;
  bool NeedsDrawing() const override { return IsChanged(); }

  const std::vector<TDrawItem *> &Items() const { return fItems; }
  TKelFilter *Transition() const { return fTransition; }
  bool TransitionActive() const { return fTransitionActive; }

  bool Changed = false, ForcedChanged = false;
  // The slide's rectangle on the device: the slides and the transition between them are
  // clipped to it, so nothing of them reaches the letterbox bars (empty: no clip).
  TRect SlideRect;
  TBgr HiderColor;
  float SharpenAmount = 0;
  uint8_t SharpenThreshold = 0;
  bool DrawHider = true;

private:
  void Put(size_t index, TDrawItem *item);
  std::vector<TDrawItem *> fItems, fPrevious;
  TKelFilter *fTransition = nullptr;
  double fElapsed = -1;
  bool fTransitionActive = false;
  TDeviceDrawer *fDrawer = nullptr; // of the last Draw
};

} // namespace kel
