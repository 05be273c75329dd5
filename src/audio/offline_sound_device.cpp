/*
 * Renders sound step by step. The constructor clamps the period to 1..kMaxChunk and, unless a
 * timer is given, makes device time the frames mixed so far.
 */
#include "audio/offline_sound_device.h"

#include <algorithm>

namespace kel {

TOfflineSoundDevice::TOfflineSoundDevice(uint32_t periodFrames, TSoundMixer::TNow now)
    : TMixerDevice(true, now ? std::move(now) : TSoundMixer::TNow([this] { return Time(); })),
      fStepFrames(std::clamp<uint32_t>(periodFrames, 1, TSoundMixer::kMaxChunk)) {
  SetPeriodFrames(fStepFrames);
}

TOfflineSoundDevice::~TOfflineSoundDevice() = default;

void TOfflineSoundDevice::Step(uint32_t frames, int16_t *out) {
  while (frames > 0) {
    // Splits the request into periods: 1000 frames at 441 per period run as 441, 441 and 118, each
    // with its own work and release pass.
    const uint32_t n = std::min(frames, fStepFrames);
    RunWork(Now());
    TMixerDevice::Mixer().Mix(out, n);
    // Two 16-bit samples per stereo frame.
    if (out) out += 2 * n;
    frames -= n;
    fKiller.ReleaseDue();
  }
}

} // namespace kel
