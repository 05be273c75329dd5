// TWavConverter: the decoder base. It reads a sound's bytes from its stream into an input
// buffer, turns them into PCM in an output buffer and hands out as many bytes as the
// player asks for. Used unchanged for integer and float PCM files; the decoders derive
// from it and override ReadInput, ConvertInput and Seek.
//
// A converter belongs to one playback instance and is used by one thread at a time (the
// instance's positioning caller, then its refill thread); it never touches the device.
// Its stream is borrowed and read only through the stream access (stream_wrapper.h).
//
// The output buffer's format is what Render delivers: the source's own PCM format, or the
// fixed output format when the resampler is installed (float, 24-bit and 32-bit sources,
// and 6-channel files, which the device cannot take as they are). Subclasses that append
// decoded PCM of another layout set the output format to it in their Open. The resampler
// (rate_converter.h) filters where the rate changes; when the source ends, Render takes
// what its filter still holds before it pads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/local_buffer.h"
#include "audio/music_types.h"
#include "audio/rate_converter.h"

namespace kel {

class TStream;

class TWavConverter {
public:
  static constexpr uint32_t kChunkSize = 4096;
  static constexpr uint32_t kChunkSize24 = 12288;

  explicit TWavConverter(TStream *stream);
  virtual ~TWavConverter();
  TWavConverter(const TWavConverter &) = delete;
  TWavConverter &operator=(const TWavConverter &) = delete;

  // Moves to `ms` (whole source blocks, clamped to the data) and empties both buffers.
  virtual void Seek(double ms);
  // Turns the bytes of `input` into output bytes and advances the position. Base: resample
  // or pass through (see ConvertBase). False ends the sound.
  virtual bool ConvertInput(TLocalBuffer &input);
  // Reads the next chunk of the data into the input buffer; false at the end of the data.
  virtual bool ReadInput();
  // Takes the record, sizes the buffers, seeks to 0 and installs the resampler when the
  // source needs one. False for a record this converter cannot play (bad format header):
  // nothing is allocated for it.
  virtual bool Open(const TMediaInfo &info);
  // Makes at least n bytes available in the output buffer. False means the end of the
  // sound: the buffer was padded with silence up to n. The call that delivers the last real
  // samples (padded) still returns true; the next one returns false.
  virtual bool Render(uint32_t n);

  TLocalBuffer &Output() { return fOutput; }
  TLocalBuffer &Input() { return fInput; }
  const TMediaInfo &Info() const { return fInfo; }
  const TWaveFormat &OutputFormat() const { return fOutput.Format(); }
  double Position() const { return fPosition; }
  TStream *Stream() const { return fStream; }
  const TRateConverter *Resampler() const { return fResampler.get(); }
  uint32_t ChunkSize() const { return fChunkSize; }
  // Bytes of silence the last Render added at the end of the output buffer (0 when it did
  // not pad). A padded Render means the real data has run out; valid until the output is
  // consumed or rendered again.
  uint32_t PaddedBytes() const { return fPadded; }

protected:
  // The base conversion: with a resampler whose target differs from `input`'s format, the
  // whole frames of `input` are resampled into the output buffer (a partial frame stays in
  // `input`); otherwise `input` is appended. Advances the position; always true.
  bool ConvertBase(TLocalBuffer &input);
  // Silence up to n bytes (byte 128 for 8-bit output).
  void PadOutput(uint32_t n);
  // The source has ended: the frames the resampler still owes join the output and the
  // position. True when it added any.
  bool FinishResampler();
  // Installs a resampler from `source` to the fixed output format and makes the fixed
  // output format the output buffer's. False when the resampler cannot read `source`.
  bool InstallResampler(const TWaveFormat &source);
  void SetChunkSize(uint32_t bytes) { fChunkSize = bytes; }

  TMediaInfo fInfo;
  double fPosition = 0; // ms
  TStream *fStream;
  TLocalBuffer fInput;
  TLocalBuffer fOutput;
  uint32_t fChunkSize = kChunkSize;
  std::unique_ptr<TRateConverter> fResampler;
  uint32_t fPadded = 0;

private:
  // Appends fResampled to the output; false when it would pass the buffer's limit.
  bool AppendResampled();
  std::vector<int16_t> fResampled;
};

} // namespace kel
