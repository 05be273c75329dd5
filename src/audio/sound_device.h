// The sound device as playback sees it: a device that makes streaming buffers and a clock.
//
// A streaming buffer is a looping ring that the device plays while a refill keeps writing
// ahead of its play position through three fill handlers: the initial fill (at Start), the
// stream handler (every refill) and the refade handler (rewrites already queued data after
// a Flush, so a fade is heard at once instead of after the queued audio). Handlers run on
// the buffer's refill thread (or, on a synchronous device, on the thread that steps it).
//
// Implementations: TSdlSoundDevice (the real card through SDL2, falling back to a silent
// output paced by the timer) and TOfflineSoundDevice (stepped by its caller: tests and
// offline rendering). Both share the software mixer of mixer_device.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "audio/music_types.h"

namespace kel {

class TStreamBuffer;
class TTimerChannel;
class TChannelReleaser;

// (buffer, destination, bytes): fill `bytes` bytes (whole frames) at `destination`.
using TFillHandler = std::function<void(TStreamBuffer &buffer, uint8_t *data, uint32_t bytes)>;

class TStreamBuffer {
public:
  virtual ~TStreamBuffer() = default;

  // Any thread. The stored volume, or the one the attenuation gives when none was stored.
  virtual float GetVolume() = 0;
  // Any thread. Attenuation round(600 * log2 v) hundredths of a dB in -10 000..0; v <= 0
  // (or NaN) is silent, v above 1 is not amplified.
  virtual void SetVolume(float volume) = 0;
  // Owner's thread, once: initial fill, then playing. Later calls do nothing.
  virtual void Start() = 0;
  // Any thread: asks the next refill to rewrite the queued data through the refade handler.
  virtual void Flush() = 0;
  // Bytes of the initial fill (three quarters of the ring, whole frames).
  virtual uint32_t InitialFillSize() = 0;
  // Any thread; meaningful inside a handler: bytes between the play position and the start
  // of the part being filled.
  virtual uint32_t QueuedBytes() = 0;
  // Any thread: milliseconds of this buffer played so far (0 before it plays).
  virtual double PlayTime() = 0;

  // Owner's thread, before Start.
  void SetInitialFillHandler(TFillHandler h) { fInitialFill = std::move(h); }
  void SetRefadeHandler(TFillHandler h) { fRefade = std::move(h); }
  void SetStreamHandler(TFillHandler h) { fStream = std::move(h); }

  const TWaveFormat &Format() const { return fFormat; }

protected:
  explicit TStreamBuffer(const TWaveFormat &format) : fFormat(format) {}

  TWaveFormat fFormat;
  TFillHandler fInitialFill;
  TFillHandler fRefade;
  TFillHandler fStream;
};

// The show clock (milliseconds).
class TTimerChannel {
public:
  virtual ~TTimerChannel() = default;
  // Any thread. Never goes backwards between SetTime calls; stands while stopped, and at the
  // time it was started from (0 at first) until the device reports a first position.
  virtual double GetTime() = 0;
  // Any thread.
  virtual void SetTime(double ms) = 0;
  virtual bool IsPlaying() = 0;
  // Owner's thread.
  virtual void Play() = 0;
  virtual void Stop() = 0;
};

class TSoundDevice {
public:
  virtual ~TSoundDevice() = default;

  // Any thread: the device can play (a silent stand-in output counts as usable once the
  // device has been opened; a device that never opened does not).
  virtual bool IsAvailable() = 0;
  // Any thread. Nullptr for a format the mixer cannot play (8- or 16-bit PCM, 1 or 2
  // channels, 1 000-192 000 Hz) or when it has no room for another buffer.
  virtual std::unique_ptr<TStreamBuffer> CreateBuffer(const TWaveFormat &format) = 0;
  // Any thread. Throws EAssertion ("SoundBuffer = nil") when no clock can be made.
  virtual std::unique_ptr<TTimerChannel> CreateTimerChannel() = 0;

  // The device's millisecond timer: what release delays and the clock's smoothing count in.
  virtual double Now() = 0;
  // The releaser that frees this device's finished playback instances.
  virtual TChannelReleaser &Releaser() = 0;
};

} // namespace kel
