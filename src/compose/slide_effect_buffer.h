// Custom transitions (class 18) authored as small slides: an effect slide stored as its own
// project text inside the show, in which placeholder pictures ("ReplaceWithEffectBuffer"
// 1 and 2) show the outgoing slide A and the incoming slide B. During the transition the
// effect slide plays from its start to its end while A and B are rendered into targets
// that the placeholders display.
//
// Threads: built and drawn on the drawing thread (the transition's first frame loads the
// effect show through the show's file accessor).
#pragma once

#include "compose/draw_filter.h"
#include "compose/slide_producer.h"

namespace kel {

class TSlideEffFilter : public TDrawFilter {
public:
  TFilterKind Kind() const override { return TFilterKind::Custom; }
  void Draw(TEffectTiles &, TSlideRole) override {} // the whole frame is DrawCustom's
  void DrawCustom(T3DDrawer &drawer, TDrawItem &a, TDrawItem &b) override;
  // Moves the effect slide to the time for a progress 0–1; returns that time.
  double SetEffectProgress(double x);
  // Background of the effect slide: 1 A's, 2 B's, 3 A's and B's blended by x, else its own.
  void ApplyBackground(const TKelSlide *a, const TKelSlide *b, double x);

  TKelSlide *EffectSlide() const { return fSlide.get(); }
  int32_t CoverMode = 0;
  bool TransparentBg = false;
  int32_t BackgroundMode = 0;
  double LastProgress = 0;
  UString EntryName;

private:
  friend std::unique_ptr<TDrawFilter> BuildSlideEffect(TFileAccessor *, UStringView, const TAreaRect &);
  std::unique_ptr<TSlideProducer> fProducer; // owns the effect show's model
  std::unique_ptr<TKelSlide> fSlide;
  std::array<TBackgroundLayer, 2> fOwnBackground;
  float fOwnSecondWeight = 0;
};

// The class-18 transition for a custom text ("name|name|…", empty pieces skipped): one
// entry picked at random (the process-wide generator), loaded and produced for the area.
// nullptr when no name is given, the entry is missing or unreadable, or it has no slide:
// the builder then makes a cross-fade.
std::unique_ptr<TDrawFilter> BuildSlideEffect(TFileAccessor *accessor, UStringView custom, const TAreaRect &area);

} // namespace kel
