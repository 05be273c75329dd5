#include "audio/pcm_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio_fixtures.h"

namespace kel {
namespace {

using testaudio::FloatFormat;
using testaudio::MakePcm;
using testaudio::PatternSample;

std::vector<int16_t> ToSamples(const std::vector<uint8_t> &bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

std::vector<uint8_t> ConvertAll(TPcmResampler &r, const std::vector<uint8_t> &in) {
  std::vector<uint8_t> out(r.OutputSize(in.size()));
  EXPECT_EQ(r.Convert(in.data(), in.size(), out.data()), out.size());
  return out;
}

// At equal rates every output frame is the input frame before it (the interpolation point
// t = 1 is the middle of the three), starting from the silent history.
TEST(PcmResampler, SameRateSourcesGiveTheirTopSixteenBitsOneFrameLate) {
  struct Case {
    const char *name;
    TWaveFormat source;
  };
  const Case cases[] = {
      {"24-bit stereo", MakePcmFormat(2, 44100, 24)},
      {"32-bit integer stereo", MakePcmFormat(2, 44100, 32)},
      {"float stereo", FloatFormat(2, 44100)},
      {"16-bit stereo", MakePcmFormat(2, 44100, 16)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TPcmResampler r(c.source, kOutputFormat);
    ASSERT_TRUE(r.Valid());
    const uint32_t frames = 1000;
    const std::vector<int16_t> out = ToSamples(ConvertAll(r, MakePcm(c.source, frames)));
    ASSERT_EQ(out.size(), frames * 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    for (uint32_t i = 1; i < frames; ++i) {
      ASSERT_EQ(out[2 * i], PatternSample(i - 1, 0)) << "frame " << i;
      ASSERT_EQ(out[2 * i + 1], PatternSample(i - 1, 1)) << "frame " << i;
    }
  }
}

TEST(PcmResampler, LayoutsAreReadAsSpecified) {
  // 8-bit mono to 16-bit stereo: (b - 128) * 256 on both sides.
  {
    TPcmResampler r(MakePcmFormat(1, 44100, 8), kOutputFormat);
    const std::vector<uint8_t> in = {0, 128, 255, 1};
    const std::vector<int16_t> out = ToSamples(ConvertAll(r, in));
    EXPECT_EQ(out, (std::vector<int16_t>{0, 0, -32768, -32768, 0, 0, 32512, 32512}));
  }
  // Six channels mixed down unscaled, then clamped.
  {
    TPcmResampler r(MakePcmFormat(6, 44100, 16), kOutputFormat);
    std::vector<uint8_t> in;
    const int16_t f0[6] = {1, 2, 3, 4, 5, 6};
    const int16_t f1[6] = {20000, 20000, 20000, 20000, 20000, 20000};
    for (int16_t s : f0) testaudio::PutLe(in, static_cast<uint16_t>(s), 2);
    for (int16_t s : f1) testaudio::PutLe(in, static_cast<uint16_t>(s), 2);
    in.insert(in.end(), 12, 0); // a third frame pushes the second out
    const std::vector<int16_t> out = ToSamples(ConvertAll(r, in));
    EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 1 + 2 + 4 + 6, 2 + 3 + 5 + 6, 32767, 32767}));
  }
  // Stereo to 8-bit mono: the mean, then / 256 + 128.
  {
    TPcmResampler r(MakePcmFormat(2, 44100, 16), MakePcmFormat(1, 44100, 8));
    std::vector<uint8_t> in;
    for (int16_t s : {int16_t(1000), int16_t(3000), int16_t(-32768), int16_t(-32768), int16_t(0),
                      int16_t(0)})
      testaudio::PutLe(in, static_cast<uint16_t>(s), 2);
    const std::vector<uint8_t> out = ConvertAll(r, in);
    EXPECT_EQ(out, (std::vector<uint8_t>{128, 2000 / 256 + 128, 0}));
  }
}

TEST(PcmResampler, FloatNanAndInfinityClampInsteadOfOverflowing) {
  TPcmResampler r(FloatFormat(1, 44100), kOutputFormat);
  const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f, -2.0f, 0.5f, 0.0f};
  std::vector<uint8_t> in(sizeof values);
  std::memcpy(in.data(), values, sizeof values);
  const std::vector<int16_t> out = ToSamples(ConvertAll(r, in));
  const std::vector<int16_t> expected = {0, 0, 0, 0, 32767, 32767, -32768, -32768,
                                         32767, 32767, -32768, -32768, 16384, 16384};
  EXPECT_EQ(out, expected);
}

// Lengths: one output frame is due whenever the output position (advancing by
// source/target per frame) is below the frames read, so n input frames give
// ceil(n * target / source) frames.
TEST(PcmResampler, ResampledLengthsFollowTheRateRatio) {
  const uint32_t rates[] = {8000, 11025, 22050, 32000, 44100, 48000, 96000, 192000};
  const uint32_t frames = 12345;
  for (uint32_t rate : rates) {
    SCOPED_TRACE(rate);
    TPcmResampler r(MakePcmFormat(2, rate, 16), kOutputFormat);
    const uint64_t bytes = r.OutputSize(uint64_t{frames} * 4);
    const double exact = static_cast<double>(frames) * 44100.0 / rate;
    EXPECT_NEAR(static_cast<double>(bytes / 4), exact, 1.0);
    EXPECT_EQ(bytes % 4, 0u);
  }
}

TEST(PcmResampler, BlocksOfAnySizeGiveTheSameOutputAsOneBlock) {
  const TWaveFormat source = MakePcmFormat(2, 48000, 24);
  const std::vector<uint8_t> in = MakePcm(source, 5000);
  TPcmResampler whole(source, kOutputFormat);
  const std::vector<uint8_t> expected = ConvertAll(whole, in);
  TPcmResampler pieces(source, kOutputFormat);
  std::vector<uint8_t> got;
  size_t at = 0;
  for (size_t piece = 1; at < in.size(); piece = piece * 7 % 1013 + 1) {
    const size_t n = std::min(in.size() - at, piece * source.BlockAlign);
    std::vector<uint8_t> out(pieces.OutputSize(n));
    ASSERT_EQ(pieces.Convert(in.data() + at, n, out.data()), out.size());
    got.insert(got.end(), out.begin(), out.end());
    at += n;
  }
  EXPECT_EQ(got, expected);
}

// Quadratic interpolation through three points of a straight line lies on the line: a ramp
// resampled from 32 kHz must still be a ramp sampled at the new positions.
TEST(PcmResampler, InterpolationFollowsTheThreePointRule) {
  const TWaveFormat source = MakePcmFormat(1, 32000, 16);
  std::vector<uint8_t> in;
  for (int i = 0; i < 400; ++i) testaudio::PutLe(in, static_cast<uint16_t>(i * 10), 2);
  TPcmResampler r(source, MakePcmFormat(1, 44100, 16));
  const std::vector<int16_t> out = ToSamples(ConvertAll(r, in));
  const double step = 32000.0 / 44100.0;
  // Output j is taken at input position j * step - 1 (one frame of delay).
  for (size_t j = 3; j < out.size(); ++j) {
    const double x = j * step - 1.0;
    EXPECT_NEAR(out[j], x * 10.0, 1.0) << "output " << j;
  }
}

TEST(PcmResampler, UnreadableLayoutsMakeAnInvalidResampler) {
  TWaveFormat odd = MakePcmFormat(3, 44100, 16);
  TWaveFormat float16 = MakePcmFormat(2, 44100, 16);
  float16.FormatTag = kWaveFormatIeeeFloat;
  TWaveFormat six8 = MakePcmFormat(6, 44100, 8);
  TWaveFormat zeroRate = MakePcmFormat(2, 0, 16);
  for (const TWaveFormat &f : {odd, float16, six8, zeroRate}) {
    TPcmResampler r(f, kOutputFormat);
    EXPECT_FALSE(r.Valid());
    std::vector<uint8_t> in(64, 1);
    EXPECT_EQ(r.OutputSize(in.size()), 0u);
    EXPECT_EQ(r.Convert(in.data(), in.size(), nullptr), 0u);
  }
  EXPECT_FALSE(TPcmResampler(kOutputFormat, MakePcmFormat(2, 44100, 24)).Valid());
}

} // namespace
} // namespace kel
