// TMixerFeed: what the mixer makes of one buffer's PCM at full volume, without a device:
// the same rate conversion into 16-bit stereo 44 100 Hz, frame for frame (the device's
// resampler for other rates, see TMixerStreamBuffer; the mixer's own interpolation where
// the media library has none). Tools that write a sound "as the player hears it" push the
// converter's output through it. Resampled, the sound keeps its exact length: the few
// frames of the filter's ringing that the player plays after its end are left out.
//
// One thread at a time. A format the mixer cannot play makes an invalid feed (Valid()
// false) that produces nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/rate_converter.h"
#include "audio/sound_mixer.h"

namespace kel {

class TMixerFeed {
public:
  explicit TMixerFeed(const TWaveFormat &format);
  ~TMixerFeed();
  TMixerFeed(const TMixerFeed &) = delete;
  TMixerFeed &operator=(const TMixerFeed &) = delete;

  bool Valid() const { return fRing != nullptr || fRate != nullptr; }
  // Takes the whole frames of `bytes` (a partial frame is kept for the next call) and appends
  // to `out` (interleaved stereo) every output frame that no longer depends on later input.
  void Push(const uint8_t *data, size_t bytes, std::vector<int16_t> &out);
  // Appends the output frames still owed for everything pushed, the last frame leading
  // into silence as it does in the player. The feed is spent afterwards.
  void Finish(std::vector<int16_t> &out);
  uint64_t FramesIn() const { return fRate ? fRate->FramesIn() : fRing ? fRing->Written() : 0; }

private:
  void MixOut(uint64_t frames, std::vector<int16_t> &out);
  void PushResampled(const uint8_t *data, size_t bytes, std::vector<int16_t> &out);
  // Output frames whose source position stays below `limit` frames from the play position.
  uint64_t FramesBefore(uint64_t limit) const;

  TSoundMixer fMixer;
  std::unique_ptr<TMixRing> fRing;
  std::unique_ptr<TRateConverter> fRate; // instead of the ring, for other rates
  std::vector<uint8_t> fPartial;
};

} // namespace kel
