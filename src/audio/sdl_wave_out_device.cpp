#include "audio/sdl_wave_out_device.h"

#include <algorithm>

#include "audio/channel_killer.h"
#include "audio/music_registry.h"
#include "audio/timer_channel.h"
#include "core/log.h"
#include "platform/sdl_audio_output.h"

namespace kel {

// A registered factory wins. When there is none or it returns null, the SDL device is made.
std::unique_ptr<TWaveOutDevice> CreateWaveOutDevice() {
  if (TDeviceFactory factory = GetDeviceFactory())
    if (std::unique_ptr<TWaveOutDevice> device = factory()) return device;
  return std::make_unique<TSdlWaveOutDevice>();
}

TSdlWaveOutDevice::TSdlWaveOutDevice(TSoundMixer::TNow now)
    : TMixerWaveOutDevice(false, now ? std::move(now) : TSoundMixer::TNow(SteadyMilliseconds)) {
  fOutput = TSdlAudioOutput::Open(&TSdlWaveOutDevice::Fill, this, kOpenAttempts);
  if (!fOutput) {
    KelLog("!!! FDirectSound = nil [MusicClasses, 173]");
    return;
  }
  fAvailable = true;
  SetPeriodFrames(std::clamp<uint32_t>(fOutput->PeriodFrames(), 1, TSoundMixer::kMaxChunk));
  fOutput->Pause(false);
  fWatchdog = std::make_unique<TDSEventThread>(nullptr, [this] { Watch(); },
                                               std::chrono::milliseconds(100), "Sound device watch");
}

TSdlWaveOutDevice::~TSdlWaveOutDevice() {
  if (fWatchdog) fWatchdog->Stop();
  fWatchdog.reset();
  std::unique_ptr<TDSEventThread> standIn;
  std::unique_ptr<TSdlAudioOutput> output;
  {
    std::lock_guard lock(fLock);
    standIn = std::move(fStandIn);
    output = std::move(fOutput);
  }
  standIn.reset();
  output.reset(); // waits for a callback in progress
}

TChannelKiller &TSdlWaveOutDevice::Releaser() { return TChannelKiller::Global(); }

void TSdlWaveOutDevice::Fill(void *self, int16_t *frames, uint32_t count) {
  static_cast<TSdlWaveOutDevice *>(self)->Mixer().Mix(frames, count);
}

void TSdlWaveOutDevice::Watch() {
  std::unique_ptr<TSdlAudioOutput> lost;
  {
    std::lock_guard lock(fLock);
    if (!fOutput || fOutput->Alive()) return;
    lost = std::move(fOutput);
  }
  KelLog("Sound: the sound device stopped");
  // Closed outside fLock so a callback still finishing is not waiting on a lock held here.
  lost.reset(); // closes it; no callback runs after this
  std::lock_guard lock(fLock);
  // The tries are counted over the device's whole life, not per loss.
  while (fReopenAttempts < kReopenAttempts) {
    ++fReopenAttempts;
    fOutput = TSdlAudioOutput::Open(&TSdlWaveOutDevice::Fill, this, 1);
    if (fOutput) {
      KelLog("Sound: the sound device was opened again");
      fOutput->Pause(false);
      return;
    }
  }
  StartStandIn();
}

void TSdlWaveOutDevice::SimulateDeviceLoss() {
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

void TSdlWaveOutDevice::StartStandIn() {
  if (fStandIn) return;
  KelLog("Sound: no sound device any more; going on silently on the timer");
  fSilent.store(true);
  fStandInStart = Now();
  fStandInFrames = 0;
  fStandIn = std::make_unique<TDSEventThread>(nullptr, [this] { StandInTick(); },
                                              std::chrono::milliseconds(5), "Silent sound output");
}

void TSdlWaveOutDevice::StandInTick() {
  // Mix whole periods as the timer says they would have played.
  const uint32_t period = PeriodFrames();
  const double due = (Now() - fStandInStart) * kOutputRate / 1000.0;
  while (static_cast<double>(fStandInFrames + period) <= due) {
    Mixer().Mix(nullptr, period);
    fStandInFrames += period;
  }
}

} // namespace kel
