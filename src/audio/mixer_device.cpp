/*
 * Implements the device over the software mixer. TMixerDevice owns the mixer and a list of stepped
 * work. TMixerStreamBuffer fills a looping ring through its handlers, and when its rate differs
 * and the filter is usable it resamples into a second ring that the mixer plays.
 * TMixerTimerChannel turns a silent ring's play cursor into a smoothed show clock. Each buffer and
 * clock gets its own notify thread or, on a synchronous device, attaches itself as work that
 * RunWork steps; positions are absolute 64-bit frame counts, and ring offsets are those counts
 * modulo the capacity.
 */
#include "audio/mixer_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>

#include "audio/timer_channel.h"
#include "core/exceptions.h"
#include "core/log.h"

namespace kel {

namespace {

// Attenuation is 600 × log2(v), rounded and clamped to [-10000, 0]: v = 0.5 → -600 and 0.25 →
// -1200.
int VolumeToAttenuation(float v) {
  if (!(v > 0.0f)) return -10000; // also NaN
  if (v >= 1.0f) return 0;
  return static_cast<int>(std::clamp(std::lrint(600.0 * std::log2(static_cast<double>(v))), -10000L, 0L));
}

// Inverse of VolumeToAttenuation (-600 → 0.5), so GetVolume can report a volume from the stored
// attenuation alone.
float AttenuationToVolume(int a) {
  if (a >= 0) return 1.0f;
  if (a <= -10000) return 0.0f;
  return static_cast<float>(std::exp2(a / 600.0));
}

// What the emulated device does with an attenuation: hundredths of a decibel.
float AttenuationToGain(int a) {
  // Gain is 10^(a / 2000): -600 → about 0.50 and -2000 → 0.1.
  if (a >= 0) return 1.0f;
  if (a <= -10000) return 0.0f;
  return static_cast<float>(std::pow(10.0, a / 2000.0));
}

} // namespace

// ---- TMixerDevice ----

TMixerDevice::TMixerDevice(bool synchronous, TSoundMixer::TNow now)
    : fMixer(std::move(now)), fSynchronous(synchronous) {}

std::unique_ptr<TStreamBuffer> TMixerDevice::CreateBuffer(const TWaveFormat &format) {
  // A format the mixer cannot mix gets no buffer at all.
  if (!TMixRing::CanMix(format)) return nullptr;
  auto buffer = std::make_unique<TMixerStreamBuffer>(*this, format);
  // A buffer the mixer refused a slot is destroyed here, so callers receive only registered
  // buffers.
  if (!buffer->Registered()) {
    KelLog("Sound device: no room for another buffer");
    return nullptr;
  }
  return buffer;
}

std::unique_ptr<TTimerChannel> TMixerDevice::CreateTimerChannel() {
  return std::make_unique<TMixerTimerChannel>(*this);
}

void TMixerDevice::AttachWork(TSteppedWork *work) {
  std::lock_guard lock(fWorkLock);
  fWork.push_back(work);
}

void TMixerDevice::DetachWork(TSteppedWork *work) {
  std::lock_guard lock(fWorkLock);
  // Detaching only nulls the entry, so a RunWork pass in progress keeps its indices; the recursive
  // lock lets work detach itself from inside its own StepTick on the same thread.
  std::replace(fWork.begin(), fWork.end(), work, static_cast<TSteppedWork *>(nullptr));
}

void TMixerDevice::RunWork(double now) {
  std::lock_guard lock(fWorkLock);
  // By index: work may attach more work (a handler starting a sound) while this runs.
  for (size_t i = 0; i < fWork.size(); ++i)
    if (TSteppedWork *w = fWork[i]) w->StepTick(now);
  // Nulled entries are compacted only after the pass.
  fWork.erase(std::remove(fWork.begin(), fWork.end(), nullptr), fWork.end());
}

// ---- TMixerStreamBuffer ----

TMixerStreamBuffer::TMixerStreamBuffer(TMixerDevice &device, const TWaveFormat &format)
    : TStreamBuffer(format), fDevice(device), fRing(format, 2 * format.SamplesPerSec) {
  // Half a second per refill at most, three quarters of the ring at the start.
  fMaxWriteFrames = format.SamplesPerSec / 2;
  // At 22 050 Hz the 2-second ring holds 44 100 frames, so the initial fill is 33 075 frames and
  // each refill writes at most 11 025.
  fInitialFillFrames = fRing.CapacityFrames() * 3 / 4;
  if (format.SamplesPerSec != kOutputRate) {
    auto rate = std::make_unique<TRateConverter>(format);
    // Only a filter the converter reports as usable replaces the mixer's interpolation; otherwise
    // fOut stays null and the mixer plays fRing directly.
    if (rate->Filtered()) {
      fRate = std::move(rate);
      // Everything the buffer can hold, at the output rate, and a little more.
      const uint64_t frames = fRate->OwedFrames(uint64_t{fRing.CapacityFrames()} + fRate->Reach()) + 64;
      fOut = std::make_unique<TMixRing>(kOutputFormat, static_cast<uint32_t>(frames));
    }
  }
  // Registers whichever ring Mixed() picks, so fOut must be decided before this line.
  fRegistered = device.Mixer().Add(&Mixed());
}

TMixerStreamBuffer::~TMixerStreamBuffer() {
  {
    std::lock_guard lock(fStreamLock);
    // With fStopped set under the lock, any later InitialFill or Refill returns at once.
    fStopped = true;
    Mixed().SetPlaying(false);
  }
  if (fThread) fThread->Stop(); // waits for a refill in progress (outside our lock)
  fThread.reset();
  // Detached before unregistering, so synchronous stepping no longer calls into a buffer being
  // torn down.
  if (fDevice.Synchronous()) fDevice.DetachWork(this);
  if (fRegistered) fDevice.Mixer().Remove(&Mixed());
}

float TMixerStreamBuffer::GetVolume() {
  const float stored = fVolume.load();
  // fVolume starts at -1, so before any SetVolume the volume is derived from the attenuation (0 →
  // 1.0).
  return stored >= 0.0f ? stored : AttenuationToVolume(fAttenuation.load());
}

void TMixerStreamBuffer::SetVolume(float volume) {
  const int a = VolumeToAttenuation(volume);
  // The raw volume is stored, including values over 1, while the attenuation and the mixer gain
  // are clamped.
  fVolume.store(std::isnan(volume) ? 0.0f : std::max(volume, 0.0f));
  fAttenuation.store(a);
  Mixed().SetGain(AttenuationToGain(a));
}

void TMixerStreamBuffer::Start() {
  // Starting twice, or starting an unregistered buffer, does nothing.
  if (fStarted || !fRegistered) return;
  fStarted = true;
  fLastRefill = fDevice.Now();
  if (fDevice.Synchronous()) {
    // On a synchronous device the initial fill runs at once on the caller's thread, before any
    // step can refill.
    InitialFill();
    fDevice.AttachWork(this);
    return;
  }
  fThread = std::make_unique<TBufferNotifyThread>([this] { InitialFill(); }, [this] { Refill(); },
                                             std::chrono::milliseconds(kRefillIntervalMs),
                                             "Sound buffer refill");
}

void TMixerStreamBuffer::InitialFill() {
  std::lock_guard lock(fStreamLock);
  if (fStopped) return;
  fWriteFrame = 0;
  // The handler writes frames [0, fInitialFillFrames) before they are published to the mixer.
  HandParts(fInitialFill, 0, fInitialFillFrames);
  fWriteFrame = fInitialFillFrames;
  fRing.Publish(fWriteFrame);
  if (fOut) {
    // A resampled buffer restarts its filter at frame 0 and converts the fill into the output ring
    // before playing begins.
    RestartFilter(0, 0);
    ResampleWritten();
  }
  Mixed().SetPlaying(true);
}

void TMixerStreamBuffer::Flush() {
  // Only flags the request; the rewrite happens in the next Refill, run by the woken thread or by
  // the next StepTick.
  fFlushRequested.store(true);
  fWoken.store(true);
  if (fThread) fThread->Wake();
}

void TMixerStreamBuffer::StepTick(double now) {
  // Refills when Flush has woken the buffer or when the interval has passed since the last refill.
  if (fWoken.exchange(false) || now - fLastRefill >= kRefillIntervalMs) Refill();
}

void TMixerStreamBuffer::HandParts(const TFillHandler &handler, uint64_t from, uint64_t to) {
  const uint32_t capacity = fRing.CapacityFrames();
  while (from < to) {
    // A range crossing the ring's end is split: with capacity 1000, [900, 1100) is handed as [900,
    // 1000) and then [1000, 1100), the second at ring offset 0.
    const uint64_t inRing = from % capacity;
    const uint64_t n = std::min<uint64_t>(to - from, capacity - inRing);
    // QueuedBytes measures the start of the part being handed against the play cursor.
    fPartStart.store(from);
    if (handler) handler(*this, fRing.FramePointer(from), static_cast<uint32_t>(n * fRing.FrameBytes()));
    from += n;
  }
}

void TMixerStreamBuffer::Refill() {
  std::lock_guard lock(fStreamLock);
  fLastRefill = fDevice.Now();
  // Nothing is written before InitialFill has set the ring playing, or after the buffer has
  // stopped.
  if (fStopped || !Mixed().Playing()) return;
  const uint32_t rate = fFormat.SamplesPerSec;
  if (fFlushRequested.exchange(false)) {
    if (fOut) {
      RefadeResampled();
    } else {
      // What the output has committed (one period) plus 25 ms stays; the rest is rewritten.
      const uint64_t period = (uint64_t{fDevice.PeriodFrames()} * rate + kOutputRate - 1) / kOutputRate;
      // start is the first frame the refade rewrites; the frames from there up to fWriteFrame are
      // handed to the refade handler again.
      const uint64_t start = fRing.TruncateAhead(period + rate / 40, fWriteFrame);
      if (start < fWriteFrame)
        HandParts(fRefade, start, fWriteFrame);
      else if (fRefade) // nothing queued that far: the handler still learns of the request
        fRefade(*this, fRing.FramePointer(fWriteFrame), 0);
      fRing.Publish(fWriteFrame);
    }
  }
  const uint64_t played = PlayedFrames();
  if (played > fWriteFrame) { // an underrun: the silence was played
    // Writing resumes at the play position; a resampled buffer restarts its filter there, aligned
    // with what the output ring has played.
    fWriteFrame = played;
    if (fOut) RestartFilter(fWriteFrame, fOut->Played());
  }
  const uint64_t queued = fWriteFrame - played;
  // Free space is the capacity minus the queued frames, never below zero; each refill writes at
  // most fMaxWriteFrames of it.
  const uint64_t free = fRing.CapacityFrames() > queued ? fRing.CapacityFrames() - queued : 0;
  const uint64_t n = std::min<uint64_t>(free, fMaxWriteFrames);
  if (n > 0) {
    HandParts(fStream, fWriteFrame, fWriteFrame + n);
    fWriteFrame += n;
    fRing.Publish(fWriteFrame);
  }
  if (fOut) ResampleWritten();
}

uint64_t TMixerStreamBuffer::PlayedFrames() const {
  // For a resampled buffer, played output frames are scaled back to buffer frames, rounded down:
  // 44 100 output frames at 22 050 Hz is 22 050.
  return fOut ? fOut->Played() * fFormat.SamplesPerSec / kOutputRate : fRing.Played();
}

void TMixerStreamBuffer::RefadeResampled() {
  const uint64_t rate = fFormat.SamplesPerSec;
  // What the output has committed (one period) plus 25 ms stays; the buffer is rewritten
  // from the first frame at or after the time of the first output frame withdrawn.
  const uint64_t keep = fOut->TruncateAhead(fDevice.PeriodFrames() + kOutputRate / 40, fOutFrame);
  // Rounded up to a buffer frame: output frame 1000 at 22 050 Hz is frame 500, and 1001 gives 501.
  const uint64_t start = (keep * rate + kOutputRate - 1) / kOutputRate;
  // Nothing written lies at or past that point, so the handler is still told and the output ring
  // publishes what it had.
  if (start >= fWriteFrame) {
    if (fRefade) fRefade(*this, fRing.FramePointer(fWriteFrame), 0); // it still learns of the request
    fOut->Publish(std::max(fOutFrame, fKeepFrom));
    return;
  }
  HandParts(fRefade, start, fWriteFrame);
  fRing.Publish(fWriteFrame);
  // The fresh filter starts a reach before the time of the first output frame it must
  // make, on a frame whose time falls on an output frame where the rate allows.
  const uint64_t reach = fRate->Reach();
  const uint64_t at = keep * rate / kOutputRate;
  const uint64_t want = at > reach ? at - reach : 0;
  // The oldest frame the ring still holds, one capacity behind the write position.
  const uint64_t oldest = fWriteFrame > fRing.CapacityFrames() ? fWriteFrame - fRing.CapacityFrames() : 0;
  // unit is the smallest step of buffer frames whose time falls on a whole output frame: 22 050 Hz
  // gives 1, while 48 000 Hz gives 160 (160 input frames per 147 output frames).
  const uint64_t unit = rate / std::gcd(rate, uint64_t{kOutputRate});
  uint64_t from = want / unit * unit;
  // Rounding down to a unit is used only for exact-phase filters and only when that frame is still
  // in the ring; otherwise the filter starts at want, or at the oldest frame held.
  if (!fRate->Exact() || from < oldest) from = std::max(want, oldest);
  RestartFilter(from, keep);
  ResampleWritten();
}

void TMixerStreamBuffer::RestartFilter(uint64_t from, uint64_t keepFrom) {
  fRate->Reset();
  fFedFrame = from;
  // first is the output frame where the fresh filter's output begins.
  const uint64_t first = fRate->OwedFrames(from);
  // Output frames the restart skips over are silence, never what the ring held before.
  for (uint64_t k = std::max(fOut->Written(), keepFrom); k < first; ++k)
    std::memset(fOut->FramePointer(k), 0, kOutputFrameBytes);
  // The zero-filled gap ends here, and the filter's next output frame is written from this point.
  fOutFrame = first;
  fKeepFrom = keepFrom;
}

void TMixerStreamBuffer::ResampleWritten() {
  const uint32_t capacity = fRing.CapacityFrames();
  const uint32_t outCapacity = fOut->CapacityFrames();
  while (fFedFrame < fWriteFrame) {
    // Each pass feeds input only up to the ring's end, so the filter sees contiguous memory.
    const uint64_t n = std::min<uint64_t>(fWriteFrame - fFedFrame, capacity - fFedFrame % capacity);
    fResampled.clear();
    fRate->Convert(fRing.FramePointer(fFedFrame), n * fRing.FrameBytes(), fResampled);
    fFedFrame += n;
    // Two int16 samples make one output frame.
    const uint64_t frames = fResampled.size() / 2;
    uint64_t i = 0;
    // Output below fKeepFrom is discarded, so the frames the ring kept before the restart are not
    // overwritten.
    if (fOutFrame < fKeepFrom) { // a restart's lead-in: the ring keeps what it has there
      i = std::min(frames, fKeepFrom - fOutFrame);
      fOutFrame += i;
    }
    while (i < frames) {
      // Copies wrap at the output ring's end, as HandParts does for the input ring.
      const uint64_t part = std::min(frames - i, uint64_t{outCapacity - fOutFrame % outCapacity});
      std::memcpy(fOut->FramePointer(fOutFrame), fResampled.data() + 2 * i, part * kOutputFrameBytes);
      i += part;
      fOutFrame += part;
    }
  }
  // Publishing at least fKeepFrom keeps the frames held before a restart playable while the
  // lead-in is still being discarded.
  fOut->Publish(std::max(fOutFrame, fKeepFrom));
}

uint32_t TMixerStreamBuffer::QueuedBytes() {
  double cursor = fDevice.Mixer().Cursor(Mixed());
  if (fOut) cursor = cursor * fFormat.SamplesPerSec / kOutputRate; // in the buffer's frames
  const double start = static_cast<double>(fPartStart.load());
  // Returns zero when the handed part starts at or before the cursor; otherwise the whole frames
  // between them, in bytes.
  if (start <= cursor) return 0;
  return static_cast<uint32_t>(std::floor(start - cursor)) * fRing.FrameBytes();
}

double TMixerStreamBuffer::PlayTime() {
  // Uses the mixed ring's rate, which is the output rate when resampled, so the cursor and the
  // rate match.
  return fDevice.Mixer().Cursor(Mixed()) * 1000.0 / Mixed().Format().SamplesPerSec;
}

// ---- TMixerTimerChannel ----

TMixerTimerChannel::TMixerTimerChannel(TMixerDevice &device)
    : fDevice(device), fRing(kOutputFormat, 2 * kOutputRate, true) {
  KelLog("-> FDirectSound.CreateSoundBuffer [TimerChannel, 129]");
  const bool added = device.Mixer().Add(&fRing);
  KelLog("<- FDirectSound.CreateSoundBuffer [TimerChannel, 131]");
  if (!added) {
    KelLog("!!! SoundBuffer = nil [TimerChannel, 133]");
    // Construction fails with an exception rather than leaving a clock with no ring.
    KEL_FAIL("SoundBuffer = nil");
  }
}

TMixerTimerChannel::~TMixerTimerChannel() {
  KelLog("-> FDirectSoundBuffer.Stop [TimerChannel, 153]");
  // The tick thread stops before the ring is unregistered, so no Tick reads the cursor of a
  // removed ring.
  if (fThread) fThread->Stop();
  fThread.reset();
  if (fDevice.Synchronous()) fDevice.DetachWork(this);
  fRing.SetPlaying(false);
  KelLog("<- FDirectSoundBuffer.Stop [TimerChannel, 155]");
  KelLog("-> FDirectSoundBuffer := nil [TimerChannel, 161]");
  fDevice.Mixer().Remove(&fRing);
  KelLog("<- FDirectSoundBuffer := nil [TimerChannel, 163]");
}

double TMixerTimerChannel::ReadCursorMs() {
  return fDevice.Mixer().Cursor(fRing) * 1000.0 / kOutputRate;
}

double TMixerTimerChannel::AudioTimeLocked(double now) const {
  // Before the first cursor read, or while stopped, audio time is the base; afterwards it is the
  // accumulated reference plus the device time since the last read plus that read's cursor.
  if (!fPlaying || fLastCursorMs < 0) return fBase;
  return fAccumulated + (now - fLastRead) + fLastCursorMs;
}

void TMixerTimerChannel::Play() {
  {
    std::lock_guard lock(fLock);
    // Playing twice does nothing; the lock is released around the ring call.
    if (fPlaying) return;
  }
  KelLog("-> FDirectSoundBuffer.Play [TimerChannel, 177]");
  fRing.SetPlaying(true);
  KelLog("<- FDirectSoundBuffer.Play [TimerChannel, 186]");
  {
    std::lock_guard lock(fLock);
    fTicks = 0;
    fPlaying = true;
  }
  // fLastCursorMs is still -1 here, from construction or Stop, so SetTime sets fAccumulated to the
  // plain base.
  SetTime(fBase);
  {
    std::lock_guard lock(fLock);
    // GetTime returns the base until Tick sees the cursor move.
    fWaitingForCursor = true;
    fLastTick = fDevice.Now();
  }
  if (fDevice.Synchronous())
    fDevice.AttachWork(this);
  else
    fThread = std::make_unique<TBufferNotifyThread>(nullptr, [this] { Tick(); },
                                               std::chrono::milliseconds(kTickMs), "Sound clock");
}

void TMixerTimerChannel::Stop() {
  {
    std::lock_guard lock(fLock);
    if (!fPlaying) return;
    // The clock goes on from where it was shown (the first-cursor difference excluded).
    fBase = fLastCursorMs < 0 ? fBase : AudioTimeLocked(fDevice.Now()) - fDifference;
    fPlaying = false;
  }
  if (fThread) fThread->Stop();
  fThread.reset();
  if (fDevice.Synchronous()) fDevice.DetachWork(this);
  KelLog("-> FDirectSoundBuffer.Stop [TimerChannel, 326]");
  fRing.SetPlaying(false);
  KelLog("<- FDirectSoundBuffer.Stop [TimerChannel, 328]");
  KelLog("-> FDirectSoundBuffer.SetCurrentPosition [TimerChannel, 330]");
  // Rewinds the ring so the next Play counts from its start.
  fRing.Rewind();
  KelLog("<- FDirectSoundBuffer.SetCurrentPosition [TimerChannel, 332]");
  std::lock_guard lock(fLock);
  // Marks the cursor unread, so the next Play waits for a fresh one.
  fLastCursorMs = -1;
}

bool TMixerTimerChannel::IsPlaying() {
  std::lock_guard lock(fLock);
  return fPlaying;
}

void TMixerTimerChannel::SetTime(double ms) {
  const double now = fDevice.Now();
  std::lock_guard lock(fLock);
  // While the card's position is followed, the reference moves with the new time, or the
  // smoothing would pull the clock back to the old one.
  fAccumulated = fPlaying && fLastCursorMs >= 0
                     ? ms - (now - fLastRead) - fLastCursorMs + fDifference
                     : ms;
  fBase = ms;
  // From now on GetTime returns now - fOffset, which is ms at this instant.
  fOffset = now - ms;
  // Resetting fLastReturned lets SetTime move the clock backwards; the clock is monotonic only
  // between SetTime calls.
  fLastReturned = ms;
}

double TMixerTimerChannel::GetTime() {
  const double now = fDevice.Now();
  std::lock_guard lock(fLock);
  if (!fPlaying) return fBase; // a stopped clock stands
  if (fWaitingForCursor) return fBase; // 0 at the first start
  // The max keeps the returned time from going back when Tick raises fOffset.
  fLastReturned = std::max(fLastReturned, now - fOffset);
  return fLastReturned;
}

void TMixerTimerChannel::StepTick(double now) {
  // Synchronous stepping keeps the same 10 ms pace as the tick thread.
  if (now - fLastTick >= kTickMs) {
    fLastTick = now;
    Tick();
  }
}

void TMixerTimerChannel::Tick() {
  // The cursor is read before the clock lock is taken.
  const double cursor = ReadCursorMs();
  const double now = fDevice.Now();
  std::lock_guard lock(fLock);
  if (!fPlaying) return;
  if (fWaitingForCursor) {
    // Waits until the ring has played something.
    if (cursor <= 0) return;
    fWaitingForCursor = false;
    fLastCursorMs = cursor;
    fLastRead = now;
    fAccumulated = fBase;
    fOffset = now - fBase;
    // fDifference is how far the audio time exceeds the base at the first read; it is subtracted
    // from then on, so the clock does not jump.
    fDifference = AudioTimeLocked(now) - fBase;
  }
  const double audio = AudioTimeLocked(now) - fDifference;
  const double shown = now - fOffset;
  // Moves the shown clock 1 ms towards audio time per tick: with audio 5 ms ahead the offset drops
  // by 1 and the shown time rises by 1 ms; within 1 ms nothing changes.
  if (audio - shown >= 1)
    fOffset -= 1;
  else if (shown - audio >= 1)
    fOffset += 1;
  // The cursor reference is refreshed every tenth tick; between reads the audio time advances with
  // the device time.
  if (++fTicks % kTicksPerRead == 0) {
    fLastCursorMs = cursor;
    fLastRead = now;
  }
}

} // namespace kel
