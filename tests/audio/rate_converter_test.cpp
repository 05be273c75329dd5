// The rate converter on its own and under the device: sines from other rates fitted
// against pure sines, exact frame counts whatever the blocks, frames landing at their
// time, restarts that repeat the running output, and a device buffer at another rate whose
// output is the converter's, bit for bit, across refills, a refade and an underrun.
#include "audio/rate_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

#include "audio/mixer_device.h"
#include "audio/offline_sound_device.h"
#include "audio_fixtures.h"

namespace kel {
namespace {

using testaudio::FloatFormat;
using testaudio::MakePcm;

// `frames` frames of a sine of `hz` at half of full scale (the right channel a quarter
// turn later) in the format's layout: 16 or 24 bits (the low byte 0), or float.
std::vector<uint8_t> SineBytes(const TWaveFormat &f, double hz, uint32_t frames) {
  std::vector<uint8_t> out;
  out.reserve(size_t{frames} * f.BlockAlign);
  for (uint32_t i = 0; i < frames; ++i)
    for (unsigned c = 0; c < f.Channels; ++c) {
      const double v = 0.5 * std::sin(2 * M_PI * hz * i / f.SamplesPerSec + c * M_PI / 2);
      if (f.FormatTag == kWaveFormatIeeeFloat) {
        const float x = static_cast<float>(v * 32767.0 / 32768.0);
        const auto *b = reinterpret_cast<const uint8_t *>(&x);
        out.insert(out.end(), b, b + 4);
      } else {
        const auto s = static_cast<int16_t>(std::lrint(v * 32768.0));
        if (f.BitsPerSample == 24) out.push_back(0);
        out.push_back(static_cast<uint8_t>(s & 0xFF));
        out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
      }
    }
  return out;
}

// Signal to noise and distortion in dB of one channel of `out` (interleaved stereo) over
// frames [from, to): the least-squares fit of a sine of `hz` at 44 100 Hz (with an offset)
// is the signal, everything else the noise.
double Sinad(const std::vector<int16_t> &out, int channel, double hz, size_t from, size_t to) {
  double m[3][4] = {};
  auto basis = [&](size_t i, double b[3]) {
    const double w = 2 * M_PI * hz * static_cast<double>(i) / 44100.0;
    b[0] = std::sin(w);
    b[1] = std::cos(w);
    b[2] = 1;
  };
  for (size_t i = from; i < to; ++i) {
    double b[3];
    basis(i, b);
    const double y = out[2 * i + channel];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += b[r] * b[c];
      m[r][3] += b[r] * y;
    }
  }
  for (int p = 0; p < 3; ++p) // Gauss-Jordan; the normal matrix is well conditioned
    for (int r = 0; r < 3; ++r) {
      if (r == p) continue;
      const double k = m[r][p] / m[p][p];
      for (int c = 0; c < 4; ++c) m[r][c] -= k * m[p][c];
    }
  const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], d = m[2][3] / m[2][2];
  double signal = 0, noise = 0;
  for (size_t i = from; i < to; ++i) {
    double e[3];
    basis(i, e);
    const double fit = a * e[0] + b * e[1];
    signal += fit * fit;
    noise += (out[2 * i + channel] - fit - d) * (out[2 * i + channel] - fit - d);
  }
  return 10 * std::log10(signal / std::max(noise, 1e-9));
}

// Converts `in` in blocks of whole frames whose sizes cycle through `blocks`, then
// finishes.
std::vector<int16_t> ConvertAll(TRateConverter &r, const std::vector<uint8_t> &in, std::vector<size_t> blocks) {
  std::vector<int16_t> out;
  const size_t frame = r.Source().BlockAlign;
  size_t at = 0;
  for (size_t i = 0; at < in.size(); ++i) {
    const size_t n = std::min(blocks[i % blocks.size()] * frame, in.size() - at);
    r.Convert(in.data() + at, n, out);
    at += n;
  }
  r.Finish(out);
  return out;
}

std::vector<uint8_t> Noise(const TWaveFormat &f, uint32_t frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size_t{frames} * f.BlockAlign);
  for (auto &b : out) b = static_cast<uint8_t>(rng());
  return out;
}

