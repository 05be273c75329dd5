// The decoders as playback drives them: probe, factory, Open, Render and Seek. Sample
// counts and bit-exact PCM where the format allows it, seeks landing on the right sample,
// and damaged files ending early, silently and within bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "audio/adpcm_converter.h"
#include "audio/mpeg_converter.h"
#include "audio/mpeg_header.h"
#include "sound_fixtures.h"

namespace kel {
namespace {

using namespace test;

// The samples of a whole sound, the padding of the last Render dropped.
std::vector<int16_t> DecodeAll(TOpenSound &s, size_t realFrames) {
  auto samples = AsSamples(RenderAll(*s.Converter));
  const size_t channels = s.Converter->OutputFormat().Channels;
  EXPECT_GE(samples.size(), realFrames * channels);
  samples.resize(std::min(samples.size(), realFrames * channels));
  return samples;
}

size_t Frames(TOpenSound &s, size_t bytes) { return bytes / s.Converter->OutputFormat().BlockAlign; }

TEST(PcmDecoding, SixteenBitPassesThroughAndWiderSourcesAreShifted) {
  const auto signal = Sine(44100, 2, 30000, 440, 20000);
  const struct {
    uint16_t Tag, Bits;
    uint8_t Low;
  } cases[] = {{1, 16, 0}, {1, 24, 0xAB}, {1, 32, 0x1234 & 0xFF}, {3, 32, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Bits * 10 + c.Tag);
    TOpenSound s = OpenSound(MakeWav(c.Tag, 2, 44100, c.Bits, PcmBytes(signal, c.Bits, c.Tag == 3, c.Low)), "a.wav");
    ASSERT_TRUE(s.Opened);
    EXPECT_EQ(s.Converter->OutputFormat(), kOutputFormat);
    const bool resampled = c.Bits != 16;
    EXPECT_EQ(s.Converter->Resampler() != nullptr, resampled);
    // Through the resampler (step 1.0) the sound is one frame late: its interpolation
    // starts from a silent history.
    const auto got = DecodeAll(s, 30000 + (resampled ? 1 : 0));
    const size_t lead = resampled ? 2 : 0;
    EXPECT_TRUE(std::all_of(got.begin(), got.begin() + lead, [](int16_t v) { return v == 0; }));
    // ... and its last frame stays in the interpolation's history.
    int worst = 0;
    for (size_t i = 0; i + lead < signal.size(); ++i) worst = std::max(worst, std::abs(got[lead + i] - signal[i]));
    EXPECT_EQ(worst, c.Tag == 3 ? 1 : 0); // upper 16 bits exactly; floats are scaled by 32 767
  }
}

TEST(PcmDecoding, OtherRatesKeepTheirRateOrResampleToTheOutput) {
  const struct {
    uint16_t Tag, Channels, Bits;
    uint32_t Rate;
    bool Resampled;
  } cases[] = {{1, 1, 8, 22050, false}, {1, 2, 16, 11025, false}, {3, 1, 32, 22050, true}, {1, 2, 24, 48000, true},
               {1, 6, 16, 32000, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Rate * 10 + c.Bits);
    const int frames = static_cast<int>(c.Rate); // one second
    const auto signal = Sine(c.Rate, c.Channels, frames, 300, 9000);
    TOpenSound s = OpenSound(MakeWav(c.Tag, c.Channels, c.Rate, c.Bits, PcmBytes(signal, c.Bits, c.Tag == 3)), "a.wav");
    ASSERT_TRUE(s.Opened);
    const TWaveFormat &out = s.Converter->OutputFormat();
    const size_t got = Frames(s, RenderAll(*s.Converter).size());
    // One second, then the padding of the last block and the block of silence that
    // reports the end.
    const double want = c.Resampled ? 44100.0 : frames;
    EXPECT_EQ(out, c.Resampled ? kOutputFormat : MakePcmFormat(c.Channels, c.Rate, c.Bits));
    EXPECT_GE(static_cast<double>(got), want);
    EXPECT_LE(static_cast<double>(got), want + 2 * 4096.0 / out.BlockAlign);
  }
}

TEST(AdpcmDecoding, WholeSoundsSeeksAndShortLastBlocks) {
  const struct {
    int Channels, BlockAlign;
    uint32_t Rate;
  } cases[] = {{1, 256, 22050}, {2, 1024, 44100}, {2, 4096, 11025}, {1, 2048, 8000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.BlockAlign * 10 + c.Channels);
    const auto signal = Sine(c.Rate, c.Channels, static_cast<int>(c.Rate) * 3 / 2, 440, 12000);
    const auto e = EncodeMsAdpcm(signal, c.Channels, c.BlockAlign);
    TBytes wav = MakeAdpcmWav(e, c.Channels, c.Rate, c.BlockAlign);
    TOpenSound s = OpenSound(wav, "a.wav");
    ASSERT_TRUE(s.Opened);
    EXPECT_EQ(s.Converter->OutputFormat(), MakePcmFormat(c.Channels, c.Rate, 16));
    const size_t total = e.Decoded.size() / c.Channels;
    EXPECT_EQ(DecodeAll(s, total), e.Decoded);
    for (double ms : {0.0, 10.0, 333.3, 1000.0, 1499.0}) {
      SCOPED_TRACE(ms);
      s.Converter->Seek(ms);
      EXPECT_DOUBLE_EQ(s.Converter->Position(), ms);
      const size_t first = static_cast<size_t>(std::llrint(ms * c.Rate / 1000)) * c.Channels;
      const auto rest = DecodeAll(s, total - first / c.Channels);
      EXPECT_TRUE(std::equal(rest.begin(), rest.end(), e.Decoded.begin() + static_cast<ptrdiff_t>(first)));
    }
    s.Converter->Seek(1e9); // past the end
    EXPECT_FALSE(s.Converter->Render(4096));

    // The file cut in its last block: that block is not played.
    const size_t blocks = e.Data.size() / c.BlockAlign;
    wav.resize(wav.size() - c.BlockAlign / 2);
    TOpenSound cut = OpenSound(wav, "cut.wav");
    ASSERT_TRUE(cut.Opened);
    const auto got = AsSamples(RenderAll(*cut.Converter));
    const size_t whole = (blocks - 1) * e.SamplesPerBlock * c.Channels;
    ASSERT_GE(got.size(), whole);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<ptrdiff_t>(whole), e.Decoded.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + static_cast<ptrdiff_t>(whole), got.end(), [](int16_t v) { return v == 0; }));
    EXPECT_LT(got.size(), whole + 4096);
  }
}

