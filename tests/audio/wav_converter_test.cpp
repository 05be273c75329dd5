/*
 * Tests TWavConverter over in-memory streams. TRawSound lays out filler header bytes, generated
 * PCM and trailing junk, and describes only the PCM span in its media info. The tests open a
 * converter on that span and pull output through Render, Output and Consume. The cases check four
 * things: 8- and 16-bit PCM pass through unchanged, other formats are resampled to kOutputFormat,
 * Seek maps milliseconds to frames, and Open rejects formats it cannot play. Short final blocks
 * are padded with silence, and reaching the end makes Render return false.
 */
#include "audio/wav_converter.h"

#include <gtest/gtest.h>

#include "audio/stream_wrapper.h"
#include "audio_fixtures.h"
#include "core/stream.h"

namespace kel {
namespace {

using testaudio::FloatFormat;
using testaudio::MakePcm;
using testaudio::RawPcmInfo;

// A converter over raw PCM bytes behind `offset` bytes of header.
struct TRawSound {
  // The offset bytes of 0xEE play the part of a header. Because info places the data after them
  // with exactly pcm.size() bytes, neither the filler nor the 0xDD tail belongs to the sound.
  TRawSound(const TWaveFormat &f, uint32_t frames, uint32_t offset = 0)
      : format(f), pcm(MakePcm(f, frames)) {
    std::vector<uint8_t> bytes(offset, 0xEE);
    bytes.insert(bytes.end(), pcm.begin(), pcm.end());
    bytes.insert(bytes.end(), 100, 0xDD); // trailing bytes that are not sound
    stream = std::make_unique<TMemoryStream>(std::move(bytes));
    // The converter reads through a raw stream pointer. It is declared after stream, so it is
    // destroyed first and never outlives the stream.
    converter = std::make_unique<TWavConverter>(stream.get());
    info = RawPcmInfo(f, static_cast<uint32_t>(pcm.size()), offset);
  }
  // Renders everything in steps of n bytes until the end; returns the bytes delivered by
  // the calls that succeeded.
  std::vector<uint8_t> RenderAll(uint32_t n, int *calls = nullptr) {
    std::vector<uint8_t> out;
    int count = 0;
    // Each successful Render leaves at least n bytes in Output. The loop copies exactly n bytes,
    // then consumes them so the next call starts fresh.
    while (converter->Render(n)) {
      TLocalBuffer &o = converter->Output();
      out.insert(out.end(), o.Data(), o.Data() + n);
      o.Consume(n);
      // This caps the loop at 100000 calls, so a converter that never reports the end cannot hang
      // the test.
      if (++count > 100000) break;
    }
    if (calls) *calls = count;
    return out;
  }

