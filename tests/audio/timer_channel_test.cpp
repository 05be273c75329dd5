/*
 * Tests the playback clocks. TMixerTimerChannel takes its time from the frames an offline sound
 * device reports as played, and each Step pushes that device forward by a number of frames.
 * TSystemTimerChannel runs on a time function that the test injects. TDeviceSoundPlayer serves
 * time from a single clock that it creates on first use, even when its device cannot play. Across
 * the tests the clock stays at zero until its first tick, never goes back, and Stop and SetTime
 * leave it continuous.
 */
#include "audio/timer_channel.h"

#include <gtest/gtest.h>

#include <thread>

#include "audio/sound_player.h"
#include "audio/playback_services.h"
#include "audio/offline_sound_device.h"

namespace kel {
namespace {

// Playing starts the clock at 0, and it stays there through the first 441 frames. After the second
// step, the time measured from that point must match the frames played since then, converted to
// milliseconds, within 3 ms.
TEST(TimerChannel, ReadsZeroUntilTheFirstCursorThenFollowsThePlayedFrames) {
  TOfflineSoundDevice device;
  TMixerTimerChannel clock(device);
  EXPECT_FALSE(clock.IsPlaying());
  clock.Play();
  EXPECT_TRUE(clock.IsPlaying());
  EXPECT_EQ(clock.GetTime(), 0);
  device.Step(441); // the first tick comes 10 ms after Play
  EXPECT_EQ(clock.GetTime(), 0);
  device.Step(441);
  const double start = clock.GetTime();
  const uint64_t startFrames = clock.FramesPlayed();
  EXPECT_GT(startFrames, 0u);
  double last = start;
  for (int i = 0; i < 500; ++i) {
    // The step size varies from 441 to 519 frames, because (i % 7) * 13 ranges from 0 to 78. This
    // checks that uneven cursor updates still give a monotonic clock that tracks the frames.
    device.Step(441 + (i % 7) * 13);
    const double t = clock.GetTime();
    EXPECT_GE(t, last);
    last = t;
    const double played = (clock.FramesPlayed() - startFrames) * 1000.0 / kOutputRate;
    ASSERT_NEAR(t - start, played, 3.0) << i;
  }
}

// The device's timer and the sound card drift apart: the clock follows the card within a
// few milliseconds and never goes back.
TEST(TimerChannel, SmoothingFollowsTheCardWhenTheTimerDrifts) {
  for (double rate : {1.01, 0.99, 1.002}) {
    SCOPED_TRACE(rate);
    TOfflineSoundDevice *self = nullptr;
    // The device's own timer reports its time scaled by rate, so it runs 1% fast, 1% slow or 0.2%
    // fast against the frames it plays. The lambda reads self, which is set on the next line
    // before any Step.
    TOfflineSoundDevice device(441, [&] { return self->Time() * rate; });
    self = &device;
    TMixerTimerChannel clock(device);
    clock.Play();
    // 4410 frames (100 ms) carry the clock past its first tick before the reference is taken.
    device.Step(4410);
    const double start = clock.GetTime();
    const uint64_t startFrames = clock.FramesPlayed();
    double last = start;
    double worst = 0;
    for (int i = 0; i < 3000; ++i) { // 30 s
      device.Step(441);
      const double t = clock.GetTime();
      ASSERT_GE(t, last);
      last = t;
      const double played = (clock.FramesPlayed() - startFrames) * 1000.0 / kOutputRate;
      // The first 100 steps (1 s) are left out, so the worst error is measured only after the
      // clock has had time to follow the card.
      if (i > 100) worst = std::max(worst, std::abs((t - start) - played));
    }
    EXPECT_LE(worst, 3.0);
  }
}

// SetTime jumps straight to the value given. 44100 frames later the clock reads about 6000 ms.
// Stop freezes the reading even while the device keeps playing, and Play resumes from the frozen
// value.
TEST(TimerChannel, SetTimeAndStopKeepTheClockContinuous) {
  TOfflineSoundDevice device;
  TMixerTimerChannel clock(device);
  clock.Play();
  device.Step(4410);
  clock.SetTime(5000);
  EXPECT_DOUBLE_EQ(clock.GetTime(), 5000);
  device.Step(44100);
  EXPECT_NEAR(clock.GetTime(), 6000, 3);
  clock.Stop();
  const double stopped = clock.GetTime();
  device.Step(44100);
  EXPECT_EQ(clock.GetTime(), stopped);
  clock.Play();
  device.Step(4410);
  EXPECT_NEAR(clock.GetTime(), stopped + 100, 12); // goes on after its first tick
}

// The injected time function stands in for the timer. Play at now = 100 means that now = 350 reads
// 250. When the timer steps back, the clock holds its last value. After Stop the clock ignores the
// timer, and SetTime still applies while stopped.
TEST(SystemTimerChannel, RunsOnTheTimerAndNeverBack) {
  double now = 100;
  TSystemTimerChannel clock([&] { return now; });
  EXPECT_EQ(clock.GetTime(), 0);
  clock.Play();
  now = 350;
  EXPECT_EQ(clock.GetTime(), 250);
  now = 300; // a timer that steps back
  EXPECT_EQ(clock.GetTime(), 250);
  clock.Stop();
  now = 1000;
  EXPECT_EQ(clock.GetTime(), 250);
  clock.SetTime(10);
  EXPECT_EQ(clock.GetTime(), 10);
}

// A device that cannot play.
class TDeadDevice : public TOfflineSoundDevice {
public:
  // Reporting unavailable is enough to make the player treat this device as unusable.
  bool IsAvailable() override { return false; }
};

// CreateSoundPlayer returns null for an unusable device. A TDeviceSoundPlayer built directly on
// one creates no channels, yet still tells time from the device's timer: 44100 frames read as 1000
// ms.
TEST(SoundPlayer, WithoutAUsableDeviceThereIsNoPlayerAndTheTimerIsTheClock) {
  TPlaybackServices dead;
  dead.Device = [] { return std::make_unique<TDeadDevice>(); };
  EXPECT_EQ(CreateSoundPlayer(dead), nullptr);
  TPlaybackServices offline;
  offline.Device = [] { return std::make_unique<TOfflineSoundDevice>(); };
  EXPECT_NE(CreateSoundPlayer(offline), nullptr);
  auto device = std::make_unique<TDeadDevice>();
  // The raw pointer is kept because ownership of the device moves into the player on the next
  // line.
  TDeadDevice *raw = device.get();
  TDeviceSoundPlayer player(std::move(device), TPlaybackServices{});
  EXPECT_FALSE(player.IsAvailable());
  EXPECT_EQ(player.CreateChannel(u"any.wav", -1), nullptr);
  EXPECT_EQ(player.GetTime(), 0);
  raw->Step(44100); // the dead device's timer still runs
  EXPECT_NEAR(player.GetTime(), 1000, 1e-6);
}

// Four threads race to call GetTime and Clock. Every thread must see the same clock object, a
// mixer clock, which then advances with the device.
TEST(SoundPlayer, TheClockIsMadeOnceWhoeverAsksFirst) {
  TOfflineSoundDevice *raw = nullptr;
  auto device = std::make_unique<TOfflineSoundDevice>();
  raw = device.get();
  TDeviceSoundPlayer player(std::move(device), TPlaybackServices{});
  std::vector<std::thread> threads;
  std::vector<TTimerChannel *> seen(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      player.GetTime();
      seen[i] = &player.Clock();
    });
  for (auto &t : threads) t.join();
  for (TTimerChannel *c : seen) EXPECT_EQ(c, seen[0]);
  EXPECT_NE(dynamic_cast<TMixerTimerChannel *>(seen[0]), nullptr);
  raw->Step(4410);
  EXPECT_GT(player.GetTime(), 0);
}

} // namespace
} // namespace kel
