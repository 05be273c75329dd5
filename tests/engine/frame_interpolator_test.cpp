#include <gtest/gtest.h>

#include <cmath>

#include "engine/frame_interpolator.h"

namespace kel {
namespace {

TEST(FrameInterpolator, WarmUpAndHistoryPassUnchanged) {
  TFrameInterpolator f;
  // 16 warm-up samples and 32 history samples come out as they went in, however jumpy.
  for (int i = 0; i < 48; ++i) {
    double x = i * 7.0 + (i % 3) * 11.0;
    EXPECT_EQ(f.Smooth(x), x) << i;
  }
  // A steady clock is followed exactly once the history is full.
  TFrameInterpolator steady;
  for (int i = 0; i < 200; ++i) EXPECT_NEAR(steady.Smooth(i * 16.0), i * 16.0, 1e-9) << i;
}

TEST(FrameInterpolator, StepsOfTheSoundBufferBecomeAnEvenClock) {
  // The engine samples every 10 ms; the sound clock moves in steps of 40 ms.
  TFrameInterpolator f;
  double worstRaw = 0, worstSmooth = 0;
  for (int i = 0; i < 400; ++i) {
    double truth = i * 10.0, raw = 40.0 * std::floor(i / 4.0);
    double out = f.Smooth(raw);
    if (i >= 200) {
      worstRaw = std::max(worstRaw, std::fabs(raw - truth));
      worstSmooth = std::max(worstSmooth, std::fabs(out - (truth - 15))); // the steps lag 15 ms on average
    }
  }
  EXPECT_EQ(worstRaw, 30);
  EXPECT_LT(worstSmooth, 12);
}

TEST(FrameInterpolator, BypassKeepsTheHistory) {
  TFrameInterpolator f;
  for (int i = 0; i < 60; ++i) f.Smooth(i * 10.0);
  f.SetBypass(true);
  EXPECT_EQ(f.Smooth(5000), 5000); // standing still: samples pass
  EXPECT_EQ(f.Smooth(5000), 5000);
  f.SetBypass(false);
  EXPECT_TRUE(f.Bypass());
  EXPECT_EQ(f.Smooth(5010), 5010); // bypass ends after this sample
  EXPECT_FALSE(f.Bypass());
  // The ring still holds 10 ms steps: prediction 5020, the sample 5020 → exact.
  EXPECT_NEAR(f.Smooth(5020), 5020, 1e-9);
}

} // namespace
} // namespace kel
