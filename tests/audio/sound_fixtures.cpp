/*
 * Builds byte-exact sound files in memory for the decoder tests and opens them the way playback
 * does. Little-endian writers feed the RIFF, "fmt " and PCM builders. A small Microsoft ADPCM
 * encoder packs blocks and records the samples its own decoding step rebuilds, so a test can
 * compare a real decoder against that list. MPEG header and ID3 tag builders cover compressed
 * input. RenderAll and OpenSound then take bytes through probing, decoder creation, Open and
 * rendering.
 */
#include "sound_fixtures.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "audio/decoder_factory.h"
#include "audio/mp3_shift_stream.h"
#include "audio/media_info_extractor.h"
#include "audio/stream_wrapper.h"

namespace kel::test {

// Writes the low 16 bits of v, low byte first, and ignores higher bits.
void PutLe16(TBytes &b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// For example, 0x12345678 becomes the bytes 78 56 34 12.
void PutLe32(TBytes &b, uint32_t v) {
  PutLe16(b, v & 0xFFFF);
  PutLe16(b, v >> 16);
}

TBytes MakeRiff(const std::vector<TChunk> &chunks) {
  TBytes body;
  for (const TChunk &c : chunks) {
    body.insert(body.end(), c.Id.begin(), c.Id.begin() + 4);
    // A non-negative DeclaredSize is written in place of the real length, but the body written and
    // its padding still follow the real body.
    PutLe32(body, c.DeclaredSize >= 0 ? static_cast<uint32_t>(c.DeclaredSize) : static_cast<uint32_t>(c.Body.size()));
    body.insert(body.end(), c.Body.begin(), c.Body.end());
    // An odd body gets one zero pad byte, which the declared chunk size does not count.
    if (c.Body.size() % 2) body.push_back(0);
  }
  TBytes out = {'R', 'I', 'F', 'F'};
  // The RIFF size counts "WAVE" plus all chunks. One "data" chunk with a 3-byte body gives a
  // 12-byte body (8 header, 3 data, 1 pad) and a RIFF size of 16.
  PutLe32(out, static_cast<uint32_t>(body.size() + 4));
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TBytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg, uint16_t block, uint16_t bits,
               const TBytes &extra, bool withExtraSize) {
  TBytes b;
  PutLe16(b, tag);
  PutLe16(b, channels);
  PutLe32(b, rate);
  PutLe32(b, avg);
  PutLe16(b, block);
  PutLe16(b, bits);
  // With withExtraSize false the result is the 16-byte form and `extra` is ignored.
  if (withExtraSize) {
    PutLe16(b, static_cast<uint32_t>(extra.size()));
    b.insert(b.end(), extra.begin(), extra.end());
  }
  return b;
}

TBytes MakeWav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const TBytes &data) {
  // Stereo 16-bit gives 4-byte blocks and, at 44100 Hz, an average of 176400 bytes per second.
  const uint16_t block = static_cast<uint16_t>(channels * bits / 8);
  return MakeRiff({{"fmt ", FmtBody(tag, channels, rate, block * rate, block, bits, {}, false)}, {"data", data}});
}

TBytes PcmBytes(const std::vector<int16_t> &samples, int bits, bool isFloat, uint8_t low) {
  TBytes b;
  for (int16_t s : samples) {
    if (isFloat) {
      // Writes the bit pattern of s / 32768 as a 32-bit float, so -32768 becomes exactly -1.0.
      const float f = s / 32768.0f;
      uint32_t u;
      std::memcpy(&u, &f, 4);
      PutLe32(b, u);
    } else if (bits == 8) {
      // Keeps the top byte and shifts it to unsigned: -32768 gives 0 and 32767 gives 255.
      b.push_back(static_cast<uint8_t>((s >> 8) + 128));
    } else if (bits == 16) {
      PutLe16(b, static_cast<uint16_t>(s));
    } else if (bits == 24) {
      // The `low` byte comes first, so the 24-bit value is s << 8 | low.
      b.push_back(low);
      PutLe16(b, static_cast<uint16_t>(s));
    } else {
      // Any width other than 8, 16 or 24 writes 32 bits, with `low` in the lower half.
      PutLe16(b, low);
      PutLe16(b, static_cast<uint16_t>(s));
    }
  }
  return b;
}

namespace {

// Each predictor index selects a pair of weights, scaled by 256, applied to the last and the
// one-before-last sample.
constexpr int kCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
// Indexed by the 4-bit code; the step size becomes delta * entry >> 8.
constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

struct TEncoderChannel {
  int Delta = 16;