// Audio frames of an MPEG file (the VBR/"Info" frame excluded), counted by walking headers.
size_t CountMpegFrames(const TBytes &file, const TMediaInfo &info, int *samplesPerFrame) {
  size_t pos = info.DataOffset, count = 0;
  const size_t end = size_t{info.DataOffset} + info.DataSize;
  while (pos + 4 <= end) {
    const auto h = ParseMpegHeader(file.data() + pos);
    if (!h) break;
    *samplesPerFrame = h->SamplesPerFrame();
    const bool tagFrame = pos == info.DataOffset && ParseMpegVbrHeader(file.data() + pos, end - pos, *h);
    if (!tagFrame) ++count;
    pos += h->FrameSize();
  }
  return count;
}

struct TMpegCase {
  const char *Codec;
  const char *Muxer;
  const char *Name;
  int Rate, Channels, Quality;
};

class MpegDecoding : public ::testing::TestWithParam<TMpegCase> {};

TEST_P(MpegDecoding, EveryFrameDecodesAndSeeksLandOnTheSample) {
  const TMpegCase c = GetParam();
  if (!HasEncoder(c.Codec)) GTEST_SKIP() << "no encoder " << c.Codec;
  const auto signal = Sine(c.Rate, c.Channels, c.Rate * 2, 1000, 12000);
  TAudioTrack track{c.Codec, c.Rate, c.Channels, signal, c.Channels * 64000};
  track.Quality = c.Quality;
  const TBytes file = EncodeMedia(c.Muxer, {track});
  ASSERT_FALSE(file.empty());
  TOpenSound s = OpenSound(file, c.Name);
  ASSERT_TRUE(s.Opened);
  EXPECT_EQ(+s.Info.Mpeg.Vbr, c.Quality >= 0 ? -1 : 0);
  // The encoder's delay and padding (and the tag frame) count too: a few frames.
  const double frameMs = (c.Rate < 32000 ? 576.0 : 1152.0) / c.Rate * 1000;
  EXPECT_NEAR(s.Info.Duration, 2000, 3.5 * frameMs);
  EXPECT_EQ(s.Converter->OutputFormat(), MakePcmFormat(c.Channels, c.Rate, 16));
  int spf = 0;
  const size_t frames = CountMpegFrames(file, s.Info, &spf);
  const size_t total = frames * spf;
  const auto all = DecodeAll(s, total);
  EXPECT_FALSE(s.Converter->Render(4096)); // nothing more after the end
  // The sound is the sine: its level, after the encoder's delay.
  double energy = 0;
  for (size_t i = all.size() / 4; i < all.size() * 3 / 4; ++i) energy += double(all[i]) * all[i];
  EXPECT_NEAR(std::sqrt(energy / (all.size() / 2)), 12000 / std::sqrt(2.0), 1500);

  for (double ms : {0.0, 50.0, 150.0, 777.0, 1500.0}) {
    SCOPED_TRACE(ms);
    s.Converter->Seek(ms);
    EXPECT_DOUBLE_EQ(s.Converter->Position(), ms);
    const size_t first = static_cast<size_t>(std::llrint(ms * c.Rate / 1000)) * c.Channels;
    const auto rest = DecodeAll(s, total - first / c.Channels);
    ASSERT_EQ(rest.size(), all.size() - first);
    // The pre-roll rebuilds the decoder's state: the samples match the whole decode.
    int worst = 0;
    for (size_t i = 0; i < rest.size(); ++i) worst = std::max(worst, std::abs(rest[i] - all[first + i]));
    EXPECT_LE(worst, ms < 100 ? 0 : 2);
  }
  s.Converter->Seek(60000);
  EXPECT_FALSE(s.Converter->Render(4096));
}

