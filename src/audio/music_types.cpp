/*
 * Holds the out-of-line check that a wave header can be read as plain PCM.
 */
#include "audio/music_types.h"

namespace kel {

bool IsPlayablePcmFormat(const TWaveFormat &f) {
  const bool isFloat = f.FormatTag == kWaveFormatIeeeFloat;
  if (f.FormatTag != kWaveFormatPcm && !isFloat) return false;
  const unsigned bits = f.BitsPerSample;
  if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
  const unsigned ch = f.Channels;
  if (!(ch == 1 || ch == 2 || (ch == 6 && bits == 16 && !isFloat))) return false;
  if (f.SamplesPerSec < 1000 || f.SamplesPerSec > 192000) return false;
  // For example, stereo at 24 bits needs BlockAlign 6, and 32-bit float stereo needs 8.
  if (f.BlockAlign != ch * (bits / 8)) return false;
  // Compared in 64 bits so the product cannot wrap.
  return uint64_t{f.AvgBytesPerSec} == uint64_t{f.BlockAlign} * f.SamplesPerSec;
}

} // namespace kel
