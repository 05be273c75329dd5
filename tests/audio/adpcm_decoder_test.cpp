// Microsoft ADPCM: format checks, blocks decoded exactly as the codec defines them,
// damaged blocks and partial input.
#include "audio/adpcm_decoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sound_fixtures.h"

namespace kel {
namespace {

using test::TBytes;

// Builds the codec's extra format bytes: frames per block and coefficient count as little-endian
// 16-bit values, then one (256, 0) pair per coefficient, cut to `keep` bytes. Seven pairs take 4 +
// 7 × 4 = 32 bytes, exactly the default, so eight pairs need keep 40 (36 bytes) and keep 20 leaves
// four whole pairs of seven.
TBytes Extra(int samplesPerBlock, int coefficients, size_t keep = 32) {
  TBytes e;
  test::PutLe16(e, static_cast<uint32_t>(samplesPerBlock));
  test::PutLe16(e, static_cast<uint32_t>(coefficients));
  for (int i = 0; i < coefficients; ++i) {
    test::PutLe16(e, 256);
    test::PutLe16(e, 0);
  }
  e.resize(std::min(e.size(), keep));
  return e;
}

// With 0 frames per block Parse fills the block: mono 256 gives 2 + (256 − 7) × 2 = 500 (a 7-byte
// header holding two frames), stereo 512 gives 2 + (512 − 14) = 500 and stereo 1024 gives 1012. 13
// bytes is under the 14-byte stereo header, while a lone 7-byte mono header still yields its two
// frames.
TEST(AdpcmFormat, ChecksEveryFieldBeforeUse) {
  const struct {
    const char *Case;
    int Channels, BlockAlign;
    TBytes Extra;
    int WantSamples; // 0: refused
  } cases[] = {
      {"mono 256", 1, 256, Extra(500, 7), 500},
      {"stereo 512", 2, 512, Extra(500, 7), 500},
      {"frames per block 0 means all that fit", 1, 256, Extra(0, 7), 500},
      {"fewer frames than fit", 1, 256, Extra(100, 7), 100},
      {"one coefficient pair", 2, 1024, Extra(1012, 1), 1012},
      {"no channels", 0, 256, Extra(500, 7), 0},
      {"three channels", 3, 256, Extra(500, 7), 0},
      {"block shorter than its header", 2, 13, Extra(2, 7), 0},
      {"block of just the header", 1, 7, Extra(2, 7), 2},
      {"block too long", 1, 40000, Extra(0, 7), 0},
      {"more frames than fit", 1, 256, Extra(501, 7), 0},
      {"one frame per block", 1, 256, Extra(1, 7), 0},
      {"no coefficients", 1, 256, Extra(500, 0), 0},
      {"eight coefficient pairs", 1, 256, Extra(500, 8, 40), 0},
      {"coefficients cut off", 1, 256, Extra(500, 7, 20), 0},
      {"no extra bytes", 1, 256, {}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    const auto f = TAdpcmFormat::Parse(c.Channels, c.BlockAlign, c.Extra.data(), c.Extra.size());
    // WantSamples 0 marks a case Parse must refuse; its result then converts to false.
    if (c.WantSamples == 0) {
      EXPECT_FALSE(f);
      continue;
    }
    ASSERT_TRUE(f);
    EXPECT_EQ(f->SamplesPerBlock, c.WantSamples);
    EXPECT_EQ(f->Channels, c.Channels);
  }
}

// Signal-to-noise ratio in dB over the signal's length; decoded must be at least as long. The
// noise sum is floored at 1, so an exact decode gives a finite value instead of dividing by zero.
double Snr(const std::vector<int16_t> &signal, const std::vector<int16_t> &decoded) {
  double s = 0, n = 0;
  for (size_t i = 0; i < signal.size(); ++i) {
    s += double(signal[i]) * signal[i];
    n += double(signal[i] - decoded[i]) * (signal[i] - decoded[i]);
  }
  return 10 * std::log10(s / std::max(n, 1.0));
}

TEST(AdpcmDecoder, DecodesBlocksExactlyAsEncoded) {
  const struct {
    int Channels, BlockAlign, Rate;
  } cases[] = {{1, 256, 22050}, {2, 512, 44100}, {1, 2048, 8000}, {2, 1024, 11025}, {1, 7, 8000}};
  for (const auto &c : cases) {
    // The trace reads as channels and block size, e.g. 200512 for stereo 512-byte blocks.
    SCOPED_TRACE(c.Channels * 100000 + c.BlockAlign);
    const auto signal = test::Sine(c.Rate, c.Channels, c.Rate / 2, 440, 12000);
    const auto e = test::EncodeMsAdpcm(signal, c.Channels, c.BlockAlign);
    const auto f = TAdpcmFormat::Parse(c.Channels, c.BlockAlign, e.Extra.data(), e.Extra.size());
    ASSERT_TRUE(f);
    TAdpcmDecoder d(*f);
    // Only whole blocks count; Decode returns how many it decoded, and each fills
    // BlockOutputBytes() bytes of 16-bit samples.
    const size_t blocks = e.Data.size() / c.BlockAlign;
    std::vector<int16_t> out(blocks * d.BlockOutputBytes() / 2);
    EXPECT_EQ(d.Decode(e.Data.data(), e.Data.size(), out.data()), blocks);
    // The encoder's own reconstruction is the reference, so the match is bit for bit.
    EXPECT_EQ(out, e.Decoded);
    EXPECT_EQ(d.BadBlocks(), 0u);
    // A 7-byte block is header only, two frames a block, so its closeness to the sine is not
    // checked.
    if (c.BlockAlign > 7) {
      EXPECT_GT(Snr(signal, out), 20.0); // and it is the signal
    }
  }
}

TEST(AdpcmDecoder, BadPredictorIsASilentBlockAndPartialBlocksWait) {
  const auto signal = test::Sine(22050, 2, 4000, 300, 9000);
  auto e = test::EncodeMsAdpcm(signal, 2, 512);
  const auto f = TAdpcmFormat::Parse(2, 512, e.Extra.data(), e.Extra.size());
  ASSERT_TRUE(f);
  TAdpcmDecoder d(*f);
  const size_t perBlock = d.BlockOutputBytes() / 2;
  // In a stereo block the first two bytes are the left and right predictor indices; seven
  // coefficient pairs allow only 0 to 6.
  e.Data[512 * 1 + 1] = 7; // second block, right channel: no such predictor
  // Filled with 1 so the zeros of the bad block prove it was written as silence.
  std::vector<int16_t> out(3 * perBlock, 1);
  // Three blocks and a bit: the bit is left for later.
  EXPECT_EQ(d.Decode(e.Data.data(), 3 * 512 + 100, out.data()), 3u);
  EXPECT_EQ(d.BadBlocks(), 1u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + perBlock, e.Decoded.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + perBlock, out.begin() + 2 * perBlock, [](int16_t v) { return v == 0; }));
  EXPECT_TRUE(std::equal(out.begin() + 2 * perBlock, out.end(), e.Decoded.begin() + 2 * perBlock));
  // 511 bytes are short of one 512-byte block, so Decode returns 0.
  EXPECT_EQ(d.Decode(e.Data.data(), 511, out.data()), 0u);
}

TEST(AdpcmDecoder, ExtremeCodesStayInRange) {
  // Blocks of maximal codes and deltas: the step saturates, samples clamp, nothing overflows.
  TBytes extra = Extra(0, 7);
  const auto f = TAdpcmFormat::Parse(1, 1024, extra.data(), extra.size());
  ASSERT_TRUE(f);
  TAdpcmDecoder d(*f);
  // 0x77 is all +7 nibbles, 0x88 all −8, 0x78 alternates; for 0x78 only the block count is
  // checked.
  for (uint8_t code : {0x77, 0x88, 0x78}) {
    TBytes block(1024, code);
    // Predictor 0 selects the (256, 0) pair of Extra; the rest of the header and every data byte
    // keep the code value.
    block[0] = 0;
    block[1] = 0xFF; // delta 0x7FFF
    block[2] = 0x7F;
    std::vector<int16_t> out(d.BlockOutputBytes() / 2);
    EXPECT_EQ(d.Decode(block.data(), block.size(), out.data()), 1u);
    if (code == 0x77) {
      EXPECT_EQ(out.back(), 32767);
    } else if (code == 0x88) {
      EXPECT_EQ(out.back(), -32768);
    }
  }
}

} // namespace
} // namespace kel