INSTANTIATE_TEST_SUITE_P(Files, MpegDecoding,
                         ::testing::Values(TMpegCase{"libmp3lame", "mp3", "cbr.mp3", 44100, 2, -1},
                                           TMpegCase{"libmp3lame", "mp3", "vbr.mp3", 44100, 2, 4},
                                           TMpegCase{"libmp3lame", "mp3", "low.mp3", 22050, 1, -1},
                                           TMpegCase{"libmp3lame", "mp3", "lowest.mp3", 8000, 1, 6},
                                           TMpegCase{"mp2", "mp2", "layer2.mp2", 48000, 2, -1}));

TEST(MpegDecoding, JunkBetweenFramesIsSkippedAndCutFilesEnd) {
  if (!HasEncoder("libmp3lame")) GTEST_SKIP();
  const auto signal = Sine(44100, 2, 44100, 440, 10000);
  const TBytes file = EncodeMedia("mp3", {{"libmp3lame", 44100, 2, signal}});
  TOpenSound clean = OpenSound(file, "a.mp3");
  ASSERT_TRUE(clean.Opened);
  int spf = 0;
  const size_t frames = CountMpegFrames(file, clean.Info, &spf);
  const auto all = DecodeAll(clean, frames * spf);

  // 3 000 bytes of junk (with sync-like bytes) in the middle, at a frame boundary.
  size_t cut = clean.Info.DataOffset;
  for (int i = 0; i < 20; ++i) cut += ParseMpegHeader(file.data() + cut)->FrameSize();
  TBytes dirty(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; ++i) dirty.push_back(i % 50 == 0 ? 0xFF : static_cast<uint8_t>(rng()));
  dirty.insert(dirty.end(), file.begin() + static_cast<ptrdiff_t>(cut), file.end());
  TOpenSound s = OpenSound(dirty, "dirty.mp3");
  ASSERT_TRUE(s.Opened);
  const auto got = AsSamples(RenderAll(*s.Converter));
  ASSERT_GE(got.size(), all.size());
  // Every frame is still heard (the junk may cost the decoder a few samples of reservoir).
  EXPECT_LT(got.size(), all.size() + 4096);

  TBytes truncated(file.begin(), file.begin() + static_cast<ptrdiff_t>(file.size() / 2 + 77));
  TOpenSound t = OpenSound(truncated, "cut.mp3");
  ASSERT_TRUE(t.Opened);
  const auto half = AsSamples(RenderAll(*t.Converter));
  EXPECT_LT(half.size(), all.size() * 6 / 10);
  EXPECT_GT(half.size(), all.size() * 4 / 10);
}

