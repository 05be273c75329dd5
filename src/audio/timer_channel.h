// The show clock without a sound card: TSystemTimerChannel is the millisecond timer alone,
// for a player without a usable device (the card's clock is TMixerTimerChannel in
// mixer_device.h).
//
// GetTime/SetTime/IsPlaying: any thread, under the clock's lock. Play/Stop: the owner's
// thread. GetTime never goes backwards between SetTime calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "audio/sound_device.h"

namespace kel {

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
