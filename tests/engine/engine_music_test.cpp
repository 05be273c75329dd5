// The engine on the music player's clock: the real player without threads over the offline
// device, stepped with the engine, so the show's time is the frames the card has played.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/built_in_services.h"
#include "audio/sound_player.h"
#include "audio/playback_services.h"
#include "audio/offline_sound_device.h"
#include "audio/sdl_sound_device.h"
#include "engine/sound_show_clock.h"
#include "engine_fixture.h"

namespace kel::test {
namespace {

// Left: the frame index mod 32 000; right: 1000 × id + the index div 32 000.
std::vector<uint8_t> CountingWav(int id, uint32_t frames) {
  // Builds a 44-byte PCM WAV header: 16-bit stereo at 44100 Hz, byte rate 176400 = 44100 × 4,
  // block align 4. The RIFF size is 36 plus the data bytes.
  std::vector<uint8_t> out;
  // Writes the low `bytes` bytes of v, least significant first.
  auto put = [&](uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
  };
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put(36 + 4 * frames, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4);
  put(1, 2), put(2, 2), put(44100, 4), put(176400, 4), put(4, 2), put(16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put(4 * frames, 4);
  // For file 2, frame 40000 holds left 8000 and right 2001. A sample pair thus names the file and
  // the position within it, and each value stays below the int16 limit.
  for (uint32_t i = 0; i < frames; ++i) {
    put(i % 32000, 2);
    put(1000u * id + i / 32000, 2);
  }
  return out;
}

std::string Show(const std::string &main, const std::string &slides) {
  return "[Main]\nopt_slidescount=3\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos3=3000\n"
         "opt_pausewheninactive=0\nopt_repeat=close\nopt_scr_width=640\nopt_scr_height=480\n" + main + slides;
}

class EngineMusicTest : public EngineTest {
protected:
  // An engine whose music player is the real one, stepped by the test with its device.
  std::unique_ptr<TKelEngine> MakeSoundEngine() {
    auto engine = MakeEngine(std::make_unique<TRecordingController>());
    engine->ShowClockFactory = [this](TKelSource *model) -> std::unique_ptr<IShowClock> {
      // 441 frames is one 10 ms period at 44100 Hz. Ownership of the device and player moves into
      // the clock, so fDevice and fPlayer are non-owning and valid only while the engine's clock
      // lives.
      auto device = std::make_unique<TOfflineSoundDevice>(441);
      fDevice = device.get();
      TShowMusicPlayer::TOptions options;
      // Without a thread the player advances only when Period calls Step.
      options.Threaded = false;
      // Files are served from fFiles by name; an unknown name yields no stream.
      options.Streams.Open = [this](void *, UStringView name) -> std::unique_ptr<TStream> {
        auto it = fFiles.find(UString(name));
        return it == fFiles.end() ? nullptr : std::make_unique<TMemoryStream>(it->second);
      };
      options.Streams.Close = [](void *, std::unique_ptr<TStream>) {};
      auto player = std::make_unique<TShowMusicPlayer>(
          *model, std::make_unique<TDeviceSoundPlayer>(std::move(device), BuiltInPlaybackServices()), options);
      fPlayer = player.get();
      return std::make_unique<TSoundShowClock>(model, std::move(player));
    };
    return engine;
  }
  // One 10 ms period: the engine's step, the player's tick and the card's output.
  void Period(TKelEngine &engine) {
    // One period runs the engine step, the posted user-interface work, the player tick, then 441
    // frames from the device. The interleaved left/right samples are appended to fOutput.
    engine.Step();
    fApplication.ProcessPosted();
    if (fPlayer) fPlayer->Step();
    if (fDevice) {
      std::vector<int16_t> out(2 * 441);
      fDevice->Step(441, out.data());
      fOutput.insert(fOutput.end(), out.begin(), out.end());
    }
  }
  bool PeriodsUntil(TKelEngine &engine, const std::function<bool()> &done, int limit = 1000) {
    for (int i = 0; i < limit; ++i) {
      Period(engine);
      if (done()) return true;
    }
    return false;
  }
  int64_t FirstFrameOf(int id, size_t from = 0) const {
    // A frame matches file id when its right sample is in [1000·id, 1000·(id+1)) and its left
    // sample is not negative. The result is the frame's index in fOutput.
    for (size_t f = from; 2 * f + 1 < fOutput.size(); ++f)
      if (fOutput[2 * f + 1] >= 1000 * id && fOutput[2 * f + 1] < 1000 * (id + 1) && fOutput[2 * f] >= 0)
        return static_cast<int64_t>(f);
    return -1;
  }

  std::map<UString, std::vector<uint8_t>> fFiles;
  TOfflineSoundDevice *fDevice = nullptr;
  TShowMusicPlayer *fPlayer = nullptr;
  std::vector<int16_t> fOutput;
};

TEST_F(EngineMusicTest, TheShowFollowsTheCardsClockAndTheCommentStartsWithItsSlide) {
  fFiles[u"two.wav"] = CountingWav(2, 44100);
  auto engine = MakeSoundEngine();
  engine->OpenShow(MemoryAccessor(), ProjectText(Show("opt_usemusic=1\n", "[Slide1]\n[Slide2]\nSound=two.wav\nSoundLength=800\n[Slide3]\n")), 0);
  engine->Inbox().Post(kEvPause, std::make_unique<TModeData>(false));
  ASSERT_TRUE(PeriodsUntil(*engine, [&] { return engine->Playing(); }));
  // Frames already output when the show began playing.
  const size_t startFrame = fOutput.size() / 2;
  ASSERT_TRUE(PeriodsUntil(*engine, [&] { return engine->Clock() >= 2500; }));
  // The show's clock is the card's: 2.5 s of show took 2.5 s of mixed sound (a few periods
  // of start-up aside).
  const double mixedMs = (fOutput.size() / 2 - startFrame) / 44.1;
  EXPECT_NEAR(mixedMs, 2500, 60);
  // The comment's file frame 0 lies on the second slide's start.
  const int64_t f = FirstFrameOf(2);
  ASSERT_GE(f, 0);
  // Within the first 32000 file frames, the left sample is the file frame index. So f minus it is
  // the output frame where file frame 0 sat. For example, f = startFrame + 44110 with left 10
  // gives 44100 / 44.1 = 1000 ms.
  const double heardAt = (f - fOutput[2 * f] - static_cast<double>(startFrame)) / 44.1;
  EXPECT_NEAR(heardAt, 1000, 60);
  // 40000 frames is about 907 ms, past the 800 ms SoundLength, so file 2 must be gone by then.
  EXPECT_EQ(FirstFrameOf(2, static_cast<size_t>(f + 40000)), -1) << "it ends at its length";
}

TEST_F(EngineMusicTest, PausingTheShowPausesTheMusic) {
  fFiles[u"one.wav"] = CountingWav(1, 3 * 44100);
  auto engine = MakeSoundEngine();
  engine->OpenShow(MemoryAccessor(), ProjectText(Show("opt_usemusic=1\n", "[Slide1]\nSound=one.wav\nSoundLength=3000\n[Slide2]\n[Slide3]\n")), 0);
  engine->Inbox().Post(kEvPause, std::make_unique<TModeData>(false));
  ASSERT_TRUE(PeriodsUntil(*engine, [&] { return engine->Clock() >= 500; }));
  engine->Inbox().Post(kEvPause, std::make_unique<TModeData>(true));
  ASSERT_TRUE(PeriodsUntil(*engine, [&] { return !engine->Playing(); }));
  const double pausedAt = engine->Clock();
  for (int i = 0; i < 20; ++i) Period(*engine);
  // Twenty periods let sound already mixed drain out before marking the start of the stretch
  // checked for silence.
  const size_t quiet = fOutput.size() / 2;
  for (int i = 0; i < 30; ++i) Period(*engine);
  EXPECT_EQ(engine->Clock(), pausedAt);
  EXPECT_EQ(FirstFrameOf(1, quiet), -1) << "silent while paused";
  engine->Inbox().Post(kEvPause, std::make_unique<TModeData>(false));
  ASSERT_TRUE(PeriodsUntil(*engine, [&] { return engine->Clock() >= pausedAt + 300; }));
  const int64_t f = FirstFrameOf(1, quiet);
  ASSERT_GE(f, 0);
  // f + 882 is 20 ms after the first resumed frame, and its left sample / 44.1 is the file
  // position in ms. The left sample wraps every 32000 frames, so this reading holds only while the
  // file position stays under about 725 ms.
  EXPECT_NEAR(fOutput[2 * (f + 882)] / 44.1, pausedAt + 20, 40) << "it goes on where the show stopped";
}

TEST_F(EngineMusicTest, VolumeAndMuteKeysReachTheMusic) {
  fFiles[u"one.wav"] = CountingWav(1, 44100);
  auto engine = MakeSoundEngine();
  engine->OpenShow(MemoryAccessor(), ProjectText(Show("opt_usemusic=1\n", "[Slide1]\nSound=one.wav\nSoundLength=900\n[Slide2]\n[Slide3]\n")), 0);
  engine->Inbox().Post(kEvPause, std::make_unique<TModeData>(false));
  ASSERT_TRUE(PeriodsUntil(*engine, [&] { return engine->Playing(); }));
  ASSERT_NE(fPlayer, nullptr);
  struct {
    TVolumeData change;
    float expected;
  } steps[] = {{TVolumeData::Step(-5), 0.0f},  {TVolumeData::Mute(), 0.0f} /* nothing was muted yet */,
               {TVolumeData::Step(0.7f), 0.7f}, {TVolumeData::Mute(), 0.0f},
               {TVolumeData::Mute(), 0.7f},     {TVolumeData::Step(-0.3f), 0.4f},
               {TVolumeData::Step(5), 1.0f},    {TVolumeData::Step(-5), 0.0f},
               {TVolumeData::Mute(), 0.7f} /* the volume the last mute silenced */,
               {TVolumeData::To(0.25f), 0.25f}, {TVolumeData::To(3), 1.0f} /* a level past full is full */,
               {TVolumeData::To(0), 0.0f},      {TVolumeData::To(NAN), 0.0f} /* no level, no change */,
               {TVolumeData::To(0.5f), 0.5f}};
  for (const auto &s : steps) {
    engine->Inbox().Post(kEvVolume, std::make_unique<TVolumeData>(s.change));
    // Two periods give the engine time to handle the post and pass the level to the player.
    Period(*engine);
    Period(*engine);
    EXPECT_FLOAT_EQ(engine->Volume(), s.expected);
    EXPECT_FLOAT_EQ(fPlayer->GetVolume(), s.expected) << "the sound player's master volume";
  }
}

TEST_F(EngineMusicTest, TheTimerIsTheClockWithoutSoundOrWithoutADevice) {
  auto model = Model(Show("", "[Slide1]\n[Slide2]\n[Slide3]\n"));
  EXPECT_NE(dynamic_cast<TTimerShowClock *>(CreateShowClock(model.get()).get()), nullptr)
      << "a show without sound";
  auto withSound = Model(Show("opt_usemusic=1\n", "[Slide1]\nSound=a.wav\nSoundLength=500\n[Slide2]\n[Slide3]\n"));
  {
    // A device that never opened.
    TPlaybackServices services = BuiltInPlaybackServices();
    // The factory forces SDL onto a driver that does not exist, so the device fails to open. The
    // variable is cleared right after construction.
    services.Device = [] {
      ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
      auto d = std::unique_ptr<TSoundDevice>(std::make_unique<TSdlSoundDevice>());
      ::unsetenv("SDL_AUDIODRIVER");
      return d;
    };
    EXPECT_NE(dynamic_cast<TTimerShowClock *>(CreateShowClock(withSound.get(), services).get()), nullptr);
  }
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  // SDL's "dummy" driver opens without audio hardware, so the sound clock is chosen.
  auto player = CreateShowClock(withSound.get());
  EXPECT_NE(dynamic_cast<TSoundShowClock *>(player.get()), nullptr) << "a show with sound on a working card";
  // The clock is released before the dummy driver setting is removed.
  player.reset();
  ::unsetenv("SDL_AUDIODRIVER");
}

} // namespace
} // namespace kel::test