TEST(MpegDecoding, RiffWrappedLayer3PlaysThroughTheShiftedStream) {
  if (!HasEncoder("libmp3lame")) GTEST_SKIP();
  const TBytes mp3 = EncodeMedia("mp3", {{"libmp3lame", 44100, 2, Sine(44100, 2, 44100, 440, 10000)}});
  TOpenSound plain = OpenSound(mp3, "a.mp3");
  ASSERT_TRUE(plain.Opened);
  const TBytes pcm = RenderAll(*plain.Converter);
  const TBytes body(mp3.begin() + plain.Info.DataOffset, mp3.begin() + plain.Info.DataOffset + plain.Info.DataSize);
  const TBytes riff = MakeRiff({{"fmt ", FmtBody(85, 2, 44100, 16000, 1, 0, TBytes(12, 0))}, {"data", body}});
  TOpenSound s = OpenSound(riff, "a.wav");
  ASSERT_TRUE(s.Opened);
  EXPECT_EQ(s.Info.RiffWrapped, 1u);
  EXPECT_EQ(RenderAll(*s.Converter), pcm);
}

TEST(OggDecoding, ExactLengthAndSeeks) {
  if (!HasEncoder("libvorbis")) GTEST_SKIP();
  for (int channels : {1, 2, 6}) {
    SCOPED_TRACE(channels);
    const auto signal = Sine(32000, channels, 48000, 500, 10000);
    TAudioTrack track{"libvorbis", 32000, channels, signal};
    track.Quality = 3;
    const TBytes ogg = EncodeMedia("ogg", {track});
    ASSERT_FALSE(ogg.empty());
    TOpenSound s = OpenSound(ogg, "a.ogg");
    ASSERT_TRUE(s.Opened);
    EXPECT_EQ(s.Info.CodecType, kCodecOgg);
    const int out = channels == 1 ? 1 : 2;
    EXPECT_EQ(s.Converter->OutputFormat(), MakePcmFormat(out, 32000, 16));
    const auto all = DecodeAll(s, 48000);
    EXPECT_EQ(all.size(), 48000u * out);
    for (double ms : {20.0, 700.0, 1234.5}) {
      SCOPED_TRACE(ms);
      s.Converter->Seek(ms);
      const size_t first = static_cast<size_t>(std::llrint(ms * 32) * out);
      const auto rest = DecodeAll(s, 48000 - first / out);
      ASSERT_EQ(rest.size(), all.size() - first);
      int worst = 0;
      for (size_t i = 0; i < rest.size(); ++i) worst = std::max(worst, std::abs(rest[i] - all[first + i]));
      EXPECT_LE(worst, 1);
    }
    s.Converter->Seek(10000);
    EXPECT_FALSE(s.Converter->Render(4096));
  }
}

