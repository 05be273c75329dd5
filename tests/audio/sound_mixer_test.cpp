/*
 * Exercises the mixer and its rings. A ring is filled by writing frames through FramePointer, and
 * Publish makes them visible up to a frame count. SetPlaying lets Mix consume frames at the ring's
 * own rate. Each test Adds its rings before mixing and Removes them before they are destroyed. The
 * clock lambda is captured by the mixer and drives Cursor.
 */
#include "audio/sound_mixer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kel {
namespace {

// Writes `count` frames of a constant stereo value at `from` and publishes them.
void WriteConstant(TMixRing &ring, uint64_t from, uint32_t count, int16_t left, int16_t right) {
  // Writes 4 bytes per frame, so the ring must be stereo 16-bit.
  for (uint64_t f = from; f < from + count; ++f) {
    int16_t v[2] = {left, right};
    std::memcpy(ring.FramePointer(f), v, 4);
  }
  ring.Publish(from + count);
}

TEST(SoundMixer, AnUnderrunPlaysSilenceAndThePositionMovesOn) {
  double now = 0;
  // The lambda reads `now` by reference, so changing `now` moves the mixer's clock.
  TSoundMixer mixer([&] { return now; });
  TMixRing ring(kOutputFormat, 1000);
  ASSERT_TRUE(mixer.Add(&ring));
  WriteConstant(ring, 0, 100, 1234, -1234);
  ring.SetPlaying(true);
  std::vector<int16_t> out(400);
  // Only 100 frames are published, so output frames 100 to 199 are silent, yet Played still
  // advances by all 200.
  mixer.Mix(out.data(), 200);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(out[2 * i + 1], -1234) << i;
  for (int i = 100; i < 200; ++i) ASSERT_EQ(out[2 * i], 0) << i;
  EXPECT_EQ(ring.Played(), 200u);
  EXPECT_EQ(mixer.FramesMixed(), 200u);
  // A ring that does not play is not heard and does not move.
  ring.SetPlaying(false);
  mixer.Mix(out.data(), 200);
  EXPECT_EQ(ring.Played(), 200u);
  mixer.Remove(&ring);
}

TEST(SoundMixer, RingsOfOtherRatesMoveAtTheirOwnPace) {
  struct Case {
    TWaveFormat format;
    uint64_t played; // after 44 100 output frames
  };
  // Each ring holds four seconds of published data, so one second of output (44100 frames) never
  // underruns and Played should equal the ring's rate.
  const Case cases[] = {{MakePcmFormat(2, 22050, 16), 22050}, {MakePcmFormat(1, 11025, 8), 11025},
                        {MakePcmFormat(2, 48000, 16), 48000}, {MakePcmFormat(1, 8000, 16), 8000},
                        {MakePcmFormat(2, 192000, 16), 192000}};
  for (const Case &c : cases) {
    TSoundMixer mixer([] { return 0.0; });
    TMixRing ring(c.format, 4 * c.format.SamplesPerSec);
    ASSERT_TRUE(mixer.Add(&ring));
    ring.Publish(4 * c.format.SamplesPerSec);
    ring.SetPlaying(true);
    // A null output still advances the rings.
    mixer.Mix(nullptr, 44100);
    // The 32.32 step truncates: at most a frame short over a second.
    EXPECT_NEAR(static_cast<double>(ring.Played()), static_cast<double>(c.played), 1.0);
    mixer.Remove(&ring);
  }
}

TEST(SoundMixer, SixteenRingsSumAndTheSumClamps) {
  TSoundMixer mixer([] { return 0.0; });
  std::vector<std::unique_ptr<TMixRing>> rings;
  for (int i = 0; i < 16; ++i) {
    // Odd rings are mono with 1000 per frame; even rings are stereo with 1000 on both channels.
    // Both channels reach 16 * 1000 = 16000, so a mono ring counts on each side.
    rings.push_back(std::make_unique<TMixRing>(i % 2 ? MakePcmFormat(1, 44100, 16) : kOutputFormat, 100));
    ASSERT_TRUE(mixer.Add(rings.back().get()));
    if (i % 2) {
      for (int f = 0; f < 100; ++f) {
        const int16_t v = 1000;
        std::memcpy(rings.back()->FramePointer(f), &v, 2);
      }
      rings.back()->Publish(100);
    } else {
      WriteConstant(*rings.back(), 0, 100, 1000, 1000);
    }
    rings.back()->SetPlaying(true);
  }
  std::vector<int16_t> out(20);
  mixer.Mix(out.data(), 10);
  EXPECT_EQ(out[0], 16000);
  EXPECT_EQ(out[1], 16000);
  rings[0]->SetGain(0.5f);
  // The next pass reads frames 10 to 19. Ring 0 now contributes 500, ring 2 contributes plus or
  // minus 32000, and the other 14 rings 1000 each.
  WriteConstant(*rings[2], 10, 90, 32000, -32000);
  mixer.Mix(out.data(), 10);
  EXPECT_EQ(out[0], 32767);           // 500 + 32 000 + 14 * 1 000 clamps
  EXPECT_EQ(out[1], 500 - 32000 + 14000);
  // The third pass reads frames 20 to 29: 500 - 64000 + 13 * 1000 = -50500, which clamps to
  // -32768.
  WriteConstant(*rings[2], 20, 80, -32000, -32000);
  WriteConstant(*rings[4], 20, 80, -32000, -32000);
  mixer.Mix(out.data(), 10);
  EXPECT_EQ(out[0], -32768);
  for (auto &r : rings) mixer.Remove(r.get());
}

TEST(SoundMixer, TruncatedDataIsNotPlayedUntilPublishedAgain) {
  TSoundMixer mixer([] { return 0.0; });
  TMixRing ring(kOutputFormat, 1000);
  ASSERT_TRUE(mixer.Add(&ring));
  WriteConstant(ring, 0, 1000, 7, 7);
  ring.SetPlaying(true);
  mixer.Mix(nullptr, 100);
  // After 100 frames played, 50 frames are kept ahead of the play position, so writing resumes at
  // frame 150.
  EXPECT_EQ(ring.TruncateAhead(50, 1000), 150u);
  EXPECT_EQ(ring.Written(), 150u);
  EXPECT_EQ(ring.TruncateAhead(5000, 1000), 1000u); // nothing lies that far ahead
  WriteConstant(ring, 150, 850, 9, 9);
  std::vector<int16_t> out(200);
  // This pass reads frames 100 to 199. Frames up to 149 still hold 7; frame 150, at output frame
  // 50, holds the new 9.
  mixer.Mix(out.data(), 100);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[2 * 50], 9);
  mixer.Remove(&ring);
  // CanMix refuses 24-bit samples and a rate of 999.
  EXPECT_FALSE(TMixRing::CanMix(MakePcmFormat(2, 44100, 24)));
  EXPECT_FALSE(TMixRing::CanMix(MakePcmFormat(2, 999, 16)));
}

