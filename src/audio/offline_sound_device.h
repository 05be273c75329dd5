// TOfflineSoundDevice: the mixer without a sound card, driven by its caller. Time is the
// frames mixed so far; refills, clock ticks and releases run on the caller's thread inside
// Step, in periods of `periodFrames`, so a render is exactly repeatable. Tests and offline
// rendering (a show's sound track, a sound file as the mixer hears it) use it.
//
// Step, and the channels playing on this device, belong to one thread at a time.
#pragma once

#include <cstdint>

#include "audio/channel_releaser.h"
#include "audio/mixer_device.h"

namespace kel {

class TOfflineSoundDevice : public TMixerDevice {
public:
  static constexpr uint32_t kDefaultStepFrames = 441; // 10 ms

  // `now`: the device's millisecond timer; by default the time of the frames mixed (a test
  // may give a timer that drifts against them).
  explicit TOfflineSoundDevice(uint32_t periodFrames = kDefaultStepFrames,
                                 TSoundMixer::TNow now = nullptr);
  ~TOfflineSoundDevice() override;

  bool IsAvailable() override { return true; }
  TChannelReleaser &Releaser() override { return fKiller; }

  // Mixes `frames` frames of 16-bit stereo into `out` (nullptr discards them). Before each
  // period the due refills and clock ticks run, after it the due releases.
  void Step(uint32_t frames, int16_t *out = nullptr);
  uint64_t FramesMixed() const { return Mixer().FramesMixed(); }
  // Milliseconds of sound mixed.
  double Time() const { return FramesMixed() * 1000.0 / kOutputRate; }

private:
  const TSoundMixer &Mixer() const { return const_cast<TOfflineSoundDevice *>(this)->TMixerDevice::Mixer(); }

  uint32_t fStepFrames;
  TChannelReleaser fKiller{false};
};

} // namespace kel