TEST(RateConverter, SinesFromOtherRatesKeepOver80DbOfSignalToNoiseAndDistortion) {
  struct Case {
    TWaveFormat source;
    double hz;
  };
  const Case cases[] = {
      {MakePcmFormat(2, 22050, 16), 1000},  {MakePcmFormat(2, 22050, 16), 10000},
      {MakePcmFormat(2, 48000, 16), 1000},  {MakePcmFormat(2, 48000, 16), 10000},
      {MakePcmFormat(2, 48000, 16), 15000}, {MakePcmFormat(2, 96000, 16), 1000},
      {MakePcmFormat(2, 96000, 16), 10000}, {MakePcmFormat(2, 96000, 16), 15000},
      {FloatFormat(1, 48000), 15000},       {MakePcmFormat(2, 96000, 24), 10000},
      {MakePcmFormat(1, 8000, 16), 3000},   {MakePcmFormat(2, 192000, 16), 15000},
      {MakePcmFormat(2, 47999, 16), 10000}, // phases interpolated: no exact ratio
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.source.SamplesPerSec << " Hz, " << c.source.Channels << " channels, "
                                    << c.source.BitsPerSample << " bits, " << c.hz << " Hz");
    TRateConverter r(c.source);
    ASSERT_TRUE(r.Filtered());
    EXPECT_EQ(r.Exact(), c.source.SamplesPerSec != 47999);
    const uint32_t frames = c.source.SamplesPerSec; // one second
    const std::vector<int16_t> out = ConvertAll(r, SineBytes(c.source, c.hz, frames), {4096, 333, 1});
    ASSERT_EQ(out.size(), 2u * 44100);
    // The middle 0.8 s: the sine starts and ends abruptly.
    for (int channel = 0; channel < 2; ++channel) EXPECT_GE(Sinad(out, channel, c.hz, 4410, 39690), 80.0);
  }
}

TEST(RateConverter, FrameCountsAreExactWhateverTheBlocks) {
  const uint32_t rates[] = {8000, 11025, 22050, 32000, 47999, 48000, 96000, 192000};
  const uint32_t lengths[] = {0, 1, 5, 1000, 48001};
  for (uint32_t rate : rates)
    for (uint32_t frames : lengths) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << frames << " frames");
      const TWaveFormat f = MakePcmFormat(2, rate, 16);
      const std::vector<uint8_t> in = Noise(f, frames, rate + frames);
      TRateConverter whole(f), pieces(f);
      const std::vector<int16_t> a = ConvertAll(whole, in, {1u << 20});
      const std::vector<int16_t> b = ConvertAll(pieces, in, {1, 7, 333, 2});
      const uint64_t owed = (uint64_t{frames} * 44100 + rate - 1) / rate;
      EXPECT_EQ(a.size(), 2 * owed);
      EXPECT_EQ(whole.FramesIn(), frames);
      EXPECT_EQ(whole.FramesOut(), owed);
      EXPECT_EQ(a, b);
    }
}

TEST(RateConverter, AnImpulseAndAStepLandOnTheFrameOfTheirTime) {
  const struct {
    uint32_t Rate;
    uint32_t At; // the source frame of the impulse or step
  } cases[] = {{22050, 1000}, {48000, 1000}, {48000, 1001}, {96000, 4321}, {8000, 333}, {32000, 777}, {47999, 2000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Rate << " Hz at " << c.At);
    const TWaveFormat f = MakePcmFormat(1, c.Rate, 16);
    const double time = c.At * 44100.0 / c.Rate; // in output frames
    std::vector<uint8_t> impulse(size_t{c.Rate} * 2), step(size_t{c.Rate} * 2);
    impulse[2 * c.At + 1] = 0x40; // 16 384
    for (size_t i = c.At; i < c.Rate; ++i) step[2 * i + 1] = 0x40;
    TRateConverter a(f), b(f);
    const std::vector<int16_t> pulse = ConvertAll(a, impulse, {500});
    const std::vector<int16_t> edge = ConvertAll(b, step, {500});
    size_t peak = 0;
    for (size_t k = 0; k < pulse.size() / 2; ++k)
      if (pulse[2 * k] > pulse[2 * peak]) peak = k;
    EXPECT_NEAR(static_cast<double>(peak), time, 1.0);
    // The step is half way up half a source frame before its first frame.
    size_t half = 0;
    while (half < edge.size() / 2 && edge[2 * half] < 8192) ++half;
    EXPECT_NEAR(static_cast<double>(half), (c.At - 0.5) * 44100.0 / c.Rate, 1.0);
    EXPECT_NEAR(edge[edge.size() / 2], 16384, 2); // and settles at its height
  }
}

