/*
 * Mixes PCM rings into 16-bit stereo output. Each TMixRing is a circular buffer addressed by
 * absolute frame counts: a writer publishes frames up to fWritten, and MixInto, called by
 * TSoundMixer under the ring's spin lock, reads from fPlayed on, applies the gain and steps
 * through the source with a 32.32 fixed-point step, then advances fPlayed even past fWritten.
 * TSoundMixer keeps up to kMaxRings ring pointers in atomic slots, and each MixChunk sums the
 * playing rings into an int32 accumulator and clamps the sums. fSeq turns odd for a pass and even
 * after it, which lets Remove wait out a pass and lets Cursor take a consistent snapshot.
 */
#include "audio/sound_mixer.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "core/exceptions.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KEL_CPU_RELAX() _mm_pause()
#else
#define KEL_CPU_RELAX() ((void)0)
#endif

namespace kel {

// Capacity and block size are held to at least 1, so the modulo and index arithmetic never divide
// by zero. Unsigned 8-bit PCM is silent at 128, so the buffer starts filled with that value; a
// silent ring allocates nothing.
TMixRing::TMixRing(const TWaveFormat &format, uint32_t capacityFrames, bool silent)
    : fFormat(format), fCapacity(std::max<uint32_t>(capacityFrames, 1)),
      fBlock(std::max<uint32_t>(format.BlockAlign, 1)), fSilent(silent) {
  KEL_ASSERT(CanMix(format));
  if (!silent) {
    fData.reset(new uint8_t[size_t{fCapacity} * fBlock]);
    std::memset(fData.get(), format.BitsPerSample == 8 ? 128 : 0, size_t{fCapacity} * fBlock);
  }
  // Source frames per output frame in 32.32 fixed point: a source at half the output rate gets
  // 2^31, so each output frame moves half a source frame.
  fStep = (uint64_t{format.SamplesPerSec} << 32) / kOutputRate;
}

bool TMixRing::CanMix(const TWaveFormat &f) {
  return f.FormatTag == kWaveFormatPcm && (f.Channels == 1 || f.Channels == 2) &&
         (f.BitsPerSample == 8 || f.BitsPerSample == 16) && f.SamplesPerSec >= 1000 &&
         f.SamplesPerSec <= 192000 && f.BlockAlign == f.Channels * (f.BitsPerSample / 8);
}

void TMixRing::Lock() {
  while (fMixLock.test_and_set(std::memory_order_acquire)) KEL_CPU_RELAX();
}

// Example: played 1000, margin 200 and end 5000 move fWritten back to 1200 and return 1200; with
// end 1100 nothing is withdrawn and 1100 comes back. This runs under the lock, so no mix pass is
// reading the frames being withdrawn.
uint64_t TMixRing::TruncateAhead(uint64_t margin, uint64_t end) {
  Lock();
  const uint64_t start = fPlayed.load() + margin;
  const uint64_t result = start < end ? start : end;
  if (start < end) fWritten.store(start);
  Unlock();
  return result;
}

void TMixRing::Rewind() {
  Lock();
  fPlayed.store(0);
  fWritten.store(0);
  fLastAdvance.store(0);
  fPhaseSeen.store(0);
  fPhase = 0;
  Unlock();
}

void TMixRing::ReadFrame(uint32_t index, int32_t &left, int32_t &right) const {
  const uint8_t *p = fData.get() + size_t{index} * fBlock;
  if (fFormat.BitsPerSample == 16) {
    left = static_cast<int16_t>(p[0] | (p[1] << 8));
    right = fFormat.Channels == 2 ? static_cast<int16_t>(p[2] | (p[3] << 8)) : left;
  } else {
    // Unsigned 8-bit samples are centred and scaled to the 16-bit range: 0 gives -32768 and 255
    // gives 32512.
    left = (static_cast<int32_t>(p[0]) - 128) * 256;
    right = fFormat.Channels == 2 ? (static_cast<int32_t>(p[1]) - 128) * 256 : left;
  }
}

void TMixRing::MixInto(int32_t *acc, uint32_t frames) {
  uint64_t played = fPlayed.load();
  const float gain = fGain.load();
  // gain == gain is false only for NaN, so a NaN gain counts as silence, as zero or a negative
  // gain does.
  if (fSilent || gain <= 0.0f || !(gain == gain)) {
    // Nothing to hear: only the position moves.
    const uint64_t total = uint64_t{fPhase} + fStep * frames;
    fPhase = static_cast<uint32_t>(total);
    fPlayed.store(played + (total >> 32));
    fPhaseSeen.store(fPhase);
    fLastAdvance.store(fStep * frames);
    return;
  }
  const uint64_t written = fWritten.load();
  const bool unity = gain >= 1.0f;
  uint32_t index = static_cast<uint32_t>(played % fCapacity);
  int32_t l0, r0, l1, r1;
  // A step of exactly one frame is a straight copy of the published frames. Output frames past
  // fWritten get nothing added, yet fPlayed still moves by all frames, so an underrun skips ahead.
  if (fStep == (uint64_t{1} << 32)) {
    const uint64_t available = written > played ? written - played : 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(available, frames));
    for (uint32_t i = 0; i < n; ++i) {
      ReadFrame(index, l0, r0);
      if (++index == fCapacity) index = 0;
      if (!unity) {
        l0 = static_cast<int32_t>(static_cast<float>(l0) * gain);
        r0 = static_cast<int32_t>(static_cast<float>(r0) * gain);
      }
      acc[2 * i] += l0;
      acc[2 * i + 1] += r0;
    }
    fPlayed.store(played + frames);
    fLastAdvance.store(uint64_t{frames} << 32);
    return;
  }
  // Another rate: linear interpolation between the frame at the position and the next.
  for (uint32_t i = 0; i < frames; ++i) {
    // Only published frames are heard; the next frame is blended in only when it is published too,
    // otherwise the current frame is used alone.
    if (played < written) {
      ReadFrame(index, l0, r0);
      if (played + 1 < written) {
        ReadFrame(index + 1 == fCapacity ? 0 : index + 1, l1, r1);
        const float f = static_cast<float>(fPhase) * (1.0f / 4294967296.0f);
        l0 += static_cast<int32_t>(static_cast<float>(l1 - l0) * f);
        r0 += static_cast<int32_t>(static_cast<float>(r1 - r0) * f);
      }
      if (!unity) {
        l0 = static_cast<int32_t>(static_cast<float>(l0) * gain);
        r0 = static_cast<int32_t>(static_cast<float>(r0) * gain);
      }
      acc[2 * i] += l0;
      acc[2 * i + 1] += r0;
    }
    // The fraction carries over in fPhase, and its overflow into the upper 32 bits is the number
    // of whole source frames this output frame moves, which may be 0 or more than 1.
    const uint64_t total = uint64_t{fPhase} + fStep;
    fPhase = static_cast<uint32_t>(total);
    const uint32_t advance = static_cast<uint32_t>(total >> 32);
    played += advance;
    index += advance;
    while (index >= fCapacity) index -= fCapacity;
  }
  fLastAdvance.store(fStep * frames);
  fPhaseSeen.store(fPhase);
  fPlayed.store(played);
}

