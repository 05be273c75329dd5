// Fuzz target: the MS ADPCM format check and block decoder. The input is a 4-byte
// header (channels, block align), the 32 format bytes, then the blocks.
#include <cstring>
#include <vector>

#include "audio/adpcm_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4 + 32 || size > (1 << 20)) return 0;
  const int channels = data[0] % 4;
  const int blockAlign = data[2] | data[3] << 8;
  const auto format = kel::TAdpcmFormat::Parse(channels, blockAlign, data + 4, 32);
  if (!format) return 0;
  kel::TAdpcmDecoder decoder(*format);
  const uint8_t *blocks = data + 36;
  const size_t bytes = size - 36;
  std::vector<int16_t> out(bytes / format->BlockAlign * decoder.BlockOutputBytes() / 2 + 1);
  const size_t done = decoder.Decode(blocks, bytes, out.data());
  if (done != bytes / format->BlockAlign) __builtin_trap(); // every whole block decodes
  return 0;
}
