#include "model/timing.h"

#include <algorithm>
#include <cmath>

namespace kel {

double TSlideInfo::OriginTime(TTimeOrigin origin) const {
  switch (origin) {
  case TTimeOrigin::SlideBegin: return Start;
  case TTimeOrigin::PrevEffectEnd: return Start + EffectTime;
  case TTimeOrigin::NextEffectBegin: return End;
  case TTimeOrigin::SlideEnd: return End + NextEffectTime;
  }
  return Start;
}

int64_t RoundTime(double t) {
  if (!(t == t)) return 0;
  t = std::clamp(t, -1e15, 1e15);
  return std::llrint(t);
}

TSlideCursor::TRange TSlideCursor::Update(double t, const TPositionTimesFn &times, int32_t slideCount,
                                          double totalTime) {
  // Beyond a few decades of show time nothing changes: keeping t there keeps every walk
  // below short.
  t = t == t ? std::clamp(t, -1e12, 1e12) : 0;
  int64_t tr = RoundTime(t);
  auto endWithNext = [&](int32_t p) { return RoundTime(times(p).info.EndWithNext); };
  auto start = [&](int32_t p) { return RoundTime(times(p).info.Start); };
  if (slideCount > 0 && totalTime > 0) {
    // Far jumps land near the right pass at once instead of walking every position.
    double pass = std::floor(t / totalTime);
    int64_t estimate = static_cast<int64_t>(pass) * slideCount;
    int64_t limit = static_cast<int64_t>(INT32_MAX) - 2 * slideCount;
    if (estimate > limit) estimate = limit;
    if (estimate > fCursor + 2 * static_cast<int64_t>(slideCount) || estimate < fCursor - 2 * static_cast<int64_t>(slideCount))
      fCursor = static_cast<int32_t>(std::max<int64_t>(estimate, -1));
  }
  // Without a positive total time every later pass has the same times: stay in the first.
  bool endless = slideCount > 0 && totalTime > 0;
  int32_t upper = endless ? INT32_MAX - 2 : std::max(slideCount - 1, 0);
  // Positions -2 and below all share one range: -2 is the lowest the cursor needs.
  while (fCursor > -2 && tr < endWithNext(fCursor - 1)) --fCursor;
  while (fCursor < upper && endWithNext(fCursor) < tr) ++fCursor;
  TRange range{fCursor, fCursor};
  int32_t next = fCursor + 1;
  if (next <= upper && tr >= start(next) && tr <= endWithNext(next)) range.last = next;
  return range;
}

TDrawDecision DecideDrawnSlide(const std::vector<TPreparedSlide> &prepared, double t) {
  TDrawDecision d;
  size_t a = prepared.size();
  for (size_t i = 0; i < prepared.size(); ++i)
    if (prepared[i].times.Start <= t) a = i;
  if (a == prepared.size()) return d;
  d.drawsAnything = true;
  d.incoming = a;
  d.drawn = a;
  if (prepared[a].hasTransition && a > 0) {
    const TSlideInfo &prev = prepared[a - 1].times;
    if (prev.Start <= t && t <= prev.EndWithNext) d.drawn = a - 1;
  }
  if (d.drawn < a && prepared[a].effectClass > 0) {
    d.transition = true;
    d.elapsed = t - prepared[a].times.Start;
  }
  return d;
}

} // namespace kel
