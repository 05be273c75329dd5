/*
 * Moves a sound's bytes from its stream through the input buffer, and through the rate converter
 * for sources the device cannot take, into the output buffer. Open checks the format, cuts the
 * chunk to whole frames and seeks to 0. Render then alternates ReadInput and ConvertInput until
 * enough output is buffered, draining the resampler and padding with silence once the data ends.
 * The position grows by the duration of the output produced.
 */
#include "audio/wav_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/stream_wrapper.h"

namespace kel {

namespace {
// Rounds of reading and converting that add no output before Render gives up: a decoder
// that keeps accepting input without ever producing sound ends instead of spinning.
constexpr int kMaxIdleRounds = 4096;
} // namespace

TWavConverter::TWavConverter(TStream *stream) : fStream(stream) {}

TWavConverter::~TWavConverter() = default;

bool TWavConverter::Open(const TMediaInfo &info) {
  fInfo = info;
  const TWaveFormat &f = fInfo.Format;
  const bool pcm = fInfo.CodecType == kCodecPcm || fInfo.CodecType == kCodecFloat;
  if (pcm ? !IsPlayablePcmFormat(f)
          : (f.Channels == 0 || f.BlockAlign == 0 || f.AvgBytesPerSec == 0 || f.SamplesPerSec == 0))
    return false;
  // Only the default size is replaced, so a chunk size a subclass set before calling this Open is
  // kept.
  if (fChunkSize == kChunkSize && f.BitsPerSample == 24) fChunkSize = kChunkSize24;
  // Example: BlockAlign 6 turns 4096 into 4092; a frame larger than the chunk makes the chunk
  // exactly one frame.
  if (fChunkSize % f.BlockAlign != 0) // whole frames per read
    fChunkSize = std::max<uint32_t>(f.BlockAlign, fChunkSize - fChunkSize % f.BlockAlign);
  fInput.SetFormat(f);
  fOutput.SetFormat(f);
  fResampler.reset();
  if (fInfo.CodecType == kCodecFloat || f.BitsPerSample == 24 || f.BitsPerSample == 32 ||
      f.Channels > 2) {
    if (!InstallResampler(f)) return false;
  }
  fInput.Reserve(fChunkSize);
  fOutput.Reserve(fChunkSize);
  Seek(0);
  return true;
}

bool TWavConverter::InstallResampler(const TWaveFormat &source) {
  auto resampler = std::make_unique<TRateConverter>(source);
  if (!resampler->Valid()) return false;
  fResampler = std::move(resampler);
  fOutput.SetFormat(kOutputFormat);
  return true;
}

void TWavConverter::Seek(double ms) {
  const TWaveFormat &f = fInfo.Format;
  if (std::isnan(ms) || ms < 0) ms = 0;
  int64_t byte = 0;
  if (ms > 0 && f.AvgBytesPerSec > 0) {
    // Example: 1500 ms at 176400 bytes/s is byte 264600; anything at or past the data size,
    // infinity included, is clamped to the data's end before the block rounding.
    const double b = std::nearbyint(ms / 1000.0 * f.AvgBytesPerSec);
    byte = b >= static_cast<double>(fInfo.DataSize) ? int64_t{fInfo.DataSize}
                                                     : static_cast<int64_t>(b);
  }
  // Beyond the data the position is the data's end.
  if (!std::isfinite(ms)) ms = f.AvgBytesPerSec ? fInfo.DataSize * 1000.0 / f.AvgBytesPerSec : 0;
  if (f.BlockAlign) byte -= byte % f.BlockAlign;
  StreamWrapper().Seek(fStream, int64_t{fInfo.DataOffset} + byte, TSeekOrigin::Begin);
  fInput.Clear();
  fOutput.Clear();
  if (fResampler) fResampler->Reset();
  // The position keeps the requested time (NaN and negatives as 0), not the time of the
  // block-rounded byte.
  fPosition = ms;
}

bool TWavConverter::ReadInput() {
  // A full input buffer would read as the end of the data.
  if (fInput.FreeSpace() == 0) fInput.Reserve(fChunkSize);
  return fInput.ReadFrom(fStream, int64_t{fInfo.DataOffset} + fInfo.DataSize);
}

bool TWavConverter::ConvertInput(TLocalBuffer &input) { return ConvertBase(input); }

bool TWavConverter::ConvertBase(TLocalBuffer &input) {
  const uint32_t before = fOutput.Used();
  if (fResampler && !(input.Format() == fResampler->Target())) {
    const uint32_t block = fResampler->Source().BlockAlign;
    // Example: with 6-byte frames and 100 bytes buffered, 96 bytes are converted and 4 stay in the
    // input for the next read.
    const uint32_t whole = input.Used() - input.Used() % block;
    fResampled.clear();
    fResampler->Convert(input.Data(), whole, fResampled);
    if (!AppendResampled()) return false;
    input.Consume(whole);
  } else {
    fOutput.AppendGrowing(input);
  }
  const uint32_t avg = fOutput.Format().AvgBytesPerSec;
  // Example: 4410 new output bytes at 176400 bytes/s add 25 ms.
  if (avg) fPosition += (fOutput.Used() - before) * 1000.0 / avg;
  return true;
}

bool TWavConverter::AppendResampled() {
  const uint64_t bytes = uint64_t{fResampled.size()} * sizeof(int16_t);
  // Checked against the remaining room rather than by adding to Used, so the test itself cannot
  // wrap.
  if (bytes > TLocalBuffer::kMaxCapacity - fOutput.Used()) return false;
  fOutput.Write(fResampled.data(), static_cast<uint32_t>(bytes));
  return true;
}

bool TWavConverter::FinishResampler() {
  if (!fResampler) return false;
  fResampled.clear();
  const uint32_t before = fOutput.Used();
  if (fResampler->Finish(fResampled) == 0 || !AppendResampled()) return false;
  const uint32_t avg = fOutput.Format().AvgBytesPerSec;
  if (avg) fPosition += (fOutput.Used() - before) * 1000.0 / avg;
  return true;
}

void TWavConverter::PadOutput(uint32_t n) {
  if (fOutput.Used() >= n) return;
  fPadded += n - fOutput.Used();
  // 8-bit PCM is unsigned, so its silence is byte 128.
  fOutput.Fill(fOutput.Format().BitsPerSample == 8 ? 128 : 0, n - fOutput.Used());
}

bool TWavConverter::Render(uint32_t n) {
  fPadded = 0;
  bool result = fOutput.Used() >= n;
  int idle = 0;
  while (fOutput.Used() < n) {
    if (ReadInput()) {
      result = true;
      const uint32_t before = fOutput.Used();
      if (!ConvertInput(fInput)) {
        // What the resampler still held may be enough for this call; the next one ends.
        if (FinishResampler() && fOutput.Used() >= n) return true;
        PadOutput(n);
        return false;
      }
      // Any new output resets the count, so only consecutive rounds without output can reach
      // kMaxIdleRounds.
      if (fOutput.Used() > before)
        idle = 0;
      else if (++idle >= kMaxIdleRounds) {
        PadOutput(n);
        return false;
      }
    } else {
      FinishResampler();
      // True when real samples, the resampler's tail included, were there before the padding, so
      // the last real data still comes back with true.
      result = fOutput.Used() > 0;
      PadOutput(n);
      break;
    }
  }
  return result;
}

} // namespace kel
