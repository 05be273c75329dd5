// TChannelInstance: one playback instance of one sound file: its converter, its streaming
// buffer and the gain stage with its fades. A logical channel (TSoundChannel) makes a new
// instance for every start after a stop and every jump, so a jump is a short cross-fade of
// two instances.
//
// Life: 0 prepared (opened, perhaps positioned: the first 1.5 s decoded into the preload
// block) -> 1 playing (Start) -> 2 stopping (Stop, fading out) -> freed by the releaser once
// its last audible sample has played, or when it reached the end of its sound.
//
// Threads: Open, Seek, Start, Stop and SetVolume are called by the owning channel under its
// lock. The fill handlers run on the buffer's refill thread; they decode outside the
// instance's lock and take it only for the gain stage. A decoder that throws ends the sound
// (logged); the refill goes on with silence.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/channel_releaser.h"
#include "audio/music_types.h"
#include "audio/stream_wrapper.h"
#include "core/utf.h"

namespace kel {

class TChannelInstance;
struct TPlaybackServices;
class TStream;
class TStreamBuffer;
class TSoundDevice;
class TWavConverter;

// What an instance needs of the logical channel that owns it (TSoundChannel).
class TInstanceOwner {
public:
  // The releaser's: removes the instance, frees it, then calls OnEnd when it reached the
  // end of its sound.
  virtual void ReleaseInstance(TChannelInstance *instance) = 0;

protected:
  ~TInstanceOwner() = default;
};

class TChannelInstance final : public TReleasable {
public:
  static constexpr int kReleaseExtraMs = 20;

  // `services` (its owner's) open the decoder; they must outlive the instance.
  TChannelInstance(TInstanceOwner &owner, const TMediaInfo &info, TSoundDevice &device,
                   TStreamHandlers handlers, const TPlaybackServices &services);
  // Frees the buffer (stopping its refill), the converter and the preload block, and
  // returns the stream through the close handler.
  ~TChannelInstance();
  TChannelInstance(const TChannelInstance &) = delete;
  TChannelInstance &operator=(const TChannelInstance &) = delete;

  // Opens the stream and the converter and makes the buffer in the converter's output
  // format. False when any of it fails (the instance must then be freed, not started).
  // `probed`, when given, is the file's stream that was opened to probe it: it is taken
  // (rewound) instead of opening the file again.
  bool Open(UStringView name, std::unique_ptr<TStream> probed = nullptr);
  // State 0 only (otherwise the assertion "Assertion failure"): positions the converter at
  // `ms` and decodes the preload block.
  void Seek(double ms);
  // State 0 -> 1 with a linear fade-in of `fadeMs` (at least one frame).
  void Start(double fadeMs);
  // State 1 -> 2: fades out over `fadeMs` from about 25 ms after the call; the releaser frees
  // the instance when the fade has played out.
  void Stop(double fadeMs);
  // The buffer's volume (the channel's volume times its master factor).
  void SetVolume(float volume);

  int State() const { return fState.load(); }
  // Milliseconds into the file: the buffer's play time plus the start offset.
  double GetPosition();
  // True once the real data of the sound was used up.
  bool ReachedEnd() const { return fEndOfSound.load(); }
  TSoundDevice &Device() const { return fDevice; }
  const TWaveFormat &BufferFormat() const { return fBufferFormat; }
  TStreamBuffer *Buffer() const { return fBuffer.get(); }

  // The releaser's view: hands over once (false when it already was), and the time on the
  // device's timer after which the instance may be freed.
  bool MarkHanded() override { return !fHanded.exchange(true); }
  bool ReleaseDue(double now) const;
  bool ReleaseDueNow() const override;
  void Release() override { fOwner.ReleaseInstance(this); }
  const void *ReleaseOwner() const override { return &fOwner; }

private:
  void InitialFillHandler(uint8_t *data, uint32_t bytes);
  void RefadeHandler(uint8_t *data, uint32_t bytes);
  void StreamHandler(uint8_t *data, uint32_t bytes);
  // Applies the gain to whole frames and steps it. Returns the bytes up to and including
  // the frame where a fade-out reached 0 (0 when it did not end here). Under fLock.
  uint32_t GainStageLocked(uint8_t *data, uint32_t bytes);
  // Renders n bytes; returns the bytes of real sound among them (the rest is silence) and
  // sets the end flag when the sound ended. Refill thread or Seek.
  uint32_t RenderInto(uint8_t *data, uint32_t bytes);
  void ScheduleRelease(uint32_t processedBytes);
  uint32_t FramesForMs(double ms) const;

  TInstanceOwner &fOwner;
  const TPlaybackServices &fServices;
  TSoundDevice &fDevice;
  TStreamHandlers fHandlers;
  TMediaInfo fInfo;
  TWaveFormat fBufferFormat;
  uint32_t fFrameBytes = 0;
  std::unique_ptr<TStream> fStream;
  std::unique_ptr<TWavConverter> fConverter;
  std::unique_ptr<TStreamBuffer> fBuffer;
  TStreamBuffer *fBufferHandle = nullptr; // the same buffer, set once in Open
  UString fFileName;

  std::atomic<int> fState{0};
  std::mutex fLock; // gain and fades, release scheduling
  float fGain = 1.0f;
  float fGainStep = 0.0f;
  bool fFadingIn = false;
  bool fFadingOut = false;
  bool fFadeOutDone = false;
  bool fRearm = false;
  double fStartOffset = 0;
  bool fHasPreload = false;
  std::vector<uint8_t> fPreload;
  uint32_t fPreloadReal = 0;
  std::atomic<bool> fEndOfSound{false};
  std::atomic<bool> fHanded{false};
  std::atomic<double> fReleaseDelay{-1};
  std::atomic<double> fScheduledAt{0};
  bool fDecoderFailed = false;
};

} // namespace kel
