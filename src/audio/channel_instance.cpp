/*
 * Runs one playback of one sound, from the decoder to the device buffer. Open builds the stream,
 * the converter and the buffer, then installs three fill handlers. Seek decodes a preload block
 * that InitialFillHandler copies into the first fill, and StreamHandler renders on demand after
 * that. Each handler runs GainStageLocked under fLock. When the real data ends or a fade-out
 * reaches zero, it calls ScheduleRelease, which arms a delay and hands the instance to the
 * device's releaser.
 */
#include "audio/channel_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/playback_services.h"
#include "audio/wav_converter.h"
#include "audio/sound_device.h"
#include "core/exceptions.h"
#include "core/log.h"

namespace kel {

TChannelInstance::TChannelInstance(TInstanceOwner &owner, const TMediaInfo &info, TSoundDevice &device,
                                   TStreamHandlers handlers, const TPlaybackServices &services)
    : fOwner(owner), fServices(services), fDevice(device), fHandlers(std::move(handlers)), fInfo(info) {}

TChannelInstance::~TChannelInstance() {
  // The buffer first: its refill thread uses the converter.
  fBuffer.reset();
  // The converter was created over fStream's pointer, so it is freed before the stream is
  // returned.
  fConverter.reset();
  StreamWrapper().Close(fHandlers, this, std::move(fStream));
}

bool TChannelInstance::Open(UStringView name, std::unique_ptr<TStream> probed) {
  fFileName = UString(name);
  TStreamWrapper &access = StreamWrapper();
  // A streamless name needs no file: any probed stream is closed and the converter is built from
  // the name alone.
  if (fServices.IsStreamless(name)) {
    access.Close(fHandlers, this, std::move(probed));
    fConverter = fServices.CreateNamedConverter(fHandlers, name);
  } else {
    // The probe's stream, rewound, serves as if the file had just been opened.
    if (probed && access.Seek(probed.get(), 0, TSeekOrigin::Begin) != 0)
      access.Close(fHandlers, this, std::move(probed));
    // A RIFF-wrapped MPEG stream with a data offset is shifted so the decoder starts at the MPEG
    // data; fInfo then records offset 0 to match.
    if (fInfo.RiffWrapped && fInfo.CodecType == kCodecMpeg && fInfo.DataOffset != 0) {
      fStream = probed ? access.Shift(fHandlers, this, std::move(probed), fInfo.DataOffset)
                       : access.OpenShifted(fHandlers, this, name, fInfo.DataOffset);
      fInfo.DataOffset = 0;
    } else {
      fStream = probed ? std::move(probed) : access.Open(fHandlers, this, name);
    }
    if (!fStream) return false;
    fConverter = fServices.CreateConverter(fStream.get(), name, fInfo);
  }
  if (!fConverter) return false;
  try {
    if (!fConverter->Open(fInfo)) return false;
  } catch (const std::exception &e) {
    KelLog("Sound: the decoder failed to open ", fFileName, ": ", e.what());
    return false;
  }
  // The buffer takes what the converter delivers, so every source plays at its own rate.
  fBufferFormat = fConverter->OutputFormat();
  fFrameBytes = fBufferFormat.BlockAlign;
  fBuffer = fDevice.CreateBuffer(fBufferFormat);
  fBufferHandle = fBuffer.get();
  if (!fBuffer) {
    KelLog("Sound: no device buffer for ", fFileName);
    return false;
  }
  fBuffer->SetInitialFillHandler(
      [this](TStreamBuffer &, uint8_t *data, uint32_t bytes) { InitialFillHandler(data, bytes); });
  fBuffer->SetRefadeHandler(
      [this](TStreamBuffer &, uint8_t *data, uint32_t bytes) { RefadeHandler(data, bytes); });
  fBuffer->SetStreamHandler(
      [this](TStreamBuffer &, uint8_t *data, uint32_t bytes) { StreamHandler(data, bytes); });
  return true;
}

// Gives the fade length in frames at the buffer's rate, at least 1 so that 1/frames stays finite.
// Zero, negative and NaN give 1, and the cap bounds the count. For example, 50 ms at 44100 Hz
// gives 2205.
uint32_t TChannelInstance::FramesForMs(double ms) const {
  if (!(ms > 0)) return 1;
  const double frames = std::min(ms, 3600000.0) * fBufferFormat.SamplesPerSec / 1000.0;
  return std::max<uint32_t>(1, static_cast<uint32_t>(frames));
}

// Always writes all `bytes`, but the return counts only real sound, since the converter's trailing
// padding is silence. After the end, or without a converter, it writes silence (128 for 8-bit, 0
// for 16-bit) and returns 0.
uint32_t TChannelInstance::RenderInto(uint8_t *data, uint32_t bytes) {
  const uint8_t silence = fBufferFormat.BitsPerSample == 8 ? 128 : 0;
  if (fEndOfSound.load() || !fConverter) {
    std::memset(data, silence, bytes);
    return 0;
  }
  uint32_t real = 0;
  try {
    const bool more = fConverter->Render(bytes);
    TLocalBuffer &out = fConverter->Output();
    // With bytes 4096 and 1000 padded, real is 3096 and the end flag is set; all 4096 bytes are
    // still copied.
    const uint32_t padded = std::min(fConverter->PaddedBytes(), bytes);
    std::memcpy(data, out.Data(), bytes);
    out.Consume(bytes);
    real = bytes - padded;
    if (!more || padded > 0) fEndOfSound.store(true);
  } catch (const std::exception &e) {
    if (!fDecoderFailed) KelLog("Sound: decoding ", fFileName, " failed, the sound ends: ", e.what());
    fDecoderFailed = true;
    // What was decoded before the failure still plays.
    TLocalBuffer &out = fConverter->Output();
    real = std::min(out.Used(), bytes);
    if (real) std::memcpy(data, out.Data(), real);
    std::memset(data + real, silence, bytes - real);
    out.Clear();
    fEndOfSound.store(true);
  }
  return real;
}

// State 0 only. fStartOffset is the value GetPosition adds the buffer's play time to. A failed
// seek ends the sound, so the preload is silence and fPreloadReal is 0.
void TChannelInstance::Seek(double ms) {
  if (fState.load() != 0) KEL_FAIL("Assertion failure");
  if (!(ms > 0)) ms = 0; // also NaN
  fStartOffset = ms;
  fEndOfSound.store(false);
  if (!fBuffer || !fConverter) return;
  try {
    fConverter->Seek(ms);
  } catch (const std::exception &e) {
    KelLog("Sound: seeking ", fFileName, " failed, the sound ends: ", e.what());
    fEndOfSound.store(true);
  }
  // The preload matches the buffer's initial fill size, and fPreloadReal records how much of it is
  // real sound, for the release delay.
  fPreload.assign(fBuffer->InitialFillSize(), 0);
  fPreloadReal = RenderInto(fPreload.data(), static_cast<uint32_t>(fPreload.size()));
  fHasPreload = true;
  if (fPreloadReal == 0 && fEndOfSound.load())
    KelLog("Sound: ", fFileName, " positioned at ", ms, " ms has nothing left to play");
}

void TChannelInstance::Start(double fadeMs) {
  if (fState.load() != 0 || !fBuffer) return;
  if (!fHasPreload) Seek(0);
  {
    // The gain climbs from 0 by fGainStep per frame. For example, 10 ms at 48000 Hz is 480 frames,
    // a step of about 0.00208.
    std::lock_guard lock(fLock);
    fState.store(1);
    fGainStep = 1.0f / static_cast<float>(FramesForMs(fadeMs));
    fGain = 0.0f;
    fFadingIn = true;
    fFadingOut = false;
  }
  fBuffer->Start();
}

// From state 1 only. The gain descends from its current value, so a stop during a fade-in starts
// from the partial gain; RefadeHandler sets fFadingOut. fRearm lets the next ScheduleRelease
// replace an earlier delay.
void TChannelInstance::Stop(double fadeMs) {
  if (fState.load() != 1) return;
  {
    std::lock_guard lock(fLock);
    fFadingIn = false;
    fGainStep = 1.0f / static_cast<float>(FramesForMs(fadeMs));
    fState.store(2);
    fRearm = true;
  }
  fBuffer->Flush();
}

void TChannelInstance::SetVolume(float volume) {
  if (fBuffer) fBuffer->SetVolume(volume);
}

double TChannelInstance::GetPosition() {
  const double played = fBuffer ? fBuffer->PlayTime() : 0.0;
  return fStartOffset + played;
}

bool TChannelInstance::ReleaseDueNow() const { return ReleaseDue(fDevice.Now()); }

// The initial delay of -1 means not scheduled. Otherwise the instance is due once strictly more
// than the delay has passed since fScheduledAt.
bool TChannelInstance::ReleaseDue(double now) const {
  const double delay = fReleaseDelay.load();
  return delay >= 0 && now - fScheduledAt.load() > delay;
}

// Stops at the first frame with no active fade and leaves the rest untouched. After a fade-out
// reaches 0 the fade stays active, so every later frame is silenced.
uint32_t TChannelInstance::GainStageLocked(uint8_t *data, uint32_t bytes) {
  const uint32_t frames = bytes / fFrameBytes;
  const unsigned samples = fBufferFormat.Channels;
  const bool eight = fBufferFormat.BitsPerSample == 8;
  uint32_t fadeEnd = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    if (!fFadingIn && !fFadingOut) break; // the rest stays as it is
    uint8_t *p = data + size_t{f} * fFrameBytes;
    const float gain = fGain;
    for (unsigned c = 0; c < samples; ++c) {
      if (eight) {
        const int b = p[c];
        // 8-bit samples are unsigned around 128. For example, gain 0.5 turns 200 into 164 and 50
        // into 89.
        const int v = b < 129 ? 128 - static_cast<int>(std::lrint(gain * (128 - b)))
                              : 128 + static_cast<int>(std::lrint(gain * (b - 128)));
        p[c] = static_cast<uint8_t>(v & 0xFF);
      } else {
        uint8_t *q = p + 2 * c;
        const int16_t s = static_cast<int16_t>(q[0] | (q[1] << 8));
        const int16_t v = static_cast<int16_t>(std::lrint(gain * s));
        q[0] = static_cast<uint8_t>(v & 0xFF);
        q[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
      }
    }
    if (fFadingIn) {
      fGain += fGainStep;
      if (fGain >= 1.0f) {
        fGain = 1.0f;
        fFadingIn = false;
      }
    } else if (!fFadeOutDone) {
      fGain -= fGainStep;
      if (fGain <= 0.0f) {
        fGain = 0.0f;
        fFadeOutDone = true; // silence from here on; the fade stays active
        // Counts the bytes through the frame that hit 0. With 4-byte frames, reaching 0 at frame
        // 99 gives 400.
        fadeEnd = (f + 1) * fFrameBytes;
      }
    }
  }
  return fadeEnd;
}

// The delay is the play time of the queued plus the processed bytes, plus kReleaseExtraMs. For
// example, 17640 queued and 4410 processed at 176400 bytes per second give 125 ms, then 145.
void TChannelInstance::ScheduleRelease(uint32_t processedBytes) {
  const uint32_t avg = fBufferFormat.AvgBytesPerSec;
  // The refill thread's view of the buffer: the owner's pointer is cleared while the buffer
  // stops its refill, which may be running this handler.
  const double queued = fBufferHandle ? fBufferHandle->QueuedBytes() : 0;
  double delay = avg ? std::nearbyint((queued + processedBytes) * 1000.0 / avg) : 0;
  // Our play positions are exact counts, so a delay of 0 means nothing is left to hear.
  delay = std::max(delay, 0.0) + kReleaseExtraMs;
  // Only the first call hands the instance over and arms the delay. Later calls re-arm only after
  // Stop, since the releaser ignores a second hand-over and reads these fields when it polls.
  const bool first = !fHanded.load();
  if (first || fRearm) {
    fReleaseDelay.store(delay);
    fScheduledAt.store(fDevice.Now());
  }
  fRearm = false;
  if (first) fDevice.Releaser().AddChannel(this);
}

// An end already reached during Seek schedules the release with the preload's real bytes. Swapping
// with an empty vector frees the preload's memory.
void TChannelInstance::InitialFillHandler(uint8_t *data, uint32_t bytes) {
  const uint32_t n = std::min<uint32_t>(bytes, static_cast<uint32_t>(fPreload.size()));
  if (n) std::memcpy(data, fPreload.data(), n);
  if (n < bytes) std::memset(data + n, fBufferFormat.BitsPerSample == 8 ? 128 : 0, bytes - n);
  const uint32_t real = std::min(fPreloadReal, n);
  std::vector<uint8_t>().swap(fPreload);
  std::lock_guard lock(fLock);
  const uint32_t fadeEnd = GainStageLocked(data, bytes);
  if (fEndOfSound.load()) ScheduleRelease(real);
  if (fadeEnd) ScheduleRelease(fadeEnd);
}

void TChannelInstance::RefadeHandler(uint8_t *data, uint32_t bytes) {
  std::lock_guard lock(fLock);
  fFadingOut = true;
  const uint32_t fadeEnd = GainStageLocked(data, bytes);
  if (fadeEnd) ScheduleRelease(fadeEnd);
}

// ended is read before rendering, so the release is scheduled only on the block where the end flag
// turns true.
void TChannelInstance::StreamHandler(uint8_t *data, uint32_t bytes) {
  const bool ended = fEndOfSound.load();
  const uint32_t real = RenderInto(data, bytes);
  std::lock_guard lock(fLock);
  const uint32_t fadeEnd = GainStageLocked(data, bytes);
  if (!ended && fEndOfSound.load()) ScheduleRelease(real);
  if (fadeEnd) ScheduleRelease(fadeEnd);
}

} // namespace kel
