/*
 * Converts readable PCM to 16-bit stereo at kOutputRate. It prefers a filter from TMediaLibrary
 * and falls back to TPcmResampler when no filter is made or a filter fails to reset. On the filter
 * path, fFramesIn and fFramesOut keep the output total equal to the frames the input owes, and
 * silence fills in when the library fails. Convert is called per block and Finish once at the end,
 * which feeds silence to flush what the filter holds; Reset restarts the counts after a seek.
 */
#include "audio/rate_converter.h"

#include <algorithm>
#include <cmath>

#include "media/media_library.h"

namespace kel {

namespace {

// Source frames read into float per call of the filter.
constexpr size_t kPieceFrames = 4096;
// Rounds of silence Finish feeds at most (each covers the filter's reach).
constexpr int kMaxFinishRounds = 8;

int16_t ToSample(float v) {
  const float x = v * 32768.0f;
  // One test catches both NaN and values at or below -32768: NaN gives silence and the rest clamp.
  if (!(x > -32768.0f)) return x < 0 ? -32768 : 0; // NaN is silence
  if (x >= 32767.0f) return 32767;
  return static_cast<int16_t>(std::lrint(x));
}

} // namespace

TRateConverter::TRateConverter(const TWaveFormat &source) : fSource(source) {
  if (!TPcmResampler::CanRead(source)) return;
  fChannels = source.Channels == 1 ? 1 : 2;
  // A source already at kOutputRate gets no filter and uses TPcmResampler with a step of 1.
  if (source.SamplesPerSec != kOutputRate)
    fFilter = TMediaLibrary::Instance().CreateResampler(static_cast<int>(source.SamplesPerSec),
                                                        static_cast<int>(kOutputRate), fChannels);
  if (!fFilter) UseQuadratic();
}

TRateConverter::~TRateConverter() = default;

void TRateConverter::UseQuadratic() {
  fFilter.reset();
  fQuadratic = std::make_unique<TPcmResampler>(fSource, kOutputFormat);
  // A resampler that rejects either format is dropped, leaving neither path.
  if (!fQuadratic->Valid()) fQuadratic.reset();
}

uint32_t TRateConverter::Reach() const { return fFilter ? static_cast<uint32_t>(fFilter->Reach()) : 0; }

bool TRateConverter::Exact() const { return fFilter && fFilter->Exact(); }

uint64_t TRateConverter::OwedFrames(uint64_t frames) const {
  const uint64_t rate = fSource.SamplesPerSec;
  if (rate == 0) return 0;
  // Rounds up: for a source at two thirds of the output rate, 5 frames owe 8.
  return (frames * kOutputRate + rate - 1) / rate;
}

void TRateConverter::Reset() {
  fFramesIn = 0;
  fFramesOut = 0;
  fFinished = false;
  // If the filter fails to reset, the converter switches to the quadratic path for good.
  if (fFilter && !fFilter->Reset()) UseQuadratic();
  if (fQuadratic) fQuadratic->Reset();
}

void TRateConverter::Emit(uint64_t limit, std::vector<int16_t> &out) {
  const size_t frames = fFloatOut.size() / static_cast<size_t>(fChannels);
  // Frames beyond limit in total are never emitted; any surplus in fFloatOut is lost, since it is
  // cleared before the next piece.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(frames, limit > fFramesOut ? limit - fFramesOut : 0));
  const size_t at = out.size();
  out.resize(at + 2 * n);
  int16_t *o = out.data() + at;
  const float *f = fFloatOut.data();
  if (fChannels == 1) {
    // Mono is copied to both sides of each output frame.
    for (size_t i = 0; i < n; ++i) o[2 * i] = o[2 * i + 1] = ToSample(f[i]);
  } else {
    for (size_t i = 0; i < 2 * n; ++i) o[i] = ToSample(f[i]);
  }
  fFramesOut += n;
}

size_t TRateConverter::Convert(const uint8_t *input, size_t bytes, std::vector<int16_t> &out) {
  const size_t block = fSource.BlockAlign;
  if (!Valid() || fFinished || block == 0 || !input) return 0;
  const size_t frames = bytes / block;
  if (fQuadratic) {
    // The quadratic path sizes the output with OutputSize, then trims it to what Convert wrote;
    // Finish has nothing more to add on this path.
    const uint64_t size = fQuadratic->OutputSize(frames * block);
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(size / 2));
    const uint64_t written = fQuadratic->Convert(input, frames * block, reinterpret_cast<uint8_t *>(out.data() + at));
    out.resize(at + static_cast<size_t>(written / 2));
    fFramesIn += frames;
    fFramesOut += written / kOutputFrameBytes;
    return static_cast<size_t>(written / kOutputFrameBytes);
  }
  const uint64_t before = fFramesOut;
  constexpr float kScale = 1.0f / 32768.0f;
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(kPieceFrames, frames - done);
    // Pieces of at most kPieceFrames keep the float buffers bounded.
    fFloatIn.resize(n * static_cast<size_t>(fChannels));
    for (size_t i = 0; i < n; ++i) {
      int32_t l, r;
      TPcmResampler::ReadFrame(fSource, input + (done + i) * block, l, r);
      if (fChannels == 1) {
        // Scaled by 1/32768; a six-channel mix can exceed 1.0 and is clamped later in ToSample.
        fFloatIn[i] = static_cast<float>(l) * kScale;
      } else {
        fFloatIn[2 * i] = static_cast<float>(l) * kScale;
        fFloatIn[2 * i + 1] = static_cast<float>(r) * kScale;
      }
    }
    done += n;
    fFramesIn += n;
    fFloatOut.clear();
    if (!fFilter->Convert(fFloatIn.data(), static_cast<int>(n), fFloatOut)) {
      // The library failed: silence keeps the counts, what is owed comes at Finish.
      fFloatOut.assign(static_cast<size_t>(OwedFrames(fFramesIn) - fFramesOut) * fChannels, 0.0f);
    }
    // Emitting against OwedFrames(fFramesIn) keeps the output from running ahead of the input read
    // so far.
    Emit(OwedFrames(fFramesIn), out);
  }
  return static_cast<size_t>(fFramesOut - before);
}

size_t TRateConverter::Finish(std::vector<int16_t> &out) {
  if (!fFilter || fFinished) {
    fFinished = true;
    return 0;
  }
  fFinished = true;
  const uint64_t before = fFramesOut;
  const uint64_t owed = OwedFrames(fFramesIn);
  // Silence after the sound brings out what the filter still holds.
  const size_t round = static_cast<size_t>(fFilter->Reach()) + 16;
  fFloatIn.assign(round * static_cast<size_t>(fChannels), 0.0f);
  for (int i = 0; i < kMaxFinishRounds && fFramesOut < owed; ++i) {
    fFloatOut.clear();
    if (!fFilter->Convert(fFloatIn.data(), static_cast<int>(round), fFloatOut)) break;
    Emit(owed, out);
  }
  if (fFramesOut < owed) { // only when the library failed
    const size_t at = out.size();
    // Zero frames pad the output so the total still equals the frames owed.
    out.resize(at + 2 * static_cast<size_t>(owed - fFramesOut), 0);
    fFramesOut = owed;
  }
  return static_cast<size_t>(fFramesOut - before);
}

} // namespace kel