// A pass hands the output a period at once; the cursor walks through it as its time
// passes, so it never jumps ahead of what has been heard and never goes back.
TEST(SoundMixer, CursorMovesSmoothlyThroughEachPass) {
  double now = 0;
  TSoundMixer mixer([&] { return now; });
  TMixRing ring(MakePcmFormat(2, 22050, 16), 100000);
  ASSERT_TRUE(mixer.Add(&ring));
  ring.Publish(100000);
  ring.SetPlaying(true);
  EXPECT_EQ(mixer.Cursor(ring), 0);
  // A 22050 Hz ring moves half a frame per output frame. The clock counts in milliseconds, as
  // these notes show.
  mixer.Mix(nullptr, 441); // 10 ms at now = 0: 220.5 ring frames
  double last = 0;
  struct Case {
    double now;
    double cursor;
  };
  // Halfway through the period the cursor is at 110.25. Past the period's end (25 ms) it stays at
  // 220.5 until the next pass.
  for (const Case &c : {Case{0, 0}, Case{5, 110.25}, Case{10, 220.5}, Case{25, 220.5}}) {
    now = c.now;
    const double cursor = mixer.Cursor(ring);
    EXPECT_NEAR(cursor, c.cursor, 1e-6) << c.now;
    EXPECT_GE(cursor, last);
    last = cursor;
  }
  mixer.Mix(nullptr, 441); // the next pass at 25 ms
  EXPECT_NEAR(mixer.Cursor(ring), 220.5, 1e-6);
  now = 30;
  // Five milliseconds into the pass at 25 ms adds another 110.25.
  EXPECT_NEAR(mixer.Cursor(ring), 330.75, 1e-6);
  mixer.Remove(&ring);
}

TEST(SoundMixer, SlotsAreBounded) {
  TSoundMixer mixer([] { return 0.0; });
  std::vector<std::unique_ptr<TMixRing>> rings;
  // Once every slot is filled, Add refuses more rings until one is removed.
  for (int i = 0; i < TSoundMixer::kMaxRings; ++i) {
    rings.push_back(std::make_unique<TMixRing>(kOutputFormat, 1, true));
    ASSERT_TRUE(mixer.Add(rings.back().get()));
  }
  TMixRing extra(kOutputFormat, 1, true);
  EXPECT_FALSE(mixer.Add(&extra));
  mixer.Remove(rings[7].get());
  EXPECT_TRUE(mixer.Add(&extra));
  mixer.Remove(&extra);
  for (auto &r : rings) mixer.Remove(r.get());
}

} // namespace
} // namespace kel
