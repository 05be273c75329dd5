// The show clock. TMixerTimerChannel reads the sound card: a silent ring loops on the mixer
// and its play position (a 64-bit count of frames played) is followed by a clock that
// advances with the device's millisecond timer and is pulled by at most 1 ms per 10 ms tick
// towards the played frames, so show and music cannot drift apart, and the clock never
// jumps. TSystemTimerChannel is the timer alone, for a player without a usable device.
//
// GetTime/SetTime/IsPlaying: any thread, under the clock's lock. Play/Stop: the owner's
// thread. GetTime never goes backwards between SetTime calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "audio/buffer_notify_thread.h"
#include "audio/mixer_device.h"
#include "audio/sound_mixer.h"
#include "audio/sound_device.h"

namespace kel {

class TMixerTimerChannel : public TTimerChannel, private TSteppedWork {
public:
  static constexpr int kTickMs = 10;
  static constexpr int kTicksPerRead = 10;

  // Throws EAssertion "SoundBuffer = nil" when the mixer has no room for the clock's ring.
  explicit TMixerTimerChannel(TMixerDevice &device);
  ~TMixerTimerChannel() override;

  double GetTime() override;
  void SetTime(double ms) override;
  bool IsPlaying() override;
  void Play() override;
  void Stop() override;

  // Frames of the clock's ring played since Play (the sound card's count).
  uint64_t FramesPlayed() const { return fRing.Played(); }
  // One tick now (the clock thread's step; tests and synchronous devices).
  void Tick();

private:
  void StepTick(double now) override;
  double AudioTimeLocked(double now) const;
  double ReadCursorMs();

  TMixerDevice &fDevice;
  TMixRing fRing;
  std::mutex fLock;
  bool fWaitingForCursor = false;
  bool fPlaying = false;
  double fBase = 0;
  double fAccumulated = 0;
  double fLastCursorMs = -1;
  double fLastRead = 0;
  double fOffset = 0;     // GetTime = now - offset
  double fDifference = 0; // audio time - base at the first cursor
  double fLastReturned = 0;
  uint32_t fTicks = 0;
  double fLastTick = 0;
  std::unique_ptr<TBufferNotifyThread> fThread;
};

class TSystemTimerChannel : public TTimerChannel {
public:
  using TNow = std::function<double()>;
  explicit TSystemTimerChannel(TNow now);

  double GetTime() override;
  void SetTime(double ms) override;
  bool IsPlaying() override;
  void Play() override;
  void Stop() override;

private:
  TNow fNow;
  std::mutex fLock;
  bool fPlaying = false;
  double fBase = 0;  // the time while stopped, at fStart while playing
  double fStart = 0;
  double fLastReturned = 0;
};

// The process's millisecond timer (steady clock).
double SteadyMilliseconds();

} // namespace kel
