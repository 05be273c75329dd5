// TSdlSoundDevice: the sound card through SDL2's audio callback, which mixes a period at a
// time. When the card goes away while playing, the device tries to open it again a bounded
// number of times and otherwise goes on silently: a thread paced by the millisecond timer
// takes over the mixing, so positions, ends and the clock keep moving (logged once).
// A device that never opened is not available.
//
// Any thread may use it; the callback only mixes what is ready.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "audio/buffer_notify_thread.h"
#include "audio/mixer_device.h"

namespace kel {

class TSdlAudioOutput;

class TSdlSoundDevice : public TMixerDevice {
public:
  static constexpr int kOpenAttempts = 3;
  static constexpr int kReopenAttempts = 3;

  // `now`: the millisecond timer (steady clock when empty).
  explicit TSdlSoundDevice(TSoundMixer::TNow now = nullptr);
  ~TSdlSoundDevice() override;

  bool IsAvailable() override { return fAvailable; }
  TChannelReleaser &Releaser() override;

  // True while the silent stand-in does the mixing.
  bool Silent() const { return fSilent.load(); }
  // Checks the card and switches to the stand-in when it is gone (the watchdog's step,
  // every 100 ms; callable by tests).
  void Watch();
  // Drops the card as if it had gone away (tests).
  void SimulateDeviceLoss();

private:
  static void Fill(void *self, int16_t *frames, uint32_t count);
  void StartStandIn();
  void StandInTick();

  std::mutex fLock; // the output and the stand-in
  std::unique_ptr<TSdlAudioOutput> fOutput;
  bool fAvailable = false;
  std::atomic<bool> fSilent{false};
  int fReopenAttempts = 0;
  double fStandInStart = 0;
  uint64_t fStandInFrames = 0;
  std::unique_ptr<TBufferNotifyThread> fStandIn;
  std::unique_ptr<TBufferNotifyThread> fWatchdog;
};

} // namespace kel
