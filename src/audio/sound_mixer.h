// The software mixer under every streaming buffer: rings of PCM that it plays, each from its
// own play position, converted to the fixed output format and summed.
//
// Threads. Mix runs on the output's thread (SDL's audio callback, the silent stand-in
// output, or the caller of an offline device): it only reads the rings' published data,
// never allocates, blocks or logs. A ring's writer (its refill) fills the space after the
// published data and publishes it with Publish; data already published is only rewritten
// after TruncateAhead withdrew it, under a short spin lock the mix pass also holds while it
// reads that ring, so the mixer never reads bytes being rewritten.
//
// A ring at another rate is read by linear interpolation; the player's streaming buffers
// hand the mixer rings at the output rate (they resample on their refill thread) and use
// this only where the media library has no resampler.
//
// Positions are 64-bit frame counts of the ring's own rate. When a ring runs out of
// published data it plays silence and its play position keeps moving (an underrun skips,
// the sound stays in time).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "audio/music_types.h"

namespace kel {

class TMixRing {
public:
  // `silent`: a ring without data whose only use is its play position (the clock).
  TMixRing(const TWaveFormat &format, uint32_t capacityFrames, bool silent = false);
  TMixRing(const TMixRing &) = delete;
  TMixRing &operator=(const TMixRing &) = delete;

  // 8- or 16-bit integer PCM, 1 or 2 channels, 1 000-192 000 Hz, consistent block align.
  static bool CanMix(const TWaveFormat &format);

  const TWaveFormat &Format() const { return fFormat; }
  uint32_t CapacityFrames() const { return fCapacity; }
  uint32_t FrameBytes() const { return fBlock; }
  // The ring bytes where an absolute frame lives.
  uint8_t *FramePointer(uint64_t frame) { return fData.get() + (frame % fCapacity) * fBlock; }

  // Any thread.
  uint64_t Played() const { return fPlayed.load(); }
  uint64_t Written() const { return fWritten.load(); }
  bool Playing() const { return fPlaying.load(); }
  float Gain() const { return fGain.load(); }
  // The fraction of a frame the play position stands past Played() (32.32 fixed), and the
  // frames it moves per output frame.
  uint32_t Phase() const { return fPhaseSeen.load(); }
  uint64_t Step() const { return fStep; }

  // Writer's thread: data up to `frame` (absolute) may be played.
  void Publish(uint64_t frame) { fWritten.store(frame); }
  // Writer's thread: withdraws the published data from `margin` frames after the play
  // position on, so it can be rewritten; returns the first withdrawn frame (== `end` when
  // nothing lies that far ahead). Publish(end) again when done.
  uint64_t TruncateAhead(uint64_t margin, uint64_t end);
  // Any thread.
  void SetPlaying(bool playing) { fPlaying.store(playing); }
  void SetGain(float gain) { fGain.store(gain); }
  // While not playing: back to frame 0 with nothing published.
  void Rewind();

private:
  friend class TSoundMixer;
  void Lock();
  void Unlock() { fMixLock.clear(std::memory_order_release); }
  // Mix thread, under the ring's lock.
  void MixInto(int32_t *acc, uint32_t frames);
  void ReadFrame(uint32_t index, int32_t &left, int32_t &right) const;

  TWaveFormat fFormat;
  uint32_t fCapacity;
  uint32_t fBlock;
  bool fSilent;
  std::unique_ptr<uint8_t[]> fData;
  std::atomic<uint64_t> fPlayed{0};
  std::atomic<uint64_t> fWritten{0};
  std::atomic<uint32_t> fPhaseSeen{0};   // fPhase as the last pass left it
  std::atomic<uint64_t> fLastAdvance{0}; // 32.32 fixed frames the last pass moved on
  std::atomic<bool> fPlaying{false};
  std::atomic<float> fGain{1.0f};
  std::atomic_flag fMixLock = ATOMIC_FLAG_INIT;
  uint64_t fStep;      // source frames per output frame, 32.32 fixed point
  uint32_t fPhase = 0; // fraction of a source frame (mix thread)
};

class TSoundMixer {
public:
  static constexpr int kMaxRings = 256;
  static constexpr uint32_t kMaxChunk = 4096;
  using TNow = std::function<double()>; // milliseconds; must not block

  explicit TSoundMixer(TNow now);
  TSoundMixer(const TSoundMixer &) = delete;
  TSoundMixer &operator=(const TSoundMixer &) = delete;

  // Any thread. False when all slots are taken.
  bool Add(TMixRing *ring);
  // Any thread except the mixing one; returns once no pass can still read the ring.
  void Remove(TMixRing *ring);
  // The output's thread: mixes `frames` frames of 16-bit stereo into `out` (nullptr
  // discards them, as a silent output does).
  void Mix(int16_t *out, uint32_t frames);

  // Any thread: a ring's play position in its own frames. A pass hands the output a period
  // of frames at once; the position moves through them as the period's time passes, from
  // where it stood before the pass to where the pass left it, so it moves smoothly and
  // never backwards.
  double Cursor(const TMixRing &ring);
  uint64_t FramesMixed() const { return fFramesMixed.load(); }
  double Now() const { return fNow(); }

private:
  void MixChunk(int16_t *out, uint32_t frames);

  TNow fNow;
  std::array<std::atomic<TMixRing *>, kMaxRings> fRings{};
  std::atomic<uint32_t> fSeq{0}; // odd while a pass runs
  std::atomic<double> fPassTime{0};
  std::atomic<double> fPassMs{0};
  std::atomic<uint64_t> fFramesMixed{0};
  std::unique_ptr<int32_t[]> fAcc;
};

} // namespace kel
