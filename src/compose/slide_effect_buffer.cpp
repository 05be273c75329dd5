/*
 * Runs a custom transition: a small show whose first slide holds images marked with effect buffer
 * 1 or 2. BuildSlideEffect picks the show entry from a bar-separated list, loads it and creates
 * that slide at the area's size and place. Each frame, DrawCustom renders the outgoing and
 * incoming slides into kept targets, moves the effect slide to the progress's time, sets its
 * background, points the marked images at the targets and draws the slide. TFrameGuard undoes
 * these per-frame marks and returns the targets on every exit.
 */
#include "compose/slide_effect_buffer.h"

#include <algorithm>
#include <cmath>

#include "compose/effect_runner.h"
#include "core/log.h"
#include "core/random.h"
#include "core/stream.h"
#include "model/kel_image.h"
#include "show/file_accessor.h"

namespace kel {

namespace {

// Gives the targets back and clears the marks on every path.
struct TFrameGuard {
  T3DDrawer &Drawer;
  TKelSlide *A = nullptr, *B = nullptr;
  TRenderTargetTexture *TA = nullptr, *TB = nullptr;
  std::vector<TRenderImage *> Attached;
  // Images are detached first, then flags are cleared, then targets are returned, also when
  // drawing throws.
  ~TFrameGuard() {
    for (TRenderImage *r : Attached) {
      r->DirectTexture = nullptr;
      r->DirectSource = {};
    }
    if (A) A->TransparentBackground = false;
    if (B) B->TransparentBackground = false;
    Drawer.ReturnTarget(TA);
    Drawer.ReturnTarget(TB);
  }
};

} // namespace

double TSlideEffFilter::SetEffectProgress(double x) {
  // NaN becomes 0 and the value is clamped to 0–1; the slide's time moves linearly, so Start 0,
  // End 4 and x 0.25 give 1.
  x = std::clamp(std::isfinite(x) ? x : 0.0, 0.0, 1.0);
  LastProgress = x;
  // Without a slide only LastProgress changes, and 0 is returned.
  if (!fSlide) return 0;
  const double start = fSlide->Timing.Start, end = fSlide->Timing.End;
  const double time = start + (end - start) * x;
  KelLog("set slide eff. time: ", time);
  fSlide->SetTimeAndUpdate(time);
  return time;
}

void TSlideEffFilter::ApplyBackground(const TKelSlide *a, const TKelSlide *b, double x) {
  if (!fSlide) return;
  // Restoring the slide's own background first keeps one frame's mode from carrying into the next.
  fSlide->Background = fOwnBackground;
  fSlide->SecondWeight = fOwnSecondWeight;
  // Mode 1 takes the outgoing slide's first background and 2 the incoming one's, while 3 blends
  // from a to b with weight x; any other mode or a missing slide keeps the effect slide's own.
  if (BackgroundMode == 1 && a) {
    fSlide->Background[0] = a->Background[0];
    fSlide->SecondWeight = 0;
  } else if (BackgroundMode == 2 && b) {
    fSlide->Background[0] = b->Background[0];
    fSlide->SecondWeight = 0;
  } else if (BackgroundMode == 3 && a && b) {
    fSlide->Background[0] = a->Background[0];
    fSlide->Background[1] = b->Background[0];
    fSlide->SecondWeight = static_cast<float>(std::clamp(x, 0.0, 1.0));
  }
}

void TSlideEffFilter::DrawCustom(T3DDrawer &drawer, TDrawItem &a, TDrawItem &b) {
  if (!fSlide) {
    // Without an effect slide, the incoming slide is drawn as is.
    drawer.DrawItem(b);
    return;
  }
  // The guard exists before any mark is set, so every later exit undoes them.
  TFrameGuard guard{drawer, nullptr, nullptr, nullptr, nullptr, {}};
  auto *slideA = dynamic_cast<TKelSlide *>(&a);
  auto *slideB = dynamic_cast<TKelSlide *>(&b);
  if (TransparentBg) {
    guard.A = slideA;
    guard.B = slideB;
    if (slideA) slideA->TransparentBackground = true;
    if (slideB) slideB->TransparentBackground = true;
  }
  // A transparent background draws a different slide: it is kept apart.
  guard.TA = drawer.RenderItemKept(a, TransparentBg ? 1 : 0);
  guard.TB = drawer.RenderItemKept(b, TransparentBg ? 1 : 0);
  // Cleared right after rendering; the guard clears them again on every path.
  if (slideA) slideA->TransparentBackground = false;
  if (slideB) slideB->TransparentBackground = false;
  const double x = Progress();
  SetEffectProgress(x);
  ApplyBackground(slideA, slideB, x);
  const TRect area = TEffectRunner::RectOf(Area);
  // The area starts black, under the effect slide.
  drawer.FillRect(area, 0xFF000000);
  // Each marked image samples the area's rectangle of its target.
  const TFloatRect source = {static_cast<float>(area.Left), static_cast<float>(area.Top),
                             static_cast<float>(area.Right), static_cast<float>(area.Bottom)};
  fSlide->ForEach([&](TKelObject &o) {
    auto *image = dynamic_cast<TKelImage *>(&o);
    // Buffer 1 shows the outgoing slide and 2 the incoming one; other images are left alone.
    if (!image || (image->EffectBufferIndex != 1 && image->EffectBufferIndex != 2)) return;
    TImage *picture = image->Picture();
    TRenderTargetTexture *target = image->EffectBufferIndex == 1 ? guard.TA : guard.TB;
    if (!picture || !target) return;
    TRenderImage &render = T3DDrawer::RenderImageOf(*picture);
    render.DirectTexture = target;
    render.DirectSource = source;
    // Listed so the guard can detach it.
    guard.Attached.push_back(&render);
  });
  drawer.DrawItem(*fSlide);
}

std::unique_ptr<TDrawFilter> BuildSlideEffect(TFileAccessor *accessor, UStringView custom, const TAreaRect &area) {
  std::vector<UString> names;
  size_t from = 0;
  // Splits on '|' and skips empty pieces, so "a||b|" yields a and b.
  while (from <= custom.size()) {
    const size_t bar = custom.find(u'|', from);
    UStringView piece = custom.substr(from, bar == UStringView::npos ? UStringView::npos : bar - from);
    if (!piece.empty()) names.emplace_back(piece);
    if (bar == UStringView::npos) break;
    from = bar + 1;
  }
  if (names.empty() || !accessor) return nullptr;
  // When there are several names, one is drawn by Random over their count.
  const UString &name = names.size() == 1 ? names[0] : names[static_cast<size_t>(Random(static_cast<int32_t>(names.size())))];
  auto stream = accessor->Open(name);
  if (!stream) {
    KelLog("Custom transition not in the show: ", name);
    return nullptr;
  }
  auto ini = std::make_unique<TIniFile>();
  if (!ini->LoadFromStream(*stream)) return nullptr;
  // The area's size is rounded and clamped to 0–16384; under 1 pixel in either direction there is
  // no effect.
  const int32_t w = static_cast<int32_t>(std::lrint(std::clamp(area.Width(), 0.0, 16384.0)));
  const int32_t h = static_cast<int32_t>(std::lrint(std::clamp(area.Height(), 0.0, 16384.0)));
  if (w < 1 || h < 1) return nullptr;
  try {
    auto f = std::make_unique<TSlideEffFilter>();
    f->EntryName = name;
    // The model owns the text from here on, also when building it fails.
    auto source = std::make_unique<TKelSource>(accessor, true, ini.release(), std::string{});
    // Settings come from the first slide's section, or else from a section named slide1.
    const TIniSection *section = source->SlideCount > 0 ? source->SlideSection(0) : nullptr;
    if (!section) section = source->Storage->FindSection(u"slide1");
    if (!section) return nullptr;
    f->CoverMode = section->ReadInteger(u"CoverMode", 0);
    f->TransparentBg = section->ReadInteger(u"TransparentBg", 0) != 0;
    f->BackgroundMode = section->ReadInteger(u"CustomEffBg", 0);
    f->fProducer = std::make_unique<TSlideProducer>(source.release(), true);
    TSlideProducer &producer = *f->fProducer;
    producer.Host.EffectBuffers = true;
    // Placeholders are made at the design size; a show without one takes the area's.
    if (producer.Host.DesignSize.w <= 0 || producer.Host.DesignSize.h <= 0) producer.Host.DesignSize = {w, h};
    // CoverMode 1 fills the output by Cover, and any other value fits it.
    producer.SetOutput({w, h}, f->CoverMode == 1 ? TSizeMode::Cover : TSizeMode::Fit, 100, 100);
    producer.Timing = MakeRef<TTiming>();
    f->fSlide = producer.CreateSlide(0, 0);
    if (!f->fSlide) return nullptr;
    // The effect slide is drawn where the area lies on the screen.
    f->fSlide->CenterX = static_cast<float>(area.Left + area.Width() / 2);
    f->fSlide->CenterY = static_cast<float>(area.Top + area.Height() / 2);
    // Kept so ApplyBackground can restore them every frame.
    f->fOwnBackground = f->fSlide->Background;
    f->fOwnSecondWeight = f->fSlide->SecondWeight;
    // Starts the slide at its Start time.
    f->SetEffectProgress(0);
    return f;
  } catch (const std::exception &e) {
    KelLog("Custom transition ", name, ": ", e.what());
    return nullptr;
  }
}

} // namespace kel
