/*
 * Parses the time and millisecond arguments of kelshow commands and builds the fixed header of the
 * 16-bit stereo WAV files they write.
 */
#include "tool_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/text_fields.h"

namespace kel::tool {

bool ParseMs(const std::string &text, double &value, double max) {
  return ReadDecimal(text, value, TNumberMatch::Whole) && value >= 0 && value <= max;
}

bool ParseShowTime(const std::string &text, double &value) {
  char *end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && !*end && std::isfinite(value);
}

namespace {

void PutLe(std::string &out, uint32_t v, int bytes) {
  // Little-endian: 0x12345678 with 4 bytes appends 78 56 34 12.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

std::string StereoWavHeader(uint64_t dataBytes) {
  // Clamped so that size + 36 (the RIFF size) still fits in 32 bits.
  const auto size = static_cast<uint32_t>(std::min<uint64_t>(dataBytes, 0xFFFFFFFFu - 36));
  std::string h = "RIFF";
  PutLe(h, size + 36, 4);
  h += "WAVEfmt ";
  PutLe(h, 16, 4);
  PutLe(h, 1, 2);
  PutLe(h, 2, 2);
  PutLe(h, 44100, 4);
  // Byte rate is 44100 frames × 2 channels × 2 bytes = 176400, and the block align is 2 × 2 = 4.
  PutLe(h, 176400, 4);
  PutLe(h, 4, 2);
  PutLe(h, 16, 2);
  h += "data";
  PutLe(h, size, 4);
  return h;
}

} // namespace kel::tool
