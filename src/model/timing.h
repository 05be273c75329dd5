// The show's time line: the per-slide time record, origin times, the shared show clock,
// and the rules that map a show time to the slides on screen and to the slide drawn.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/ref_object.h"
#include "core/utf.h"

namespace kel {

// What key-frame times and object lifetimes are measured from.
enum class TTimeOrigin : uint8_t { SlideBegin = 0, PrevEffectEnd = 1, NextEffectBegin = 2, SlideEnd = 3 };

// Anything that can tell the show time of a slide's four origins.
class IOriginTimes {
public:
  virtual ~IOriginTimes() = default;
  virtual double OriginTime(TTimeOrigin origin) const = 0;
};

// One slide position's times in milliseconds. The first five fields travel together.
struct TSlideInfo {
  double Start = 0;          // the slide begins; its transition starts here
  double End = 0;            // the next slide begins
  double EffectTime = 0;     // the transition into this slide, never more than End - Start
  double NextEffectTime = 0; // the transition into the next position (not limited)
  double EndWithNext = 0;    // End + NextEffectTime: the slide is visible until here
  UString SlideIdent;

  double OriginTime(TTimeOrigin origin) const;
};
using TSlideInfoList = std::vector<TSlideInfo>;

// The times of the positions before the show.
inline constexpr double kBeforeShowStart = -1073741823;
inline constexpr double kFarBeforeShowStart = -2147483647;

// The shared show clock: written by the engine thread, read by the slide loader and the
// slides without a lock.
class ITiming {
public:
  virtual ~ITiming() = default;
  virtual double GetTime() const = 0;
};

class TTiming : public TRefObject, public ITiming {
public:
  double GetTime() const override { return fTime.load(std::memory_order_relaxed); }
  void SetTime(double t) { fTime.store(t, std::memory_order_relaxed); }

private:
  std::atomic<double> fTime{0};
};

// Times of any position of the endless time line, and its pass.
struct TPositionTimes {
  TSlideInfo info;
  int32_t pass = 0;
};
using TPositionTimesFn = std::function<TPositionTimes(int32_t position)>;

// The slides on screen at a time, following a cursor that moves with the clock.
// Comparisons use times rounded to whole milliseconds. `slideCount` and `totalTime` bound
// the walk so that a degenerate time line (all points 0) cannot make it run forever.
class TSlideCursor {
public:
  struct TRange {
    int32_t first = 0, last = 0;
  };
  TRange Update(double t, const TPositionTimesFn &times, int32_t slideCount, double totalTime);
  int32_t Position() const { return fCursor; }
  void Reset(int32_t position = 0) { fCursor = position; }

private:
  int32_t fCursor = 0;
};

// One prepared position as the which-slide-is-drawn rule sees it.
struct TPreparedSlide {
  int32_t position = 0;
  TSlideInfo times;          // already shifted to the position's pass
  bool hasTransition = false; // carries a transition object (class > 0)
  int32_t effectClass = 0;
};

// The outcome of the rule for a time t over prepared slides sorted by position.
struct TDrawDecision {
  bool drawsAnything = false;
  size_t drawn = 0;                 // index of c in the prepared list
  size_t incoming = 0;              // index of a
  bool transition = false;          // c < a and a's class > 0: run the transition c -> a
  double elapsed = 0;               // t - Start of a, when a transition runs
};
TDrawDecision DecideDrawnSlide(const std::vector<TPreparedSlide> &prepared, double t);

// Rounds a time to whole milliseconds, safely for any double (NaN counts as 0).
int64_t RoundTime(double t);

} // namespace kel
