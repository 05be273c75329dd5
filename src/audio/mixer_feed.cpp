/*
 * Reproduces offline what the mixer plays for one buffer, in 16-bit stereo at kOutputRate. The
 * constructor chooses one of two paths. A filtered TRateConverter is used when the rate differs.
 * Otherwise a TMixRing is registered with the private fMixer and its own interpolation is used.
 * Push either hands bytes to PushResampled, or copies whole frames into the ring, publishes them
 * and mixes out only the output frames whose interpolation needs no later input. FramesBefore
 * works out that count from the ring's 32.32 fixed-point phase and step. Finish drains the rest
 * against one frame of silence, and fPartial carries an incomplete frame between calls on both
 * paths.
 */
#include "audio/mixer_feed.h"

#include <algorithm>
#include <cstring>

namespace kel {

TMixerFeed::TMixerFeed(const TWaveFormat &format) : fMixer([] { return 0.0; }) {
  // An unmixable format returns with neither fRing nor fRate set, so Valid() is false and every
  // later call does nothing.
  if (!TMixRing::CanMix(format)) return;
  if (format.SamplesPerSec != kOutputRate) {
    fRate = std::make_unique<TRateConverter>(format);
    // A converter that reports Filtered() replaces the ring entirely; otherwise it is dropped and
    // the ring's interpolation handles the rate.
    if (fRate->Filtered()) return;
    fRate.reset();
  }
  // The ring is sized from four times the source rate.
  fRing = std::make_unique<TMixRing>(format, 4 * format.SamplesPerSec);
  fMixer.Add(fRing.get());
  fRing->SetPlaying(true);
}

TMixerFeed::~TMixerFeed() {
  // The ring is removed in the destructor body, which runs before the members are destroyed, so
  // the mixer never holds the freed ring.
  if (fRing) fMixer.Remove(fRing.get());
}

// Returns the smallest k with phase + k·step ≥ limit·2^32. For example, with phase 0, step 2^31
// (half a frame) and limit 3, the result is (3·2^32 + 2^31 − 1) / 2^31 = 6: outputs 0..5 read
// positions 0 to 2.5.
uint64_t TMixerFeed::FramesBefore(uint64_t limit) const {
  // Output frame k reads source frame floor((phase + k * step) / 2^32) after the position.
  const uint64_t reach = limit << 32;
  const uint64_t phase = fRing->Phase();
  if (reach <= phase) return 0;
  const uint64_t step = fRing->Step();
  return (reach - phase + step - 1) / step;
}

void TMixerFeed::MixOut(uint64_t frames, std::vector<int16_t> &out) {
  while (frames > 0) {
    // Mixes in chunks of at most kMaxChunk frames, and each chunk appends 2·n interleaved samples.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, TSoundMixer::kMaxChunk));
    const size_t at = out.size();
    out.resize(at + 2 * size_t{n});
    // The pointer is taken after the resize, so a reallocation cannot leave it dangling.
    fMixer.Mix(out.data() + at, n);
    frames -= n;
  }
}

void TMixerFeed::Push(const uint8_t *data, size_t bytes, std::vector<int16_t> &out) {
  if (fRate) {
    PushResampled(data, bytes, out);
    return;
  }
  if (!fRing) return;
  const uint32_t block = fRing->FrameBytes();
  // With a unit step, output frame k reads exactly source frame k, so every unplayed frame can be
  // mixed at once.
  const bool unitStep = fRing->Step() == (uint64_t{1} << 32);
  // Runs while input bytes remain or a completed frame is waiting to be written.
  while (bytes > 0 || fPartial.size() == block) {
    if (fPartial.size() < block) {
      const size_t take = std::min(bytes, block - fPartial.size());
      fPartial.insert(fPartial.end(), data, data + take);
      data += take;
      bytes -= take;
      // An incomplete frame stays in fPartial until the next Push supplies the rest.
      if (fPartial.size() < block) break;
    }
    // Whole frames: the completed partial one, then as many as the ring has room for.
    const uint64_t played = fRing->Played();
    uint64_t written = fRing->Written();
    std::memcpy(fRing->FramePointer(written), fPartial.data(), block);
    fPartial.clear();
    ++written;
    // The room left after the completed frame limits the bulk copy; bytes beyond it go round the
    // loop again through fPartial.
    const uint64_t room = fRing->CapacityFrames() - (written - played);
    uint64_t frames = std::min<uint64_t>(room, bytes / block);
    for (uint64_t f = 0; f < frames; ++f) std::memcpy(fRing->FramePointer(written + f), data + f * block, block);
    data += frames * block;
    bytes -= frames * block;
    written += frames;
    // Publish makes the written frames visible to the mixer before anything is mixed from them.
    fRing->Publish(written);
    // A frame can be played once the frame after it is there to interpolate towards.
    const uint64_t ahead = written - played;
    // With interpolation and ahead = 5, the newest frame (4) has no successor yet, so only outputs
    // reading below frame 4 are mixed; with ahead ≤ 1 nothing is.
    MixOut(unitStep ? ahead : (ahead > 1 ? FramesBefore(ahead - 1) : 0), out);
  }
}

// A partial frame left from earlier is completed and converted on its own first. Then all whole
// frames are converted and the tail is kept. For example, with block 4, 1 byte held and 10 given:
// 3 bytes complete a frame, 7 remain, 4 are converted and 3 are kept.
void TMixerFeed::PushResampled(const uint8_t *data, size_t bytes, std::vector<int16_t> &out) {
  const size_t block = fRate->Source().BlockAlign;
  if (!fPartial.empty()) {
    const size_t take = std::min(bytes, block - fPartial.size());
    fPartial.insert(fPartial.end(), data, data + take);
    data += take;
    bytes -= take;
    if (fPartial.size() < block) return;
    fRate->Convert(fPartial.data(), block, out);
    fPartial.clear();
  }
  const size_t whole = bytes - bytes % block;
  fRate->Convert(data, whole, out);
  fPartial.assign(data + whole, data + bytes);
}

void TMixerFeed::Finish(std::vector<int16_t> &out) {
  if (fRate) {
    // An incomplete trailing frame is discarded on both paths.
    fPartial.clear();
    fRate->Finish(out);
    return;
  }
  if (!fRing) return;
  fPartial.clear();
  // In the player the sound is followed by silence, which its last frame leads into.
  std::vector<uint8_t> silence(fRing->FrameBytes(), fRing->Format().BitsPerSample == 8 ? 128 : 0);
  // If nothing was unplayed before the silence, no output frame still reads the sound and nothing
  // more is mixed.
  const uint64_t before = fRing->Written() - fRing->Played();
  Push(silence.data(), silence.size(), out);
  const uint64_t ahead = fRing->Written() - fRing->Played();
  // Everything that still reads a frame of the sound.
  const uint64_t owed = ahead > 1 ? ahead - 1 : 0;
  if (before > 0 && owed > 0) MixOut(FramesBefore(owed), out);
}

} // namespace kel
