/*
 * A show clock driven by a millisecond source: while paused its time is the stored position, and
 * while playing it is that position plus the time since the start tick, which SetTime also resets.
 */
#include "engine/show_clock.h"

#include "model/kel_source.h"

namespace kel {

TTimerShowClock::TTimerShowClock(TKelSource *model, TNow now) : fNow(now ? std::move(now) : TNow(SteadyNow)) {
  Model = model;
}

TTimerShowClock::~TTimerShowClock() {
  if (OwnsModel) delete Model;
}

double TTimerShowClock::SteadyNow() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void TTimerShowClock::SetPlaying(bool playing) {
  if (playing == fPlaying) return;
  if (playing) {
    fStartTick = fNow();
  } else {
    // Pausing folds the elapsed time into the position before the flag changes, so the clock holds
    // at the current time.
    fPosition = GetTime();
  }
  fPlaying = playing;
}

void TTimerShowClock::SetTime(double endTime, double position) {
  fEndTime = endTime;
  fPosition = position;
  fStartTick = fNow();
}

double TTimerShowClock::GetTime() { return fPlaying ? fPosition + (fNow() - fStartTick) : fPosition; }

} // namespace kel
