// The device over our software mixer, its streaming buffer and its clock.
//
// TMixerDevice holds the mixer; its subclasses feed the mixer to an output (the SDL
// callback, a silent timer-paced stand-in, or an offline caller). On a threaded device each
// started buffer has its own refill thread (at least every 100 ms) and the clock its tick
// thread; on a synchronous device (Synchronous()) nothing runs by itself: the device's
// stepping calls the refills, clock ticks and releases, so offline rendering is exactly
// repeatable.
//
// TMixerStreamBuffer emulates a looping streaming buffer of 2 seconds: the refill writes at
// most half a second ahead of the play position, the initial fill is 1.5 s, a Flush has the
// refade handler rewrite what is queued from one output period plus 25 ms after the play
// position. All sizes are whole frames of the buffer's format.
//
// A buffer at another rate than the output's is resampled as it is written, on the refill's
// thread (TRateConverter's filter), into a second ring at 44 100 Hz that the mixer plays
// frame for frame: the audio callback never filters. Output frame k is the buffer's frame
// at time k / 44 100 s, so play time and positions stay exact. After a Flush the rewritten
// part is resampled again by a fresh filter started a filter length earlier, on a frame
// whose time falls on an output frame, which makes the same output as the running filter
// would have (for rates whose phases are not exact, within a fraction of a frame). Without
// the media library's resampler the mixer interpolates the buffer itself, as it always did.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/buffer_notify_thread.h"
#include "audio/rate_converter.h"
#include "audio/sound_mixer.h"
#include "audio/sound_device.h"

namespace kel {

// Work a synchronous device runs as its time passes.
class TSteppedWork {
public:
  virtual ~TSteppedWork() = default;
  virtual void StepTick(double now) = 0;
};

class TMixerDevice : public TSoundDevice {
public:
  static constexpr uint32_t kDefaultPeriodFrames = 1024;

  std::unique_ptr<TStreamBuffer> CreateBuffer(const TWaveFormat &format) override;
  std::unique_ptr<TTimerChannel> CreateTimerChannel() override;
  double Now() override { return fMixer.Now(); }

  TSoundMixer &Mixer() { return fMixer; }
  bool Synchronous() const { return fSynchronous; }
  // Frames the output takes per pass: how far ahead of the play position data is committed.
  uint32_t PeriodFrames() const { return fPeriodFrames.load(); }

  // Synchronous devices: work that StepTick calls (any thread; removal waits for a running
  // step to leave that work).
  void AttachWork(TSteppedWork *work);
  void DetachWork(TSteppedWork *work);

protected:
  TMixerDevice(bool synchronous, TSoundMixer::TNow now);
  // Calls every attached work once.
  void RunWork(double now);
  void SetPeriodFrames(uint32_t frames) { fPeriodFrames.store(frames); }

private:
  TSoundMixer fMixer;
  bool fSynchronous;
  std::atomic<uint32_t> fPeriodFrames{kDefaultPeriodFrames};
  std::recursive_mutex fWorkLock;
  std::vector<TSteppedWork *> fWork;
};

class TMixerStreamBuffer : public TStreamBuffer, private TSteppedWork {
public:
  static constexpr int kRefillIntervalMs = 100;

  // The format must be mixable (TMixRing::CanMix); use TMixerDevice::CreateBuffer.
  TMixerStreamBuffer(TMixerDevice &device, const TWaveFormat &format);
  ~TMixerStreamBuffer() override;

  // False when the mixer had no slot for it (the buffer must not be started).
  bool Registered() const { return fRegistered; }

  float GetVolume() override;
  void SetVolume(float volume) override;
  void Start() override;
  void Flush() override;
  uint32_t InitialFillSize() override { return fInitialFillFrames * fRing.FrameBytes(); }
  uint32_t QueuedBytes() override;
  double PlayTime() override;