  // Codes and the samples a decoder rebuilds from them, for samples x[2..n) after the
  // seeds x[0], x[1] with predictor p; returns the squared error.
  double Run(const std::vector<int> &x, int p, int delta, std::vector<int> *codes, std::vector<int> *out,
             int *endDelta) const {
    // Both seeds are taken as exact. Only x[2..n) is coded, so x must hold at least two samples.
    int s2 = x[0], s1 = x[1];
    double error = 0;
    for (size_t i = 2; i < x.size(); ++i) {
      // For p = 1, s1 = 100 and s2 = 90: (51200 - 23040) >> 8 = 110.
      const int predicted = (s1 * kCoefficients[p][0] + s2 * kCoefficients[p][1]) >> 8;
      int code = static_cast<int>(std::lround(static_cast<double>(x[i] - predicted) / delta));
      code = std::clamp(code, -8, 7);
      const int value = std::clamp(predicted + code * delta, -32768, 32767);
      error += static_cast<double>(value - x[i]) * (value - x[i]);
      s2 = s1;
      s1 = value;
      // code & 15 stores the 4-bit two's-complement form, so -1 becomes 15.
      if (codes) codes->push_back(code & 15);
      if (out) out->push_back(value);
      // The step never falls below 16. With delta 16 and code 0, 230 * 16 >> 8 = 14, which is
      // raised to 16.
      delta = std::max(16, (kAdaptation[code & 15] * delta) >> 8);
    }
    if (endDelta) *endDelta = delta;
    return error;
  }
};

} // namespace

TAdpcmEncoded EncodeMsAdpcm(const std::vector<int16_t> &samples, int channels, int blockAlign) {
  TAdpcmEncoded e;
  // Seven header bytes per channel, and two codes per remaining byte. For mono with 256-byte
  // blocks: 2 + 249 * 2 = 500 frames.
  e.SamplesPerBlock = 2 + (blockAlign - 7 * channels) * 2 / channels;
  PutLe16(e.Extra, static_cast<uint32_t>(e.SamplesPerBlock));
  PutLe16(e.Extra, 7);
  for (const auto &c : kCoefficients) {
    PutLe16(e.Extra, static_cast<uint16_t>(c[0]));
    PutLe16(e.Extra, static_cast<uint16_t>(c[1]));
  }
  // A trailing partial frame is dropped.
  const size_t frames = samples.size() / channels;
  const size_t blocks = (frames + e.SamplesPerBlock - 1) / e.SamplesPerBlock;
  std::vector<TEncoderChannel> state(channels);
  for (size_t b = 0; b < blocks; ++b) {
    std::vector<std::vector<int>> codes(channels), decoded(channels);
    std::vector<int> predictors(channels), deltas(channels);
    std::vector<std::vector<int>> x(channels);
    for (int c = 0; c < channels; ++c) {
      for (int i = 0; i < e.SamplesPerBlock; ++i) {
        const size_t f = b * e.SamplesPerBlock + i;
        // Frames past the end are coded as zeros, so the last block and Decoded always cover whole
        // blocks.
        x[c].push_back(f < frames ? samples[f * channels + c] : 0);
      }
      double best = -1;
      for (int p = 0; p < 7; ++p) {
        // Trial runs pass the current delta and keep no codes, so the state does not change. The
        // lowest squared error wins, and a tie keeps the lower predictor.
        const double err = state[c].Run(x[c], p, state[c].Delta, nullptr, nullptr, nullptr);
        if (best < 0 || err < best) {
          best = err;
          predictors[c] = p;
        }
      }
      // The header carries the delta at the start of the block. The delta reached at the end
      // carries into the next block of that channel.
      deltas[c] = state[c].Delta;
      int endDelta = 16;
      state[c].Run(x[c], predictors[c], state[c].Delta, &codes[c], &decoded[c], &endDelta);
      state[c].Delta = endDelta;
    }
    TBytes block;
    for (int c = 0; c < channels; ++c) block.push_back(static_cast<uint8_t>(predictors[c]));
    for (int c = 0; c < channels; ++c) PutLe16(block, static_cast<uint16_t>(deltas[c]));
    // The later seed x[1] is written before x[0].
    for (int c = 0; c < channels; ++c) PutLe16(block, static_cast<uint16_t>(x[c][1]));
    for (int c = 0; c < channels; ++c) PutLe16(block, static_cast<uint16_t>(x[c][0]));
    std::vector<int> interleaved;
    for (int i = 0; i < e.SamplesPerBlock - 2; ++i)
      for (int c = 0; c < channels; ++c) interleaved.push_back(codes[c][i]);
    for (size_t i = 0; i < interleaved.size(); i += 2)
      block.push_back(static_cast<uint8_t>(interleaved[i] << 4 | (i + 1 < interleaved.size() ? interleaved[i + 1] : 0)));
    // Zero-fills the block out to blockAlign.
    block.resize(static_cast<size_t>(blockAlign), 0);
    e.Data.insert(e.Data.end(), block.begin(), block.end());
    // The seeds come first, then the rebuilt values, frames interleaved across channels as the
    // block stores them.
    for (int c = 0; c < channels; ++c) e.Decoded.push_back(static_cast<int16_t>(x[c][0]));
    for (int c = 0; c < channels; ++c) e.Decoded.push_back(static_cast<int16_t>(x[c][1]));
    for (int i = 0; i < e.SamplesPerBlock - 2; ++i)
      for (int c = 0; c < channels; ++c) e.Decoded.push_back(static_cast<int16_t>(decoded[c][i]));
  }
  return e;
}

TBytes MakeAdpcmWav(const TAdpcmEncoded &e, int channels, uint32_t rate, int blockAlign) {
  // Computed in 64 bits. 22050 Hz with 256-byte blocks of 500 frames gives 5644800 / 500 = 11289,
  // truncated.
  const uint32_t avg = static_cast<uint32_t>(static_cast<uint64_t>(rate) * blockAlign / e.SamplesPerBlock);
  // Tag 2 with 4 bits, and the 32 extra bytes after their size word.
  return MakeRiff({{"fmt ", FmtBody(2, static_cast<uint16_t>(channels), rate, avg, static_cast<uint16_t>(blockAlign), 4,
                                    e.Extra)},
                   {"data", e.Data}});
}

TBytes MpegHeader(int versionBits, int layerBits, int bitRateIndex, int sampleRateIndex, bool padding, int mode) {
  // 0xFF plus the top three bits of byte 1 form the sync run. The lowest bit of byte 1 is always
  // set. Byte 3 carries only `mode` in its top two bits.
  return {0xFF, static_cast<uint8_t>(0xE0 | versionBits << 3 | layerBits << 1 | 1),
          static_cast<uint8_t>(bitRateIndex << 4 | sampleRateIndex << 2 | (padding ? 2 : 0)),
          static_cast<uint8_t>(mode << 6)};
}

TBytes Id3v2(uint32_t body) {
  TBytes t = {'I', 'D', '3', 3, 0, 0};
  // The size is split into four 7-bit bytes: 300 gives 00 00 02 2C.
  for (int shift = 21; shift >= 0; shift -= 7) t.push_back(static_cast<uint8_t>((body >> shift) & 0x7F));
  // The tag is the 10-byte header followed by `body` zero bytes.
  t.resize(10 + body, 0);
  return t;
}

TBytes Id3v1() {
  TBytes t(128, ' ');
  t[0] = 'T';
  t[1] = 'A';
  t[2] = 'G';
  return t;
}

TBytes RenderAll(TWavConverter &converter, uint32_t n, size_t maxBytes) {
  TBytes out;
  // The limit is checked before each step, so the result can exceed maxBytes by up to n - 1 bytes.
  for (bool more = true; more && out.size() < maxBytes;) {
    more = converter.Render(n);
    TLocalBuffer &o = converter.Output();
    // Only full n-byte steps are kept. A step with fewer bytes ready ends the loop, and those
    // bytes are not copied.
    if (o.Used() < n) break;
    out.insert(out.end(), o.Data(), o.Data() + n);
    o.Consume(n);
  }
  return out;
}

std::vector<int16_t> AsSamples(const TBytes &bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  // Copies in host byte order and drops an odd trailing byte.
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

TOpenSound OpenSound(const TBytes &bytes, const std::string &name) {
  TOpenSound s;
  s.Stream = std::make_unique<TMemoryStream>(bytes);
  const UString uname = FromUtf8(name);
  s.Probed = TMediaInfoExtractor::Extract(s.Stream.get(), uname, s.Info);
  // When probing fails, the result has no converter and Opened is false.
  if (!s.Probed) return s;
  // Info keeps the probed record unchanged; only the copy is adjusted for the decoder.
  TMediaInfo copy = s.Info;
  if (copy.RiffWrapped && copy.CodecType == kCodecMpeg && copy.DataOffset != 0) {
    // The shift stream takes ownership of the memory stream and presents the MPEG data from
    // position 0, so the copy's offset is zeroed to match.
    s.Stream = std::make_unique<TMp3ShiftStream>(std::move(s.Stream), copy.DataOffset);
    copy.DataOffset = 0;
  }
  s.Converter = CreateDecoder(s.Stream.get(), uname, copy);
  // Opened requires both a created converter and a successful Open.
  s.Opened = s.Converter && s.Converter->Open(copy);
  return s;
}

} // namespace kel::test
