/*
 * Decodes Microsoft ADPCM. Parse checks a format record and fills TAdpcmFormat. Decode walks the
 * whole blocks and calls DecodeBlock on each. DecodeBlock seeds one TChannelState per channel from
 * the block header, then runs every 4-bit code through Next. No state passes between blocks: each
 * starts from its own header.
 */
#include "audio/adpcm_decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kel {

namespace {

// Indexed by the raw code 0–15; the scale is in 256ths, so 768 triples the step and 230 shrinks
// it.
constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// The step grows by at most 768/256 per code; held below this it cannot overflow.
constexpr int kMaxDelta = INT_MAX / 768;

// Little-endian signed 16-bit read.
int16_t Le16(const uint8_t *p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

struct TChannelState {
  int Coef1, Coef2;
  int Delta;
  int Sample1, Sample2;

  // Example: code 9 gives nibble -7. With Sample1 100, Coef1 256, Coef2 0 and Delta 16, the sample
  // is 100 - 112 = -12, and Delta becomes 614·16 >> 8 = 38.
  int16_t Next(int code) {
    const int nibble = code >= 8 ? code - 16 : code;
    // 64-bit products keep large seeds and coefficients from overflowing; >> 8 drops the
    // coefficients' 8 fractional bits.
    int64_t predicted = (static_cast<int64_t>(Sample1) * Coef1 + static_cast<int64_t>(Sample2) * Coef2) >> 8;
    predicted += static_cast<int64_t>(nibble) * Delta;
    const int sample = static_cast<int>(std::clamp<int64_t>(predicted, INT16_MIN, INT16_MAX));
    Sample2 = Sample1;
    Sample1 = sample;
    Delta = std::clamp((kAdaptation[code] * Delta) >> 8, 16, kMaxDelta);
    return static_cast<int16_t>(sample);
  }
};

} // namespace

int TAdpcmFormat::MaxSamplesPerBlock(int channels, int blockAlign) {
  if (channels < 1 || channels > 2 || blockAlign < 7 * channels) return 0;
  // Two seed frames, plus two codes per byte after the 7 header bytes per channel. Mono 512 or
  // stereo 1024 both give 2 + 1010 = 1012.
  return 2 + (blockAlign - 7 * channels) * 2 / channels;
}

std::optional<TAdpcmFormat> TAdpcmFormat::Parse(int channels, int blockAlign, const uint8_t *extra,
                                                size_t extraSize) {
  if (channels < 1 || channels > 2 || blockAlign < 7 * channels || blockAlign > kMaxBlockAlign) return std::nullopt;
  if (!extra || extraSize < 4) return std::nullopt;
  TAdpcmFormat f;
  f.Channels = channels;
  f.BlockAlign = blockAlign;
  const int most = MaxSamplesPerBlock(channels, blockAlign);
  // Read as unsigned, so a high count is refused rather than turning negative.
  const int declared = static_cast<uint16_t>(Le16(extra));
  // Every block holds its two seed frames, so a declared count of 1 cannot be honoured.
  if (declared > most || declared == 1) return std::nullopt;
  f.SamplesPerBlock = declared == 0 ? most : declared;
  const int count = static_cast<uint16_t>(Le16(extra + 2));
  // Each pair takes 4 bytes, two 16-bit coefficients.
  if (count < 1 || count > kMaxCoefficients || extraSize < 4 + static_cast<size_t>(count) * 4) return std::nullopt;
  for (int i = 0; i < count * 2; ++i) f.Coefficients.push_back(Le16(extra + 4 + 2 * i));
  return f;
}

TAdpcmDecoder::TAdpcmDecoder(TAdpcmFormat format) : fFormat(std::move(format)) {}

size_t TAdpcmDecoder::BlockOutputBytes() const {
  return static_cast<size_t>(fFormat.SamplesPerBlock) * fFormat.Channels * 2;
}

size_t TAdpcmDecoder::Decode(const uint8_t *in, size_t size, int16_t *out) {
  const size_t align = static_cast<size_t>(fFormat.BlockAlign);
  const size_t samples = static_cast<size_t>(fFormat.SamplesPerBlock) * fFormat.Channels;
  const size_t blocks = size / align;
  for (size_t b = 0; b < blocks; ++b) {
    int16_t *o = out + b * samples;
    if (!DecodeBlock(in + b * align, o)) {
      ++fBadBlocks;
      std::fill_n(o, samples, int16_t{0});
    }
  }
  return blocks;
}

bool TAdpcmDecoder::DecodeBlock(const uint8_t *block, int16_t *out) {
  const int ch = fFormat.Channels;
  const int coefficients = static_cast<int>(fFormat.Coefficients.size() / 2);
  TChannelState state[2];
  for (int c = 0; c < ch; ++c) {
    const int predictor = block[c];
    // An index past the pairs fails the block, and Decode then writes it as silence.
    if (predictor >= coefficients) return false;
    state[c].Coef1 = fFormat.Coefficients[2 * predictor];
    state[c].Coef2 = fFormat.Coefficients[2 * predictor + 1];
    state[c].Delta = std::clamp<int>(Le16(block + ch + 2 * c), 16, kMaxDelta);
    state[c].Sample1 = Le16(block + 3 * ch + 2 * c);
    state[c].Sample2 = Le16(block + 5 * ch + 2 * c);
  }
  // The block opens with the two seed samples, the older one first.
  for (int c = 0; c < ch; ++c) {
    out[c] = static_cast<int16_t>(state[c].Sample2);
    out[ch + c] = static_cast<int16_t>(state[c].Sample1);
  }
  // MaxSamplesPerBlock bounds this, so the codes end inside the block: mono 512 with 1012 frames
  // reads 1010 codes from the last 505 bytes.
  const int total = (fFormat.SamplesPerBlock - 2) * ch; // codes to decode, channels interleaved
  const uint8_t *codes = block + 7 * ch;
  int16_t *o = out + 2 * ch;
  for (int i = 0; i < total; ++i) {
    // Codes alternate channels; in stereo each byte's high nibble is left and its low nibble
    // right.
    const int code = (i & 1) ? (codes[i >> 1] & 0x0F) : (codes[i >> 1] >> 4);
    o[i] = state[i % ch].Next(code);
  }
  return true;
}

} // namespace kel