TSoundMixer::TSoundMixer(TNow now) : fNow(std::move(now)), fAcc(new int32_t[2 * kMaxChunk]) {
  for (auto &slot : fRings) slot.store(nullptr);
}

// Claims the first empty slot by compare-and-swap, so concurrent Adds never take the same slot.
bool TSoundMixer::Add(TMixRing *ring) {
  for (auto &slot : fRings) {
    TMixRing *expected = nullptr;
    if (slot.compare_exchange_strong(expected, ring)) return true;
  }
  return false;
}

// Clears every slot holding the ring. A pass that already loaded the pointer may still use it, so
// while fSeq is odd this waits until that pass ends and fSeq changes.
void TSoundMixer::Remove(TMixRing *ring) {
  for (auto &slot : fRings) {
    TMixRing *expected = ring;
    slot.compare_exchange_strong(expected, nullptr);
  }
  // A pass that began before the slot was cleared may still hold the ring.
  const uint32_t seq = fSeq.load();
  if (seq & 1u)
    while (fSeq.load() == seq) std::this_thread::yield();
}

void TSoundMixer::Mix(int16_t *out, uint32_t frames) {
  while (frames > 0) {
    // fAcc holds 2 * kMaxChunk samples, so longer requests are mixed in chunks.
    const uint32_t n = std::min(frames, kMaxChunk);
    MixChunk(out, n);
    if (out) out += 2 * n;
    frames -= n;
  }
}

void TSoundMixer::MixChunk(int16_t *out, uint32_t frames) {
  // fSeq goes odd before the pass state is written and even after it, which brackets the pass for
  // Cursor and Remove.
  fSeq.fetch_add(1);
  fPassTime.store(fNow());
  fPassMs.store(frames * 1000.0 / kOutputRate);
  int32_t *acc = fAcc.get();
  std::memset(acc, 0, sizeof(int32_t) * 2 * frames);
  for (auto &slot : fRings) {
    TMixRing *ring = slot.load();
    if (!ring || !ring->Playing()) continue;
    // The ring's lock keeps TruncateAhead from withdrawing frames while this pass reads them.
    ring->Lock();
    ring->MixInto(acc, frames);
    ring->Unlock();
  }
  fFramesMixed.fetch_add(frames);
  fSeq.fetch_add(1);
  if (out)
    for (uint32_t i = 0; i < 2 * frames; ++i)
      out[i] = static_cast<int16_t>(std::clamp<int32_t>(acc[i], -32768, 32767));
}

// A seqlock read: it retries while a pass runs or when fSeq changed during the snapshot. The last
// pass's advance is then spread over its duration: if that pass moved 1024 frames and a quarter of
// its time has gone by, the cursor stands 768 frames behind the stored position.
double TSoundMixer::Cursor(const TMixRing &ring) {
  constexpr double kUnit = 4294967296.0;
  for (;;) {
    const uint32_t s1 = fSeq.load();
    if (s1 & 1u) {
      std::this_thread::yield();
      continue;
    }
    const uint64_t played = ring.fPlayed.load();
    const uint32_t phase = ring.fPhaseSeen.load();
    const uint64_t advance = ring.fLastAdvance.load();
    const double passTime = fPassTime.load();
    const double passMs = fPassMs.load();
    const bool playing = ring.Playing();
    if (fSeq.load() != s1) continue;
    const double position = static_cast<double>(played) + phase / kUnit;
    if (!playing || advance == 0 || passMs <= 0) return position;
    const double through = std::clamp((fNow() - passTime) / passMs, 0.0, 1.0);
    return position - (1.0 - through) * (advance / kUnit);
  }
}

} // namespace kel