  TWaveFormat format;
  std::vector<uint8_t> pcm;
  std::unique_ptr<TMemoryStream> stream;
  std::unique_ptr<TWavConverter> converter;
  TMediaInfo info;
};

TEST(WavConverter, SixteenAndEightBitPcmPassThroughBitExact) {
  const TWaveFormat formats[] = {MakePcmFormat(2, 44100, 16), MakePcmFormat(1, 11025, 16),
                                 MakePcmFormat(2, 11025, 16), MakePcmFormat(1, 22050, 8)};
  for (const TWaveFormat &f : formats) {
    // Rate times 10 plus channels gives each format its own trace value, for example 441002 for
    // 44.1 kHz stereo.
    SCOPED_TRACE(f.SamplesPerSec * 10 + f.Channels);
    TRawSound s(f, 10007, 44);
    ASSERT_TRUE(s.converter->Open(s.info));
    EXPECT_EQ(s.converter->OutputFormat(), f);
    EXPECT_EQ(s.converter->Resampler(), nullptr);
    // Rendering 10007 frames in blocks of 1000 frames takes 11 calls. The last call carries 7 real
    // frames and 993 frames of silence, which is why the padding must stay below n.
    const uint32_t n = 1000 * f.BlockAlign;
    const std::vector<uint8_t> out = s.RenderAll(n);
    ASSERT_GE(out.size(), s.pcm.size());
    EXPECT_TRUE(std::equal(s.pcm.begin(), s.pcm.end(), out.begin()));
    // The rest of the last block is silence.
    const uint8_t silence = f.BitsPerSample == 8 ? 128 : 0;
    for (size_t i = s.pcm.size(); i < out.size(); ++i) ASSERT_EQ(out[i], silence);
    EXPECT_LT(out.size() - s.pcm.size(), n);
  }
}

TEST(WavConverter, RenderPadsTheLastBlockThenReportsTheEnd) {
  // 10 stereo 16-bit frames make 10 × 4 = 40 bytes, less than one 64-byte render.
  TRawSound s(MakePcmFormat(2, 44100, 16), 10); // 40 bytes
  ASSERT_TRUE(s.converter->Open(s.info));
  TLocalBuffer &out = s.converter->Output();
  EXPECT_TRUE(s.converter->Render(64)); // 40 real bytes and 24 of silence
  ASSERT_EQ(out.Used(), 64u);
  EXPECT_TRUE(std::equal(s.pcm.begin(), s.pcm.end(), out.Data()));
  for (uint32_t i = 40; i < 64; ++i) EXPECT_EQ(out.Data()[i], 0);
  // While the 64 bytes are not consumed, another Render succeeds without changing them.
  EXPECT_TRUE(s.converter->Render(64)); // already there
  out.Consume(64);
  EXPECT_FALSE(s.converter->Render(64)); // the end: pure silence
  EXPECT_EQ(out.Used(), 64u);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(out.Data()[i], 0);
}

// Each source needs conversion, so the converter must report kOutputFormat and have a resampler.
// It must also read its source in chunks of whole frames.
TEST(WavConverter, ResampledSourcesDeliverTheFixedOutputFormat) {
  struct Case {
    const char *name;
    TWaveFormat source;
  };
  const Case cases[] = {
      {"24-bit 48 kHz stereo", MakePcmFormat(2, 48000, 24)},
      {"float 22 050 Hz mono", FloatFormat(1, 22050)},
      {"32-bit 44 100 Hz stereo", MakePcmFormat(2, 44100, 32)},
      {"6 channels 16-bit 32 kHz", MakePcmFormat(6, 32000, 16)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t frames = 30011;
    TRawSound s(c.source, frames);
    ASSERT_TRUE(s.converter->Open(s.info));
    EXPECT_EQ(s.converter->OutputFormat(), kOutputFormat);
    ASSERT_NE(s.converter->Resampler(), nullptr);
    EXPECT_EQ(s.converter->ChunkSize() % c.source.BlockAlign, 0u);
    int calls = 0;
    const std::vector<uint8_t> out = s.RenderAll(4 * 1024, &calls);
    // Every source frame is read; the output length follows the rate ratio.
    const double expected = frames * 44100.0 / c.source.SamplesPerSec;
    // Output frames are counted as 4 bytes each.
    const double deliveredFrames = static_cast<double>(out.size()) / 4;
    EXPECT_GE(deliveredFrames, expected - 1.0);
    // Each render is 4096 bytes, or 1024 frames, so padding in the last block may add up to 1024
    // frames.
    EXPECT_LT(deliveredFrames, expected + 1024.0);
    // The position follows the output (whole sound = its duration).
    EXPECT_NEAR(s.converter->Position(), frames * 1000.0 / c.source.SamplesPerSec, 0.1);
  }
}

// The source has 11025 × 4 = 44100 bytes per second, so every millisecond time maps to a byte
// count first. For example, 1813.9 ms gives 79992.99, which rounds to 79993 bytes; 79993 / 4 =
// 19998.25, giving frame 19998. Likewise 0.1 ms gives 4.41, which rounds to 4 bytes, or frame 1.
TEST(WavConverter, SeekLandsOnTheFrameOfTheTime) {
  const TWaveFormat f = MakePcmFormat(2, 11025, 16);
  TRawSound s(f, 20000, 12);
  ASSERT_TRUE(s.converter->Open(s.info));
  struct Case {
    double ms;
    uint32_t frame;
  };
  // frame = floor(round(ms / 1000 * 44100 bytes) / 4)
  const Case cases[] = {{0, 0}, {1000, 11025}, {500, 5512}, {0.1, 1}, {1813.9, 19998}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ms);
    // Position reports the time requested, not the time of the frame it landed on.
    s.converter->Seek(c.ms);
    EXPECT_DOUBLE_EQ(s.converter->Position(), c.ms);
    ASSERT_TRUE(s.converter->Render(4));
    int16_t lr[2];
    std::memcpy(lr, s.converter->Output().Data(), 4);
    EXPECT_EQ(lr[0], testaudio::PatternSample(c.frame, 0));
    EXPECT_EQ(lr[1], testaudio::PatternSample(c.frame, 1));
  }
  // Past the end and nonsense times: nothing more to play, nothing read outside the data.
  for (double ms : {5000.0, 1e300, std::numeric_limits<double>::infinity()}) {
    s.converter->Seek(ms);
    EXPECT_FALSE(s.converter->Render(4));
  }
  // A negative time clamps to the start, so playback is possible again.
  s.converter->Seek(-50);
  EXPECT_EQ(s.converter->Position(), 0);
  EXPECT_TRUE(s.converter->Render(4));
}

// Each case breaks one field of a valid 16-bit stereo format, and the last case is a 6-channel
// 24-bit format left as built. A refused Open must leave the output buffer unallocated.
TEST(WavConverter, OpenRefusesFormatsItCannotPlay) {
  auto bad = [](auto change) {
    TWaveFormat f = MakePcmFormat(2, 44100, 16);
    change(f);
    return f;
  };
  const TWaveFormat cases[] = {
      bad([](TWaveFormat &f) { f.Channels = 0; }),
      bad([](TWaveFormat &f) { f.Channels = 3; f.BlockAlign = 6; f.AvgBytesPerSec = 6 * 44100; }),
      bad([](TWaveFormat &f) { f.SamplesPerSec = 999; }),
      bad([](TWaveFormat &f) { f.SamplesPerSec = 192001; }),
      bad([](TWaveFormat &f) { f.BitsPerSample = 12; }),
      bad([](TWaveFormat &f) { f.BlockAlign = 0; }),
      bad([](TWaveFormat &f) { f.BlockAlign = 2; }),
      bad([](TWaveFormat &f) { f.AvgBytesPerSec = 1; }),
      bad([](TWaveFormat &f) { f.FormatTag = 0x55; }),
      MakePcmFormat(6, 44100, 24),
  };
  for (const TWaveFormat &f : cases) {
    TMemoryStream stream(std::vector<uint8_t>(64, 0));
    TWavConverter c(&stream);
    TMediaInfo info = RawPcmInfo(f, 64);
    // The codec type is set to plain PCM, so only the format fields can cause the refusal.
    info.CodecType = kCodecPcm;
    EXPECT_FALSE(c.Open(info));
    EXPECT_EQ(c.Output().Capacity(), 0u);
  }
}

// 100 frames give 400 bytes; with the 100 junk bytes the stream holds 500 bytes. One 4096-byte
// render therefore takes all of it, and the next call sees the stream's end despite the huge
// DataSize.
TEST(WavConverter, DataBeyondTheStreamEndsTheSound) {
  // A header that claims 4 GB of data over a file of a few bytes.
  TRawSound s(MakePcmFormat(2, 44100, 16), 100);
  s.info.DataSize = 0xFFFFFFF0u;
  ASSERT_TRUE(s.converter->Open(s.info));
  const std::vector<uint8_t> out = s.RenderAll(4096);
  EXPECT_EQ(out.size(), 4096u); // the real bytes, the trailing junk, then silence
}

} // namespace
} // namespace kel
