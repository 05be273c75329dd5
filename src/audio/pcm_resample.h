// TPcmResampler: turns PCM of one layout and rate into another by three-point (quadratic
// Lagrange) interpolation, one block at a time, keeping its state between blocks.
//
// Sources: 8-bit unsigned, 16-bit, 24-bit (upper 16 bits) or 32-bit integer PCM, 32-bit IEEE
// float (NaN reads as 0, values beyond full scale clamp); mono, stereo, or 6 channels at 16
// bits (mixed down unscaled). Targets: 8- or 16-bit, mono or stereo. Other layouts make the
// resampler invalid (Valid() false) instead of failing later.
// One thread at a time (the converter's).
#pragma once

#include <cstdint>

#include "audio/music_types.h"

namespace kel {

class TPcmResampler {
public:
  TPcmResampler(const TWaveFormat &source, const TWaveFormat &target);

  static bool CanRead(const TWaveFormat &source);
  static bool CanWrite(const TWaveFormat &target);
  bool Valid() const { return fValid; }

  const TWaveFormat &Source() const { return fSource; }
  const TWaveFormat &Target() const { return fTarget; }

  // Bytes Convert will write for the whole frames among `inputBytes` in the current state
  // (0 when invalid). Does not change the state.
  uint64_t OutputSize(uint64_t inputBytes) const;
  // Converts the whole frames among `inputBytes` (the remainder is left to the caller);
  // `output` must hold OutputSize(inputBytes). Returns the bytes written.
  uint64_t Convert(const uint8_t *input, uint64_t inputBytes, uint8_t *output);
  // Forgets the history and the fractional position (after a seek).
  void Reset();

  // One frame of a readable source as the two working values (16-bit scale; the 6-channel
  // mix-down may exceed it).
  static void ReadFrame(const TWaveFormat &source, const uint8_t *frame, int32_t &left, int32_t &right);

private:
  void WriteFrame(uint8_t *&out, double t) const;

  TWaveFormat fSource;
  TWaveFormat fTarget;
  bool fValid = false;
  double fStep = 1.0; // source rate / target rate
  // The output position minus the frames read so far: output frames are due while it is
  // below 0. Kept as this difference so that it does not lose precision over long sounds.
  double fDue = 0.0;
  int32_t fHistory[2][3] = {}; // per working channel: two ago, one ago, current
};

} // namespace kel
