/*
 * Drives the mixer offline, with no device clock: Step renders the requested frames in slices of
 * at most the period size, running due work before each slice and letting fKiller release what is
 * due after it.
 */
#include "audio/offline_wave_out_device.h"

#include <algorithm>

namespace kel {

TOfflineWaveOutDevice::TOfflineWaveOutDevice(uint32_t periodFrames, TSoundMixer::TNow now)
    : TMixerWaveOutDevice(true, now ? std::move(now) : TSoundMixer::TNow([this] { return Time(); })),
      fStepFrames(std::clamp<uint32_t>(periodFrames, 1, TSoundMixer::kMaxChunk)) {
  SetPeriodFrames(fStepFrames);
}

TOfflineWaveOutDevice::~TOfflineWaveOutDevice() = default;

void TOfflineWaveOutDevice::Step(uint32_t frames, int16_t *out) {
  while (frames > 0) {
    const uint32_t n = std::min(frames, fStepFrames);
    RunWork(Now());
    TMixerWaveOutDevice::Mixer().Mix(out, n);
    if (out) out += 2 * n;
    frames -= n;
    fKiller.ReleaseDue();
  }
}

} // namespace kel
