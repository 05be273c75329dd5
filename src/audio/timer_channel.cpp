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

// ---- TMixerTimerChannel ----

TMixerTimerChannel::TMixerTimerChannel(TMixerDevice &device)
    : fDevice(device), fRing(kOutputFormat, 2 * kOutputRate, true) {
  KelLog("-> FDirectSound.CreateSoundBuffer [TimerChannel, 129]");
  const bool added = device.Mixer().Add(&fRing);
  KelLog("<- FDirectSound.CreateSoundBuffer [TimerChannel, 131]");
  if (!added) {
    KelLog("!!! SoundBuffer = nil [TimerChannel, 133]");
    KEL_FAIL("SoundBuffer = nil");
  }
}

TMixerTimerChannel::~TMixerTimerChannel() {
  KelLog("-> FDirectSoundBuffer.Stop [TimerChannel, 153]");
  if (fThread) fThread->Stop();
  fThread.reset();
  if (fDevice.Synchronous()) fDevice.DetachWork(this);
  fRing.SetPlaying(false);
  KelLog("<- FDirectSoundBuffer.Stop [TimerChannel, 155]");
  KelLog("-> FDirectSoundBuffer := nil [TimerChannel, 161]");
  fDevice.Mixer().Remove(&fRing);
  KelLog("<- FDirectSoundBuffer := nil [TimerChannel, 163]");
}

double TMixerTimerChannel::ReadCursorMs() {
  return fDevice.Mixer().Cursor(fRing) * 1000.0 / kOutputRate;
}

double TMixerTimerChannel::AudioTimeLocked(double now) const {
  if (!fPlaying || fLastCursorMs < 0) return fBase;
  return fAccumulated + (now - fLastRead) + fLastCursorMs;
}

void TMixerTimerChannel::Play() {
  {
    std::lock_guard lock(fLock);
    if (fPlaying) return;
  }
  KelLog("-> FDirectSoundBuffer.Play [TimerChannel, 177]");
  fRing.SetPlaying(true);
  KelLog("<- FDirectSoundBuffer.Play [TimerChannel, 186]");
  {
    std::lock_guard lock(fLock);
    fTicks = 0;
    fPlaying = true;
  }
  SetTime(fBase);
  {
    std::lock_guard lock(fLock);
    fWaitingForCursor = true;
    fLastTick = fDevice.Now();
  }
  if (fDevice.Synchronous())
    fDevice.AttachWork(this);
  else
    fThread = std::make_unique<TBufferNotifyThread>(nullptr, [this] { Tick(); },
                                               std::chrono::milliseconds(kTickMs), "Sound clock");
}

void TMixerTimerChannel::Stop() {
  {
    std::lock_guard lock(fLock);
    if (!fPlaying) return;
    // The clock goes on from where it was shown (the first-cursor difference excluded).
    fBase = fLastCursorMs < 0 ? fBase : AudioTimeLocked(fDevice.Now()) - fDifference;
    fPlaying = false;
  }
  if (fThread) fThread->Stop();
  fThread.reset();
  if (fDevice.Synchronous()) fDevice.DetachWork(this);
  KelLog("-> FDirectSoundBuffer.Stop [TimerChannel, 326]");
  fRing.SetPlaying(false);
  KelLog("<- FDirectSoundBuffer.Stop [TimerChannel, 328]");
  KelLog("-> FDirectSoundBuffer.SetCurrentPosition [TimerChannel, 330]");
  fRing.Rewind();
  KelLog("<- FDirectSoundBuffer.SetCurrentPosition [TimerChannel, 332]");
  std::lock_guard lock(fLock);
  fLastCursorMs = -1;
}

bool TMixerTimerChannel::IsPlaying() {
  std::lock_guard lock(fLock);
  return fPlaying;
}

void TMixerTimerChannel::SetTime(double ms) {
  const double now = fDevice.Now();
  std::lock_guard lock(fLock);
  // While the card's position is followed, the reference moves with the new time, or the
  // smoothing would pull the clock back to the old one.
  fAccumulated = fPlaying && fLastCursorMs >= 0
                     ? ms - (now - fLastRead) - fLastCursorMs + fDifference
                     : ms;
  fBase = ms;
  fOffset = now - ms;
  fLastReturned = ms;
}

double TMixerTimerChannel::GetTime() {
  const double now = fDevice.Now();
  std::lock_guard lock(fLock);
  if (!fPlaying) return fBase; // a stopped clock stands
  if (fWaitingForCursor) return fBase; // 0 at the first start
  fLastReturned = std::max(fLastReturned, now - fOffset);
  return fLastReturned;
}

void TMixerTimerChannel::StepTick(double now) {
  if (now - fLastTick >= kTickMs) {
    fLastTick = now;
    Tick();
  }
}

void TMixerTimerChannel::Tick() {
  const double cursor = ReadCursorMs();
  const double now = fDevice.Now();
  std::lock_guard lock(fLock);
  if (!fPlaying) return;
  if (fWaitingForCursor) {
    if (cursor <= 0) return;
    fWaitingForCursor = false;
    fLastCursorMs = cursor;
    fLastRead = now;
    fAccumulated = fBase;
    fOffset = now - fBase;
    fDifference = AudioTimeLocked(now) - fBase;
  }
  const double audio = AudioTimeLocked(now) - fDifference;
  const double shown = now - fOffset;
  if (audio - shown >= 1)
    fOffset -= 1;
  else if (shown - audio >= 1)
    fOffset += 1;
  if (++fTicks % kTicksPerRead == 0) {
    fLastCursorMs = cursor;
    fLastRead = now;
  }
}

// ---- TSystemTimerChannel ----

TSystemTimerChannel::TSystemTimerChannel(TNow now) : fNow(now ? std::move(now) : TNow(SteadyMilliseconds)) {}

double TSystemTimerChannel::GetTime() {
  std::lock_guard lock(fLock);
  const double t = fPlaying ? fBase + (fNow() - fStart) : fBase;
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
