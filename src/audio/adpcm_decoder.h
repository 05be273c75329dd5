// TAdpcmDecoder: Microsoft ADPCM blocks to 16-bit PCM, our own implementation of the
// codec (block header with predictor index, delta and two seed samples per channel, then
// 4-bit codes, high nibble first).
//
// The format is validated once (TAdpcmFormat::Parse); blocks are then decoded whole: the
// caller keeps a partial block until the rest arrives and drops a short last block.
// Pure computation, no shared state: any thread, one decoder per sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kel {

struct TAdpcmFormat {
  static constexpr int kMaxCoefficients = 7; // what fits in the 32 format bytes a sound keeps
  static constexpr int kMaxBlockAlign = 32768;

  int Channels = 0;
  int BlockAlign = 0;      // bytes per block
  int SamplesPerBlock = 0; // frames per block
  std::vector<int16_t> Coefficients; // pairs (coef1, coef2)

  // Checks a wave format of tag 2: channels 1–2, a block long enough for its headers and
  // at most kMaxBlockAlign, 1–7 coefficient pairs, a frame count per block the block can
  // hold (0 in the file means "as many as fit"). `extra` holds the bytes after the
  // extra-size word: frames per block (16 bits), coefficient count (16 bits), the pairs.
  // Nothing when any check fails.
  static std::optional<TAdpcmFormat> Parse(int channels, int blockAlign, const uint8_t *extra, size_t extraSize);
  // Frames a block of this alignment and channel count can hold.
  static int MaxSamplesPerBlock(int channels, int blockAlign);
};

class TAdpcmDecoder {
public:
  explicit TAdpcmDecoder(TAdpcmFormat format);

  const TAdpcmFormat &Format() const { return fFormat; }
  // Bytes of 16-bit PCM one block decodes to.
  size_t BlockOutputBytes() const;

  // Decodes the whole blocks in `in` (at most `size` bytes) into `out`, which must hold
  // BlockOutputBytes() per block; returns the number of blocks decoded (the bytes after
  // them are a partial block for the caller to keep). A block whose predictor index is
  // out of range decodes as silence, so the sound keeps its length; such blocks are
  // counted in BadBlocks().
  size_t Decode(const uint8_t *in, size_t size, int16_t *out);

  uint64_t BadBlocks() const { return fBadBlocks; }

private:
  bool DecodeBlock(const uint8_t *block, int16_t *out);

  TAdpcmFormat fFormat;
  uint64_t fBadBlocks = 0;
};

} // namespace kel
