/*
 * Resamples PCM frame by frame. ReadFrame turns each source frame into two 16-bit-scale working
 * values. Convert pushes those values into a three-frame history, and whenever the position
 * counter fDue drops below zero, WriteFrame interpolates an output frame from that history.
 * OutputSize runs the same counting on a copy of fDue, so callers can size the output before
 * converting.
 */
#include "audio/pcm_resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kel {

namespace {

// Reads a little-endian signed 16-bit value.
int16_t Le16(const uint8_t *p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

int32_t FloatSample(const uint8_t *p) {
  float f;
  std::memcpy(&f, p, 4);
  if (std::isnan(f)) return 0;
  // A full-scale float 1.0 maps to 32767; values out of range clamp.
  const double v = std::nearbyint(static_cast<double>(f) * 32767.0);
  return static_cast<int32_t>(std::clamp(v, -32768.0, 32767.0));
}

} // namespace

TPcmResampler::TPcmResampler(const TWaveFormat &source, const TWaveFormat &target)
    : fSource(source), fTarget(target) {
  fValid = CanRead(source) && CanWrite(target);
  // For example, 44100 Hz to 22050 Hz gives a step of 2.0, which is one output frame per two input
  // frames.
  if (fValid) fStep = static_cast<double>(source.SamplesPerSec) / target.SamplesPerSec;
}

bool TPcmResampler::CanRead(const TWaveFormat &source) {
  return IsPlayablePcmFormat(source);
}

bool TPcmResampler::CanWrite(const TWaveFormat &target) {
  // BlockAlign must match the channels and width exactly, because WriteFrame writes exactly that
  // many bytes per frame.
  return target.FormatTag == kWaveFormatPcm && (target.Channels == 1 || target.Channels == 2) &&
         (target.BitsPerSample == 8 || target.BitsPerSample == 16) && target.SamplesPerSec >= 1000 &&
         target.SamplesPerSec <= 192000 &&
         target.BlockAlign == target.Channels * (target.BitsPerSample / 8);
}

void TPcmResampler::Reset() {
  fDue = 0.0;
  std::memset(fHistory, 0, sizeof fHistory);
}

uint64_t TPcmResampler::OutputSize(uint64_t inputBytes) const {
  if (!fValid) return 0;
  const uint64_t frames = inputBytes / fSource.BlockAlign;
  double due = fDue;
  uint64_t emitted = 0;
  // Mirrors Convert's loop step for step, so the byte count matches what Convert writes from the
  // same state.
  for (uint64_t k = 0; k < frames; ++k) {
    due -= 1.0;
    while (due < 0.0) {
      ++emitted;
      due += fStep;
    }
  }
  return emitted * fTarget.BlockAlign;
}

void TPcmResampler::ReadFrame(const TWaveFormat &source, const uint8_t *p, int32_t &left, int32_t &right) {
  const unsigned channels = source.Channels;
  const unsigned bits = source.BitsPerSample;
  const bool isFloat = source.FormatTag == kWaveFormatIeeeFloat;
  if (channels == 6) { // 16-bit only (CanRead)
    int32_t s[6];
    for (int i = 0; i < 6; ++i) s[i] = Le16(p + 2 * i);
    // Six channels are summed, not averaged: channels 1 and 5 feed both sides, so a side can reach
    // several times 16-bit full scale.
    left = s[0] + s[1] + s[3] + s[5];
    right = s[1] + s[2] + s[4] + s[5];
    return;
  }
  const unsigned size = bits / 8;
  int32_t v[2] = {0, 0};
  for (unsigned c = 0; c < channels; ++c) {
    const uint8_t *q = p + c * size;
    switch (bits) {
    // Unsigned 8-bit is centred on 128 and scaled by 256, so 255 becomes 32512 and 0 becomes
    // -32768.
    case 8: v[c] = (static_cast<int32_t>(q[0]) - 128) * 256; break;
    case 16: v[c] = Le16(q); break;
    // 24-bit samples keep their upper two bytes; 32-bit integer samples keep the two bytes at
    // offset 2.
    case 24: v[c] = Le16(q + 1); break;
    default: v[c] = isFloat ? FloatSample(q) : Le16(q + 2); break;
    }
  }
  left = v[0];
  right = channels == 2 ? v[1] : v[0];
}

void TPcmResampler::WriteFrame(uint8_t *&out, double t) const {
  // These are twice the quadratic Lagrange weights through points 0, 1 and 2 (two ago, one ago,
  // current), which is why the sum is halved. At t = 2 they are 0, 0 and 2, so the current value
  // comes out unchanged.
  const double w0 = (t - 1.0) * (t - 2.0);
  const double w1 = 2.0 * t * (2.0 - t);
  const double w2 = t * (t - 1.0);
  int32_t y[2];
  for (int c = 0; c < 2; ++c) {
    const double sum = fHistory[c][0] * w0 + fHistory[c][1] * w1 + fHistory[c][2] * w2;
    const long long rounded = std::llrint(sum);
    y[c] = static_cast<int32_t>(std::clamp<long long>(rounded / 2, -32768, 32767));
  }
  const int channels = fTarget.Channels;
  // A mono target averages the two working channels.
  if (channels == 1) y[0] = (y[0] + y[1]) / 2;
  for (int c = 0; c < channels; ++c) {
    if (fTarget.BitsPerSample == 16) {
      out[0] = static_cast<uint8_t>(y[c] & 0xFF);
      out[1] = static_cast<uint8_t>((y[c] >> 8) & 0xFF);
      out += 2;
    } else {
      *out++ = static_cast<uint8_t>(y[c] / 256 + 128);
    }
  }
}

uint64_t TPcmResampler::Convert(const uint8_t *input, uint64_t inputBytes, uint8_t *output) {
  if (!fValid) return 0;
  const uint64_t frames = inputBytes / fSource.BlockAlign;
  uint8_t *out = output;
  for (uint64_t k = 0; k < frames; ++k) {
    int32_t l, r;
    ReadFrame(fSource, input + k * fSource.BlockAlign, l, r);
    fHistory[0][2] = l;
    fHistory[1][2] = r;
    // fDue drops by one per frame read. Each output frame that falls due is placed at t = fDue +
    // 2, between the previous and the current frame, and raises fDue by fStep. With fStep 0.5 from
    // a fresh state, the first frame gives outputs at t = 1 and t = 1.5.
    fDue -= 1.0;
    while (fDue < 0.0) {
      WriteFrame(out, fDue + 2.0);
      fDue += fStep;
    }
    // The history shifts only after output, so the frame just read sits at index 2 while
    // interpolating.
    for (int c = 0; c < 2; ++c) {
      fHistory[c][0] = fHistory[c][1];
      fHistory[c][1] = fHistory[c][2];
    }
  }
  return static_cast<uint64_t>(out - output);
}

} // namespace kel