// What the device relies on when it rewrites queued data: a converter started afresh on a
// frame whose time falls on an output frame gives, a reach after its start, what the
// converter that ran from the beginning gives there.
TEST(RateConverter, AFreshStartOnAnAlignedFrameRepeatsTheRunningOutput) {
  for (uint32_t rate : {22050u, 48000u, 96000u, 8000u, 32000u, 11025u}) {
    SCOPED_TRACE(rate);
    const TWaveFormat f = MakePcmFormat(2, rate, 16);
    const std::vector<uint8_t> in = Noise(f, rate, rate);
    TRateConverter running(f), fresh(f);
    ASSERT_TRUE(running.Exact());
    const std::vector<int16_t> all = ConvertAll(running, in, {4096});
    const uint32_t unit = rate / std::gcd(rate, 44100u);
    const uint32_t start = (rate / 3) / unit * unit;
    const size_t first = size_t{start} * 44100 / rate;
    const std::vector<uint8_t> rest(in.begin() + size_t{start} * 4, in.end());
    const std::vector<int16_t> again = ConvertAll(fresh, rest, {999});
    ASSERT_EQ(first + again.size() / 2, all.size() / 2);
    const size_t settled = static_cast<size_t>(std::ceil(fresh.Reach() * 44100.0 / rate));
    for (size_t k = settled; k < again.size() / 2 - settled; ++k) {
      ASSERT_EQ(again[2 * k], all[2 * (first + k)]) << "frame " << k;
      ASSERT_EQ(again[2 * k + 1], all[2 * (first + k) + 1]) << "frame " << k;
    }
    // Reset makes the running converter a fresh one; after Finish it takes nothing.
    running.Reset();
    EXPECT_EQ(ConvertAll(running, rest, {999}), again);
    std::vector<int16_t> out;
    EXPECT_EQ(running.Convert(rest.data(), rest.size(), out), 0u);
    EXPECT_TRUE(out.empty());
  }
}

TEST(RateConverter, AtTheOutputRateTheQuadraticInterpolatorConvertsTheLayout) {
  for (const TWaveFormat &f : {MakePcmFormat(2, 44100, 24), FloatFormat(1, 44100), MakePcmFormat(6, 44100, 16)}) {
    SCOPED_TRACE(f.Channels * 100 + f.BitsPerSample);
    TRateConverter r(f);
    TPcmResampler q(f, kOutputFormat);
    EXPECT_FALSE(r.Filtered());
    EXPECT_EQ(r.Reach(), 0u);
    const std::vector<uint8_t> in = MakePcm(f, 3000);
    std::vector<uint8_t> expected(q.OutputSize(in.size()));
    q.Convert(in.data(), in.size(), expected.data());
    const std::vector<int16_t> got = ConvertAll(r, in, {100, 7});
    ASSERT_EQ(got.size() * 2, expected.size());
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), expected.size()), 0);
  }
  TRateConverter bad(MakePcmFormat(3, 48000, 16));
  EXPECT_FALSE(bad.Valid());
  std::vector<int16_t> out;
  const uint8_t bytes[12] = {};
  EXPECT_EQ(bad.Convert(bytes, sizeof bytes, out), 0u);
  EXPECT_EQ(bad.Finish(out), 0u);
  EXPECT_TRUE(out.empty());
}

// ---- a device buffer at another rate ----

// A 48 kHz stereo buffer on the offline device whose handlers write a sine frame after
// frame and record which source frames went where.
class TResampledBufferBed {
public:
  static constexpr uint32_t kRate = 48000;

