// The slide producer turns positions of the show's time line into ready slides: it decides
// the slide area on the output, serves the slides' host, builds a slide with its timing
// and its transition, and wraps it with its times in a draw container. The slide cache
// keeps up to three containers around the clock so the next slide is loaded before it is
// needed.
//
// The producer and the cache run on the slide loader thread; the engine thread draws the
// containers it was handed (see TSlideCache::OnListChanged).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "model/kel_object.h"
#include "model/kel_source.h"
#include "model/slide_area.h"

namespace kel {

class TDrawFilter;
struct TAreaRect;

// A slide's transition: what the transitions draw from, created with the slide. The
// transition object is built on its first frame (effect_runner.cpp) and kept here until
// the slide goes; a change of the drawing area builds it anew.
class TKelFilter : public TFilterParams {
public:
  TKelFilter();
  ~TKelFilter() override;
  // Drawing thread: the frame of the transition at Elapsed (effect_runner.cpp).
  void DrawTransition(TDeviceDrawer &drawer, TDrawItem *from, TDrawItem *to) override;

  int32_t EffectClass = 0;
  int32_t EffectType = 0;
  double Duration = 0; // ms
  double Elapsed = 0;  // set while drawing
  TEffectParams Params;
  // Builds class-18 transitions (set by the producer when the show has a slide host).
  std::function<std::unique_ptr<TDrawFilter>(const TEffectParams &, const TAreaRect &)> CustomHook;
  // The built transition and the drawing area it was built for.
  std::unique_ptr<TDrawFilter> Built;
  TRect BuiltFor;
};

// An in-show dialog: a slide described in a section of its own.
class TKelDialog : public TKelSlide {
public:
  using TKelSlide::TKelSlide;
  void DrawSelf(TDeviceDrawer &) override {} // a dialog has no background: only its objects
  UString DialogName;
  bool DialogPause = false;
};

// One prepared position.
class TDrawContainer {
public:
  TRef<TTiming> Timing;
  std::unique_ptr<TKelSlide> Slide;
  double Start = 0, End = 0, EffectTime = 0, NextEffectTime = 0, EndWithNext = 0; // shifted to the pass
  double LoopOffset = 0;
  TKelFilter *Filter = nullptr; // the slide's (it owns it)
  int32_t Position = 0;
};

class TSlideProducer {
public:
  explicit TSlideProducer(TKelSource *source, bool ownsSource = false);
  ~TSlideProducer();

  // Fails with "ZeroSize of Presentation!" for a design height that is not positive.
  void SetOutput(TIntSize output, TSizeMode mode, float percentX, float percentY);
  TIntRect GetSlideRect() const { return SlideRect(fArea, OutputSize); }
  TCamera GetCamera() const { return CameraFor(OutputSize.w, OutputSize.h); }
  const TCommonIniSection *SectionByName(UStringView name) const;

  // Nullptr when the position has no section or loading it failed. "No Slides in
  // Presentation" for a show without slides.
  std::unique_ptr<TKelSlide> CreateSlide(int32_t position, int32_t pass);
  std::unique_ptr<TKelDialog> CreateDialog(UStringView name);
  // "TSlideProducer.CurrentTiming not Assigned" without a clock.
  std::unique_ptr<TDrawContainer> CreateContainer(int32_t position);
  TSlideCursor::TRange VisibleRange(double t);

  TKelSource *Source;
  bool OwnsSource;
  TIntSize OutputSize;
  float PercentX = 100, PercentY = 100;
  double Aspect = 4.0 / 3;
  TSizeMode SizeMode = TSizeMode::Fit;
  TIntSize DesignSize;
  bool FixedSize = false;
  TKelSlideHost Host;
  TRef<TTiming> Timing;

  const TSlideArea &Area() const { return fArea; }

private:
  // A slide (or dialog) sized for the slide area, its key frames scaled to it.
  void Prepare(TKelSlide &slide) const;
  TSlideArea fArea;
  TSlideCursor fCursor;
};

class TSlideCache {
public:
  TSlideCache(TSlideProducer *producer, int32_t depth, bool ownsProducer);
  ~TSlideCache();

  // Creates at most one container; true when one was created.
  bool Update(double t);
  void Clear();

  const std::vector<std::unique_ptr<TDrawContainer>> &Items() const { return fItems; }
  TSlideProducer &Producer() { return *fProducer; }
  int32_t Depth() const { return fDepth; }

  std::function<void(TDrawContainer &)> OnContainerCreated;
  // The engine must not keep a slide past the call that removed its container.
  std::function<void(const std::vector<TDrawContainer *> &)> OnListChanged;

private:
  void NotifyList();
  TSlideProducer *fProducer;
  bool fOwnsProducer;
  int32_t fDepth;
  std::vector<std::unique_ptr<TDrawContainer>> fItems;
};

} // namespace kel
