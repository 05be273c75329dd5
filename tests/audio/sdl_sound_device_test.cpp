// The real device path through SDL's dummy and disk drivers (no sound card needed).
#include "audio/sdl_sound_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "audio/playback_services.h"
#include "audio/timer_channel.h"
#include "audio_test_bed.h"
#include "core/stream.h"

namespace kel {
namespace {

using testaudio::TAudioTestBed;

// Waits (polling) until `done` or a generous deadline: a guard against a hang, not a speed
// check.
template <class F> bool WaitFor(F done, int seconds = 10) {
  // Deadlines use steady_clock, so a change of the wall clock cannot cut a wait short or stretch
  // it. The helper returns true as soon as done() holds and false only after the deadline. It
  // polls every 5 ms, so done() runs many times, which lets a caller put assertions inside it, as
  // the clock check below does.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class SdlDevice : public ::testing::Test {
protected:
  // The third argument, 1, overwrites a value left by an earlier test. Every test here calls this
  // before it constructs TSdlSoundDevice, so the device sees the chosen driver.
  void UseDriver(const char *driver) { ::setenv("SDL_AUDIODRIVER", driver, 1); }
  // Only SDL_AUDIODRIVER is cleared here; the disk test clears its own extra variables itself.
  void TearDown() override { ::unsetenv("SDL_AUDIODRIVER"); }
};

TEST_F(SdlDevice, DummyDriverPlaysASoundToItsEndOnTheCardsClock) {
  UseDriver("dummy");
  auto device = std::make_unique<TSdlSoundDevice>();
  ASSERT_TRUE(device->IsAvailable());
  EXPECT_FALSE(device->Silent());
  TAudioTestBed bed(std::move(device));
  // 13230 frames at 44.1 frames per ms gives 300 ms.
  bed.AddSound(u"s.wav", kOutputFormat, 13230); // 300 ms
  TSoundChannel *channel = bed.Player().CreateChannel(u"s.wav", -1);
  ASSERT_NE(channel, nullptr);
  // The flag is atomic because the end callback may be raised away from this thread while WaitFor
  // keeps reading it.
  std::atomic<bool> ended{false};
  channel->SetOnEnd([&](TChannel &) { ended = true; });
  // The time is taken before Play, so the check below measures 200 ms from a point ahead of
  // playback.
  const double t0 = bed.Player().GetTime();
  ASSERT_TRUE(channel->Play(0));
  // Reaching a position past 100 ms shows that the card is really consuming the sound, not only
  // reporting its start.
  EXPECT_TRUE(WaitFor([&] { return channel->GetPosition() > 100; }));
  ASSERT_TRUE(WaitFor([&] { return ended.load(); }));
  EXPECT_FALSE(channel->IsPlaying());
  // The clock moves on and never back.
  double last = bed.Player().GetTime();
  // Each poll asserts that the time did not go back since the previous poll, then stores that
  // time. The wait ends once the time has passed t0 + 200 ms.
  EXPECT_TRUE(WaitFor([&] {
    const double t = bed.Player().GetTime();
    EXPECT_GE(t, last);
    last = t;
    return t > t0 + 200;
  }));
  // The channel is deleted here while bed and its player still exist.
  delete channel;
}

TEST_F(SdlDevice, ALostCardGoesOnSilentlyOnTheTimer) {
  UseDriver("dummy");
  auto device = std::make_unique<TSdlSoundDevice>();
  ASSERT_TRUE(device->IsAvailable());
  // Ownership moves into bed, so a raw pointer is kept to reach the device afterwards. It stays
  // valid only while bed lives.
  TSdlSoundDevice *raw = device.get();
  TAudioTestBed bed(std::move(device));
  // 22050 frames is 500 ms, long enough for the loss to come mid-sound.
  bed.AddSound(u"s.wav", kOutputFormat, 22050);
  TSoundChannel *channel = bed.Player().CreateChannel(u"s.wav", -1);
  ASSERT_NE(channel, nullptr);
  std::atomic<bool> ended{false};
  channel->SetOnEnd([&](TChannel &) { ended = true; });
  ASSERT_TRUE(channel->Play(0));
  // The test waits for 50 ms of player time so the loss comes while the sound plays.
  ASSERT_TRUE(WaitFor([&] { return bed.Player().GetTime() > 50; }));
  // After the loss the device is expected to report Silent while still IsAvailable. The player
  // then keeps time without the card, and the next waits check that time advances and the sound
  // still ends.
  raw->SimulateDeviceLoss();
  EXPECT_TRUE(raw->Silent());
  EXPECT_TRUE(raw->IsAvailable());
  const double lost = bed.Player().GetTime();
  EXPECT_TRUE(WaitFor([&] { return bed.Player().GetTime() > lost + 200; }));
  EXPECT_TRUE(WaitFor([&] { return ended.load(); }));
  delete channel;
}

TEST_F(SdlDevice, WithoutAUsableDriverTheDeviceIsNotAvailable) {
  // A driver name SDL does not know, so the device cannot open.
  UseDriver("kel_no_such_driver");
  TSdlSoundDevice device;
  EXPECT_FALSE(device.IsAvailable());
  // The environment variable is still set, so the player this would build has the same unusable
  // SDL device. Null is the expected result.
  EXPECT_EQ(CreateSoundPlayer(TPlaybackServices{}), nullptr) << "the SDL2 device, not usable";
}

// The disk driver writes what the callback delivered: our mixed PCM, bit for bit.
TEST_F(SdlDevice, DiskDriverReceivesTheMixedSamples) {
  namespace fs = std::filesystem;
  // The process id in the file name keeps parallel test processes from writing to the same file.
  const fs::path file = fs::temp_directory_path() / ("kel_audio_disk_" + std::to_string(::getpid()) + ".raw");
  UseDriver("disk");
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ::setenv("SDL_DISKAUDIODELAY", "5", 1);
  {
    auto device = std::make_unique<TSdlSoundDevice>();
    ASSERT_TRUE(device->IsAvailable());
    TAudioTestBed bed(std::move(device));
    // 8820 frames at 44.1 frames per ms gives 200 ms.
    bed.AddSound(u"s.wav", kOutputFormat, 8820); // 200 ms
    TSoundChannel *channel = bed.Player().CreateChannel(u"s.wav", -1);
    ASSERT_NE(channel, nullptr);
    std::atomic<bool> ended{false};
    channel->SetOnEnd([&](TChannel &) { ended = true; });
    ASSERT_TRUE(channel->Play(0));
    ASSERT_TRUE(WaitFor([&] { return ended.load(); }));
    delete channel;
    // Everything happens inside this block, so the device is closed and the file finished before
    // it is read below.
    bed.Close(); // closes the device: the file is complete
  }
  ::unsetenv("SDL_DISKAUDIOFILE");
  ::unsetenv("SDL_DISKAUDIODELAY");
  const std::vector<uint8_t> bytes = ReadFileBytes(file.string());
  fs::remove(file);
  // The bytes are read as interleaved 16-bit samples in host byte order. An odd final byte is
  // dropped by the division.
  std::vector<int16_t> written(bytes.size() / 2);
  std::memcpy(written.data(), bytes.data(), written.size() * 2);
  // Frames 1000..1999 of the sound must appear in a row.
  std::vector<int16_t> wanted;
  // Frames from 1000 on skip the faded first frame and any silence the driver wrote before the
  // sound. 1000 stereo frames make 2000 expected samples.
  for (uint32_t i = 1000; i < 2000; ++i) {
    wanted.push_back(testaudio::PatternSample(i, 0));
    wanted.push_back(testaudio::PatternSample(i, 1));
  }
  // std::search needs the samples to appear as one unbroken run, so the sound must reach the file
  // exactly, in order, with nothing in between.
  EXPECT_NE(std::search(written.begin(), written.end(), wanted.begin(), wanted.end()), written.end());
}

} // namespace
} // namespace kel
