#include "audio/sdl_sound_device.h"

#include <algorithm>

#include "audio/channel_releaser.h"
#include "audio/timer_channel.h"
#include "core/log.h"
#include "platform/sdl_audio_output.h"

namespace kel {

TSdlSoundDevice::TSdlSoundDevice(TSoundMixer::TNow now)
    : TMixerDevice(false, now ? std::move(now) : TSoundMixer::TNow(SteadyMilliseconds)) {
  fOutput = TSdlAudioOutput::Open(&TSdlSoundDevice::Fill, this, kOpenAttempts);
  if (!fOutput) {
    KelLog("!!! FDirectSound = nil [MusicClasses, 173]");
    return;
  }
  fAvailable = true;
  SetPeriodFrames(std::clamp<uint32_t>(fOutput->PeriodFrames(), 1, TSoundMixer::kMaxChunk));
  fOutput->Pause(false);
  fWatchdog = std::make_unique<TBufferNotifyThread>(nullptr, [this] { Watch(); },
                                               std::chrono::milliseconds(100), "Sound device watch");
}

TSdlSoundDevice::~TSdlSoundDevice() {
  if (fWatchdog) fWatchdog->Stop();
  fWatchdog.reset();
  std::unique_ptr<TBufferNotifyThread> standIn;
  std::unique_ptr<TSdlAudioOutput> output;
  {
    std::lock_guard lock(fLock);
    standIn = std::move(fStandIn);
    output = std::move(fOutput);
  }
  standIn.reset();
  output.reset(); // waits for a callback in progress
}

TChannelReleaser &TSdlSoundDevice::Releaser() { return TChannelReleaser::Global(); }

void TSdlSoundDevice::Fill(void *self, int16_t *frames, uint32_t count) {
  // `self` is the device pointer given to Open.
  static_cast<TSdlSoundDevice *>(self)->Mixer().Mix(frames, count);
}

void TSdlSoundDevice::Watch() {
  std::unique_ptr<TSdlAudioOutput> lost;
  {
    std::lock_guard lock(fLock);
    if (!fOutput || fOutput->Alive()) return;
    lost = std::move(fOutput);
  }
  KelLog("Sound: the sound device stopped");
  lost.reset(); // closes it; no callback runs after this
  std::lock_guard lock(fLock);
  // fReopenAttempts is never reset, so every loss in the device's life shares the same reopen
  // tries.
  while (fReopenAttempts < kReopenAttempts) {
    ++fReopenAttempts;
    fOutput = TSdlAudioOutput::Open(&TSdlSoundDevice::Fill, this, 1);
    if (fOutput) {
      KelLog("Sound: the sound device was opened again");
      fOutput->Pause(false);
      return;
    }
  }
  StartStandIn();
}

void TSdlSoundDevice::SimulateDeviceLoss() {
  std::unique_ptr<TSdlAudioOutput> lost;
  {
    std::lock_guard lock(fLock);
    lost = std::move(fOutput);
    fReopenAttempts = kReopenAttempts;
  }
  lost.reset();
  std::lock_guard lock(fLock);
  StartStandIn();
}

void TSdlSoundDevice::StartStandIn() {
  if (fStandIn) return;
  KelLog("Sound: no sound device any more; going on silently on the timer");
  fSilent.store(true);
  fStandInStart = Now();
  fStandInFrames = 0;
  fStandIn = std::make_unique<TBufferNotifyThread>(nullptr, [this] { StandInTick(); },
                                              std::chrono::milliseconds(5), "Silent sound output");
}

void TSdlSoundDevice::StandInTick() {
  // Mix whole periods as the timer says they would have played.
  const uint32_t period = PeriodFrames();
  const double due = (Now() - fStandInStart) * kOutputRate / 1000.0;
  while (static_cast<double>(fStandInFrames + period) <= due) {
    Mixer().Mix(nullptr, period);
    fStandInFrames += period;
  }
}

} // namespace kel