  // The attenuation in hundredths of a dB (0 = full volume, -10 000 = silent).
  int Attenuation() const { return fAttenuation.load(); }
  uint32_t BufferBytes() const { return fRing.CapacityFrames() * fRing.FrameBytes(); }
  uint32_t MaxWriteBytes() const { return fMaxWriteFrames * fRing.FrameBytes(); }
  // One refill now (the refill thread's step; tests and synchronous devices).
  void Refill();
  // True when the buffer is resampled into a ring at the output rate (see above).
  bool Resampled() const { return fOut != nullptr; }

private:
  void StepTick(double now) override;
  void InitialFill();
  // Hands [from, to) to a handler in one or two contiguous parts.
  void HandParts(const TFillHandler &handler, uint64_t from, uint64_t to);
  // The ring the mixer plays: the buffer's own, or the ring it is resampled into.
  TMixRing &Mixed() { return fOut ? *fOut : fRing; }
  // Frames of the buffer's own rate played so far.
  uint64_t PlayedFrames() const;
  // Under the stream lock, resampling only: the refade of a Flush; a fresh filter that
  // takes the buffer's frames from `from` on, its output going to output frame
  // ceil(from × 44 100 / rate) on and kept from `keepFrom` on; the frames written since the
  // last call through the filter into the output ring, published.
  void RefadeResampled();
  void RestartFilter(uint64_t from, uint64_t keepFrom);
  void ResampleWritten();

  TMixerDevice &fDevice;
  TMixRing fRing;
  std::unique_ptr<TMixRing> fOut;       // the output-rate ring the mixer plays, when resampled
  std::unique_ptr<TRateConverter> fRate; // the filter into it
  uint64_t fFedFrame = 0;                // buffer frames handed to the filter
  uint64_t fOutFrame = 0;                // the output frame the filter's next frame goes to
  uint64_t fKeepFrom = 0;                // output frames below this are dropped (a restart)
  std::vector<int16_t> fResampled;
  bool fRegistered = false;
  uint32_t fInitialFillFrames;
  uint32_t fMaxWriteFrames;
  std::atomic<float> fVolume{-1.0f};
  std::atomic<int> fAttenuation{0};
  std::mutex fStreamLock;      // refills, flush and stop
  uint64_t fWriteFrame = 0;    // next frame the streamer writes (absolute)
  std::atomic<uint64_t> fPartStart{0};
  std::atomic<bool> fFlushRequested{false};
  std::atomic<bool> fWoken{false};
  bool fStarted = false;
  bool fStopped = false;
  std::atomic<double> fLastRefill{0};
  std::unique_ptr<TBufferNotifyThread> fThread;
};

// The show clock on the sound card. A silent ring loops on the mixer and its play position
// (a 64-bit count of frames played) is followed by a clock that advances with the device's
// millisecond timer and is pulled by at most 1 ms per 10 ms tick towards the played frames,
// so show and music cannot drift apart, and the clock never jumps.
//
// GetTime/SetTime/IsPlaying: any thread, under the clock's lock. Play/Stop: the owner's
// thread. GetTime never goes backwards between SetTime calls.
class TMixerTimerChannel : public TTimerChannel, private TSteppedWork {
public:
  static constexpr int kTickMs = 10;
  static constexpr int kTicksPerRead = 10;

  // Throws EAssertion "SoundBuffer = nil" when the mixer has no room for the clock's ring.
  explicit TMixerTimerChannel(TMixerDevice &device);
  ~TMixerTimerChannel() override;

  double GetTime() override;
  void SetTime(double ms) override;
  bool IsPlaying() override;
  void Play() override;
  void Stop() override;

  // Frames of the clock's ring played since Play (the sound card's count).
  uint64_t FramesPlayed() const { return fRing.Played(); }
  // One tick now (the clock thread's step; tests and synchronous devices).
  void Tick();

private:
  void StepTick(double now) override;
  double AudioTimeLocked(double now) const;
  double ReadCursorMs();

  TMixerDevice &fDevice;
  TMixRing fRing;
  std::mutex fLock;
  bool fWaitingForCursor = false;
  bool fPlaying = false;
  double fBase = 0;
  double fAccumulated = 0;
  double fLastCursorMs = -1;
  double fLastRead = 0;
  double fOffset = 0;     // GetTime = now - offset
  double fDifference = 0; // audio time - base at the first cursor
  double fLastReturned = 0;
  uint32_t fTicks = 0;
  double fLastTick = 0;
  std::unique_ptr<TBufferNotifyThread> fThread;
};

} // namespace kel
