// Sounds made by the tests: PCM bytes of a known pattern in any layout, RIFF files around
// them, and media-info records for raw PCM streams.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/music_types.h"

namespace kel::testaudio {

// The 16-bit value of frame i, channel c of the test pattern: a sweep that differs per
// channel, so a swap of left and right or a shift by a frame shows.
inline int16_t PatternSample(uint32_t i, unsigned c) {
  return static_cast<int16_t>(static_cast<int32_t>((i * 97u + c * 5003u) % 60000u) - 30000);
}

inline void PutLe(std::vector<uint8_t> &out, uint32_t v, int bytes) {
  for (int b = 0; b < bytes; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
}

// `frames` frames of the pattern in the format's layout: 8-bit keeps the high byte, 24- and
// 32-bit integers put the 16-bit value in their top bytes (low bytes hold noise that a
// correct reader drops), floats hold value / 32767.
inline std::vector<uint8_t> MakePcm(const TWaveFormat &f, uint32_t frames) {
  std::vector<uint8_t> out;
  out.reserve(size_t{frames} * f.BlockAlign);
  for (uint32_t i = 0; i < frames; ++i)
    for (unsigned c = 0; c < f.Channels; ++c) {
      const int16_t s = PatternSample(i, c);
      if (f.FormatTag == kWaveFormatIeeeFloat) {
        const float v = static_cast<float>(s) / 32767.0f;
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        PutLe(out, bits, 4);
      } else if (f.BitsPerSample == 8) {
        out.push_back(static_cast<uint8_t>((s >> 8) + 128));
      } else if (f.BitsPerSample == 16) {
        PutLe(out, static_cast<uint16_t>(s), 2);
      } else if (f.BitsPerSample == 24) {
        out.push_back(static_cast<uint8_t>(i * 31 + c));
        PutLe(out, static_cast<uint16_t>(s), 2);
      } else {
        PutLe(out, static_cast<uint16_t>(i * 31 + c), 2);
        PutLe(out, static_cast<uint16_t>(s), 2);
      }
    }
  return out;
}

inline TWaveFormat FloatFormat(uint16_t channels, uint32_t rate) {
  TWaveFormat f = MakePcmFormat(channels, rate, 32);
  f.FormatTag = kWaveFormatIeeeFloat;
  return f;
}

// A record for raw PCM bytes at the start of a stream.
inline TMediaInfo RawPcmInfo(const TWaveFormat &f, uint32_t dataSize, uint32_t dataOffset = 0) {
  TMediaInfo info;
  info.CodecType = f.FormatTag == kWaveFormatIeeeFloat ? kCodecFloat : kCodecPcm;
  info.Format = f;
  info.DataOffset = dataOffset;
  info.DataSize = dataSize;
  info.Duration = f.AvgBytesPerSec
                      ? static_cast<int32_t>(std::nearbyint(dataSize * 1000.0 / f.AvgBytesPerSec))
                      : 0;
  return info;
}

// A minimal RIFF/WAVE file: "fmt " then "data".
inline std::vector<uint8_t> MakeWav(const TWaveFormat &f, const std::vector<uint8_t> &data) {
  std::vector<uint8_t> out;
  auto tag = [&](const char *t) { out.insert(out.end(), t, t + 4); };
  tag("RIFF");
  PutLe(out, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size()), 4);
  tag("WAVE");
  tag("fmt ");
  PutLe(out, 16, 4);
  const auto *h = reinterpret_cast<const uint8_t *>(&f);
  out.insert(out.end(), h, h + 16);
  tag("data");
  PutLe(out, static_cast<uint32_t>(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

} // namespace kel::testaudio