TEST(MediaLibraryDecoding, StreamSuffixAndResampling) {
  const auto first = Sine(44100, 2, 44100, 440, 10000);
  const auto second = Sine(22050, 1, 22050, 300, 10000);
  const TBytes mkv = EncodeMedia("matroska", {{"pcm_s16le", 44100, 2, first}, {"flac", 22050, 1, second}});
  TOpenSound a = OpenSound(mkv, "clip.mkv");
  ASSERT_TRUE(a.Opened);
  EXPECT_EQ(a.Converter->OutputFormat(), kOutputFormat);
  EXPECT_EQ(a.Converter->Resampler(), nullptr);
  EXPECT_EQ(DecodeAll(a, 44100), first); // 44.1 kHz stereo passes through
  // Matroska stamps packets in milliseconds: a seek is exact to within one.
  a.Converter->Seek(250);
  const auto rest = AsSamples(RenderAll(*a.Converter));
  size_t offset = 0;
  while (offset < 100 && !std::equal(first.begin() + (11025 - 50 + offset) * 2, first.end(), rest.begin())) ++offset;
  EXPECT_LE(std::abs(static_cast<int>(offset) - 50), 45);

  TOpenSound b = OpenSound(mkv, "clip.mkv?1");
  ASSERT_TRUE(b.Opened);
  ASSERT_NE(b.Converter->Resampler(), nullptr);
  const auto up = AsSamples(RenderAll(*b.Converter));
  EXPECT_NEAR(static_cast<double>(up.size() / 2), 44100, 1025); // the stream's second at 44.1 kHz
  // The resampler doubles mono 22.05 kHz in time: output frame 2k is the source's frame k.
  for (size_t k : {200u, 201u, 5000u}) {
    EXPECT_EQ(up[4 * k], up[4 * k + 1]);
    EXPECT_NEAR(up[4 * k], second[k], 2);
  }
}

TEST(Decoding, MalformedSoundsEndSilentlyAndBounded) {
  const auto e = EncodeMsAdpcm(Sine(8000, 1, 8000, 300, 9000), 1, 256);
  TBytes wrongPredictors = MakeAdpcmWav(e, 1, 8000, 256);
  for (size_t i = wrongPredictors.size() - e.Data.size(); i < wrongPredictors.size(); i += 256) wrongPredictors[i] = 9;
  std::mt19937 rng(9);
  TBytes noise(100000);
  for (auto &b : noise) b = static_cast<uint8_t>(rng());
  const TBytes h = MpegHeader(3, 1, 9, 0, false, 0);
  TBytes fakeMp3;
  for (int i = 0; i < 200; ++i) { // valid headers over noise: the decoder gets garbage frames
    fakeMp3.insert(fakeMp3.end(), h.begin(), h.end());
    fakeMp3.insert(fakeMp3.end(), noise.begin() + i * 100, noise.begin() + i * 100 + 413);
  }
  // Junk in which every third byte is 0xFF holds chains of valid-looking headers.
  TBytes ffJunk(1 << 20);
  for (auto &b : ffJunk) b = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < ffJunk.size(); i += 3) ffJunk[i] = 0xFF;
  const struct {
    const char *Name;
    TBytes Bytes;
    size_t MaxBytes; // output of the whole sound at most
  } cases[] = {
      {"ff.mp3", ffJunk, (1u << 20) / 24 * 1152 * 4},
      {"predictors.wav", wrongPredictors, 8000 * 2 + 2 * 4096},
      {"fake.mp3", fakeMp3, 200 * 1152 * 4 + 2 * 4096},
      {"pcm-claims-more.wav", MakeRiff({{"fmt ", FmtBody(1, 2, 44100, 176400, 4, 16)}, {"data", TBytes(1001, 1), 0x7FFFFFFF}}),
       1000 + 2 * 4096},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TOpenSound s = OpenSound(c.Bytes, c.Name);
    if (!s.Probed) continue; // refusing it is fine too
    ASSERT_TRUE(s.Opened);
    const TBytes out = RenderAll(*s.Converter, 4096, 1 << 28);
    EXPECT_LE(out.size(), c.MaxBytes);
    if (std::string(c.Name) == "predictors.wav") {
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
    }
  }
}

} // namespace
} // namespace kel
