// Smooths the show clock, which advances in steps of the sound buffer: after a warm-up, each
// output is the last output plus the mean step of the last 32 samples, corrected by one
// sixth of its error. While bypassed (the show stands still) samples pass unchanged and
// leave the history alone.
#pragma once

#include <array>
#include <cstdint>

namespace kel {

class TFrameInterpolator {
public:
  // On: at once. Off: after the next sample.
  void SetBypass(bool bypass);
  double Smooth(double x);
  bool Bypass() const { return fBypass; }

private:
  bool fBypass = false;
  bool fBypassOffPending = false;
  int32_t fWarmUp = 16;
  double fLastOutput = 0;
  double fLastRaw = 0;
  std::array<double, 32> fRing{};
  int32_t fCount = 0;
  int32_t fIndex = 0;
  double fDeltaSum = 0;
};

} // namespace kel
