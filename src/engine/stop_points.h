// Where the playing show must stop next: the next slide that waits for the user or loops
// (the barrier) and the next slide that starts a program.
#pragma once

#include <cstdint>

#include "core/utf.h"

namespace kel {

class TKelSource;

inline constexpr int32_t kNoStopPosition = 2147483646;
inline constexpr double kNoStopTime = 3.4028234663852886e38; // the largest single, as stored

struct TRepStopInfo {
  bool barrierActive = false;
  int32_t barrierPosition = kNoStopPosition;
  double barrierTime = kNoStopTime;
  double loopLength = 0; // 0: the slide waits for the user
  int32_t runAppPosition = kNoStopPosition;
  double runAppTime = kNoStopTime;
  UString runAppProgram;
};

// The next barrier at or after t. Without a model, or with slide actions off, none; a show
// that does not repeat has none past its last slide (its time is then the show's end).
void FindBarrier(TRepStopInfo &info, const TKelSource *model, bool actionsEnabled, double t);
// The next slide that starts a program (1 ms after it begins) at or after t.
void FindRunAppPoint(TRepStopInfo &info, const TKelSource *model, bool actionsEnabled, double t);

} // namespace kel
