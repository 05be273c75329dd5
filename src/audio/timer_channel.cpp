/*
 * A stoppable millisecond clock over an injected time source, or the steady clock when none is
 * given. While stopped, the time is fBase; while playing, it is fBase plus how far the source has
 * advanced since Play or SetTime. Stop folds that advance into fBase, and every member runs under
 * fLock.
 */
#include "audio/timer_channel.h"

#include <algorithm>
#include <chrono>

#include "core/exceptions.h"
#include "core/log.h"

namespace kel {

double SteadyMilliseconds() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// ---- TSystemTimerChannel ----

TSystemTimerChannel::TSystemTimerChannel(TNow now) : fNow(now ? std::move(now) : TNow(SteadyMilliseconds)) {}

double TSystemTimerChannel::GetTime() {
  std::lock_guard lock(fLock);
  const double t = fPlaying ? fBase + (fNow() - fStart) : fBase;
  // Held to the largest value handed out so far; SetTime resets this floor to its own value, so a
  // seek backwards still shows.
  fLastReturned = std::max(fLastReturned, t);
  return fLastReturned;
}

void TSystemTimerChannel::SetTime(double ms) {
  std::lock_guard lock(fLock);
  fBase = ms;
  fStart = fNow();
  fLastReturned = ms;
}

bool TSystemTimerChannel::IsPlaying() {
  std::lock_guard lock(fLock);
  return fPlaying;
}

void TSystemTimerChannel::Play() {
  std::lock_guard lock(fLock);
  if (fPlaying) return;
  fStart = fNow();
  fPlaying = true;
}

void TSystemTimerChannel::Stop() {
  std::lock_guard lock(fLock);
  if (!fPlaying) return;
  fBase += fNow() - fStart;
  fPlaying = false;
}

} // namespace kel
