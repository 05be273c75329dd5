/*
 * Smooths a clock that advances in coarse steps by predicting each output from the mean of the
 * last 32 raw steps, then pulling the prediction one sixth of the way towards the raw value.
 */
#include "engine/frame_interpolator.h"

namespace kel {

void TFrameInterpolator::SetBypass(bool bypass) {
  if (bypass) {
    fBypass = true;
    fBypassOffPending = false;
  } else if (fBypass) {
    fBypassOffPending = true;
  }
}

double TFrameInterpolator::Smooth(double x) {
  double out = x;
  if (fBypass || fWarmUp > 0) {
    // The warm-up counts down only on samples taken while not bypassed; fLastRaw is still updated
    // below, so the first step after a bypass is measured from the last raw sample.
    if (!fBypass) --fWarmUp;
  } else {
    if (fCount <= 32) ++fCount; // only "more than 32" matters: no overflow in long shows
    if (fCount > 32) fDeltaSum -= fRing[fIndex];
    double d = x - fLastRaw;
    fDeltaSum += d;
    fRing[fIndex] = d;
    fIndex = (fIndex + 1) % 32;
    if (fCount > 32) {
      // Example: last output 1000 and 32 steps summing to 320 predict 1010; a raw 1016 gives 1010
      // + 6/6 = 1011.
      double predicted = fLastOutput + fDeltaSum / 32;
      out = predicted + (x - predicted) / 6;
    }
  }
  fLastOutput = out;
  fLastRaw = x;
  if (fBypassOffPending) fBypass = fBypassOffPending = false;
  return out;
}

} // namespace kel