  explicit TResampledBufferBed(uint32_t periodFrames) : fDevice(periodFrames) {
    fBuffer = fDevice.CreateBuffer(kFormat);
    auto write = [this](TStreamBuffer &, uint8_t *data, uint32_t bytes) {
      for (uint32_t i = 0; i < bytes / 4; ++i) Put(data + 4 * i, fNext++);
    };
    fBuffer->SetInitialFillHandler(write);
    fBuffer->SetStreamHandler(write);
  }
  TMixerStreamBuffer &Buffer() { return dynamic_cast<TMixerStreamBuffer &>(*fBuffer); }
  TOfflineSoundDevice &Device() { return fDevice; }
  // The source sample of frame i, channel c.
  static int16_t Sample(uint64_t i, int c) {
    return static_cast<int16_t>(std::lrint(12000 * std::sin(2 * M_PI * 997 * static_cast<double>(i) / kRate + c)));
  }
  static void Put(uint8_t *p, uint64_t i) {
    const int16_t v[2] = {Sample(i, 0), Sample(i, 1)};
    std::memcpy(p, v, 4);
  }
  // The source frames [from, to) as bytes.
  static std::vector<uint8_t> Source(uint64_t from, uint64_t to) {
    std::vector<uint8_t> out(static_cast<size_t>(to - from) * 4);
    for (uint64_t i = from; i < to; ++i) Put(out.data() + (i - from) * 4, i);
    return out;
  }
  std::vector<int16_t> Step(uint32_t frames) {
    std::vector<int16_t> out(2 * size_t{frames});
    fDevice.Step(frames, out.data());
    return out;
  }
  // Mixes without the refills that stepping runs: a refill thread that fell behind.
  std::vector<int16_t> MixOnly(uint32_t frames) {
    std::vector<int16_t> out(2 * size_t{frames});
    static_cast<TMixerDevice &>(fDevice).Mixer().Mix(out.data(), frames);
    return out;
  }
  uint64_t Next() const { return fNext; }

  static constexpr TWaveFormat kFormat = MakePcmFormat(2, kRate, 16);

private:
  TOfflineSoundDevice fDevice;
  std::unique_ptr<TStreamBuffer> fBuffer;
  uint64_t fNext = 0;
};

TEST(ResampledBuffer, PlaysTheConvertersOutputAcrossRefillsWithAnExactPlayTime) {
  TResampledBufferBed bed(441);
  ASSERT_TRUE(bed.Buffer().Resampled());
  bed.Buffer().Start();
  std::vector<int16_t> played;
  for (int i = 0; i < 300; ++i) { // 3 s in 10 ms steps: the refills run between them
    const std::vector<int16_t> step = bed.Step(441);
    played.insert(played.end(), step.begin(), step.end());
    EXPECT_NEAR(bed.Buffer().PlayTime(), (i + 1) * 10.0, 1e-9);
  }
  TRateConverter r(TResampledBufferBed::kFormat);
  std::vector<int16_t> expected;
  const std::vector<uint8_t> source = TResampledBufferBed::Source(0, bed.Next());
  r.Convert(source.data(), source.size(), expected);
  ASSERT_GE(expected.size(), played.size());
  EXPECT_TRUE(std::equal(played.begin(), played.end(), expected.begin()));
}

