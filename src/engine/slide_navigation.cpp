#include "engine/slide_navigation.h"

#include <algorithm>

#include "model/kel_source.h"

namespace kel {

namespace {

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

} // namespace

int32_t NextSlideTime(const TKelSource &model, int32_t a, bool paused) {
  if (model.SlideCount <= 0) return a;
  const bool repeats = model.RepeatMode == TRepeatMode::Repeat;
  const int32_t limit = repeats ? 2147483646 : model.SlideCount - 1;
  int32_t i = std::min(model.FindSlide(a), limit);
  // Within two passes of the show every later slide has been seen; a time line whose
  // passes all start at the same time (zero length) must not be walked for ever.
  const int64_t bound = 2 * int64_t{model.SlideCount} + 2;
  TSlideInfo s;
  int64_t c = 0;
  for (int64_t steps = 0;; ++steps) {
    ++i;
    s = model.GetSlideInfo(i).info;
    c = RoundTime(s.Start);
    if (c > a || i >= limit || steps >= bound) break;
  }
  const bool showEnd = !repeats && i == model.SlideCount;
  if (s.EffectTime != 0 || showEnd) return Clamp32(paused ? c + RoundTime(s.EffectTime) : c);
  return Clamp32(c + 1);
}

int32_t PrevSlideTime(const TKelSource &model, int32_t a) {
  if (model.SlideCount <= 0) return 0;
  int32_t b = model.FindSlide(a);
  if (b < 0) return 0; // before the first slide (the very start of the show)
  TSlideInfo s = model.GetSlideInfo(b).info;
  if (a < s.End) {
    --b;
    if (b <= 0) return 0;
    s = model.GetSlideInfo(b).info;
  }
  const int64_t r = RoundTime(s.Start + s.EffectTime);
  if (int64_t{a} - r >= 500) return Clamp32(r);
  --b;
  if (b <= 0) return 0;
  s = model.GetSlideInfo(b).info;
  return Clamp32(RoundTime(s.Start + s.EffectTime));
}

int32_t SlideIndexByName(const TKelSource &model, UStringView name) {
  if (name.empty()) return -1;
  for (int32_t i = 0; i < model.SlideCount && static_cast<size_t>(i) < model.Slides.size(); ++i)
    if (model.Slides[static_cast<size_t>(i)].SlideIdent == name) return i;
  return -1;
}

} // namespace kel