// A Flush has the refade handler rewrite the queued source; what the output had committed
// stays, and from there the output is the conversion of the rewritten source, bit for bit.
TEST(ResampledBuffer, ARefadeRewritesTheOutputFromWhereItWasCommitted) {
  TResampledBufferBed bed(441);
  TMixerStreamBuffer &buffer = bed.Buffer();
  std::vector<uint8_t *> parts;
  uint64_t rewritten = 0, flushedAt = 0;
  buffer.SetRefadeHandler([&](TStreamBuffer &, uint8_t *data, uint32_t bytes) {
    flushedAt = bed.Next();
    parts.push_back(data);
    rewritten += bytes / 4;
    for (uint32_t i = 0; i < bytes / 2; ++i) {
      int16_t v;
      std::memcpy(&v, data + 2 * i, 2);
      v = static_cast<int16_t>(v / 2);
      std::memcpy(data + 2 * i, &v, 2);
    }
  });
  buffer.Start();
  std::vector<int16_t> played = bed.Step(44100);
  buffer.Flush();
  const std::vector<int16_t> more = bed.Step(2 * 44100);
  played.insert(played.end(), more.begin(), more.end());
  ASSERT_GT(rewritten, 0u);
  // The rewritten frames end where the writing stood; they start at the time of the first
  // output frame withdrawn: one period plus 25 ms after the play position of the flush.
  const uint64_t start = flushedAt - rewritten;
  const uint64_t keep = (start * 44100) / 48000;
  EXPECT_NEAR(static_cast<double>(keep), 44100 + 441 + 1102, 2.0);

  std::vector<uint8_t> changed = TResampledBufferBed::Source(0, bed.Next());
  for (uint64_t i = start * 2; i < flushedAt * 2; ++i) {
    int16_t v;
    std::memcpy(&v, changed.data() + 2 * i, 2);
    v = static_cast<int16_t>(v / 2);
    std::memcpy(changed.data() + 2 * i, &v, 2);
  }
  const std::vector<uint8_t> original = TResampledBufferBed::Source(0, bed.Next());
  TRateConverter before(TResampledBufferBed::kFormat), after(TResampledBufferBed::kFormat);
  std::vector<int16_t> a, b;
  before.Convert(original.data(), original.size(), a);
  after.Convert(changed.data(), changed.size(), b);
  ASSERT_GE(a.size(), played.size());
  ASSERT_GE(b.size(), played.size());
  size_t k = 0;
  while (k < played.size() / 2 && played[2 * k] == a[2 * k] && played[2 * k + 1] == a[2 * k + 1]) ++k;
  // Up to the committed output the first conversion, from there the second.
  EXPECT_GE(k, keep);
  for (size_t j = keep; j < played.size() / 2; ++j) {
    ASSERT_EQ(played[2 * j], b[2 * j]) << "frame " << j;
    ASSERT_EQ(played[2 * j + 1], b[2 * j + 1]) << "frame " << j;
  }
}

// Mixing on without refills runs the buffer dry: the silence is heard, and the next refill
// writes on at the play position through a fresh filter, in time and never with stale
// frames.
TEST(ResampledBuffer, AnUnderrunPlaysSilenceAndGoesOnInTime) {
  TResampledBufferBed bed(441);
  bed.Buffer().Start();
  const std::vector<int16_t> first = bed.MixOnly(3 * 44100);
  const uint64_t writtenFirst = bed.Next();
  bed.Buffer().Refill();
  const std::vector<int16_t> second = bed.MixOnly(3 * 44100);
  // The first pass: the initial fill (1.5 s) as converted, then silence.
  TRateConverter r(TResampledBufferBed::kFormat);
  std::vector<int16_t> expected;
  const std::vector<uint8_t> source = TResampledBufferBed::Source(0, writtenFirst);
  r.Convert(source.data(), source.size(), expected);
  const size_t heard = expected.size() / 2;
  EXPECT_NEAR(static_cast<double>(heard), 1.5 * 44100, 200);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), first.begin()));
  EXPECT_TRUE(std::all_of(first.begin() + static_cast<ptrdiff_t>(2 * heard), first.end(), [](int16_t v) { return v == 0; }));
  // The second: the refill wrote on from the play position (3 s), the next source frames
  // the handler had; their conversion starts the pass, then silence again.
  TRateConverter fresh(TResampledBufferBed::kFormat);
  std::vector<int16_t> resumed;
  const std::vector<uint8_t> next = TResampledBufferBed::Source(writtenFirst, bed.Next());
  fresh.Convert(next.data(), next.size(), resumed);
  ASSERT_GT(resumed.size(), 0u);
  EXPECT_TRUE(std::equal(resumed.begin(), resumed.end(), second.begin()));
  EXPECT_TRUE(std::all_of(second.begin() + static_cast<ptrdiff_t>(resumed.size()), second.end(),
                          [](int16_t v) { return v == 0; }));
  EXPECT_NEAR(bed.Buffer().PlayTime(), 6000.0, 1e-9);
}

} // namespace
} // namespace kel
