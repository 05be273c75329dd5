/*
 * Tests TShowMusicPlayer through TMusicTestBed, which runs a show on a clock stepped in
 * milliseconds. Each test adds files, opens a show text built by Slides, starts at a show time,
 * steps, and then inspects two things. The first is bed.Journal, lines such as "load", "play" and
 * "stop" with show times. The second is the mixed output, where each CountingSound sample encodes
 * a sound id and its file frame, so At(frame) tells which sound was heard and where in its file.
 * The last test instead drives the player's own threads on SDL's dummy driver and keeps its own
 * journal under a mutex.
 */
#include "audio/show_music_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "audio/sdl_sound_device.h"
#include "music_test_bed.h"

namespace kel {
namespace {

using testaudio::CountingSound;
using testaudio::TMusicTestBed;

// Builds a show text. slide i ends at i * ms, so Slides(3, 2000, ...) gives synch positions 2000,
// 4000 and 6000. main is inserted before sections so its lines stay under [Main]. An empty
// [SlideN] header is then appended for every slide that sections does not already name.
std::string Slides(int count, int ms, const std::string &main, const std::string &sections) {
  std::string t = "[Main]\nopt_slidescount=" + std::to_string(count) + "\n";
  for (int i = 1; i <= count; ++i) t += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * ms) + "\n";
  t += main + sections;
  for (int i = 1; i <= count; ++i)
    if (sections.find("[Slide" + std::to_string(i) + "]") == std::string::npos) t += "[Slide" + std::to_string(i) + "]\n";
  return t;
}

// The tolerance is 25 ms: one 10 ms tick plus the clock's first period plus a 10 ms fade.
constexpr double kTol = 25; // ms: a tick, the clock's first period and a 10 ms fade

class MusicPlayerTest : public ::testing::Test {
protected:
  // gtest builds a fresh fixture for every test, so each test starts from an empty bed.
  TMusicTestBed bed;
};

TEST_F(MusicPlayerTest, CommentsStartWithTheirSlideAndEndAtTheirLength) {
  bed.AddFile(u"one.wav", CountingSound(1, 3 * 44100));
  bed.AddFile(u"three.wav", CountingSound(3, 5 * 44100));
  // The slides run 0..2000, 2000..4000 and 4000..6000 ms. three.wav asks for 5000 ms from 4000 but
  // is cut at the show's end at 6000, hence "for 4000..6000" below.
  bed.Open(Slides(3, 2000, "opt_repeat=close\nopt_usemusic=1\n",
                  "[Slide1]\nSound=one.wav\nSoundLength=1500\n[Slide3]\nSound=three.wav\nSoundLength=5000\n"));
  ASSERT_TRUE(bed.StartAt(0));
  // Stepping 6500 ms passes the show's end at 6000, so both stops have happened.
  bed.StepMs(6500);
  // Both were loaded ahead: the third slide's comment at the first look-ahead (it starts
  // within 5 s), cut to its slide.
  EXPECT_EQ(bed.Count("load one.wav from 0 for 0..1500"), 1u);
  EXPECT_EQ(bed.Count("load three.wav from 0 for 4000..6000"), 1u);
  EXPECT_NEAR(bed.TimeOf("play one.wav"), 0, kTol);
  EXPECT_NEAR(bed.TimeOf("stop one.wav"), 1500, kTol);
  EXPECT_NEAR(bed.TimeOf("play three.wav"), 4000, kTol);
  EXPECT_NEAR(bed.TimeOf("stop three.wav"), 6000, kTol);
  // What is heard: each sound's file frame 0 falls on its slide's start, within one period
  // of 10 ms, counted from the frame where the show began to play.
  const int64_t first1 = bed.FirstFrameOf(1), first3 = bed.FirstFrameOf(3);
  ASSERT_GE(first1, 0);
  ASSERT_GE(first3, 0);
  const double p = static_cast<double>(bed.PlayFrame);
  // first - At(first).frame is the output frame where the sound's file frame 0 lands. Subtracting
  // PlayFrame counts from the show's start. That gives 0 for slide 1 and 4000 * 44.1 = 176400
  // frames for slide 3.
  EXPECT_NEAR(first1 - bed.At(first1).frame - p, 0, TMusicTestBed::kPeriod);
  EXPECT_NEAR(first3 - bed.At(first3).frame - p, 4000 * 44.1, TMusicTestBed::kPeriod);
  // 2000 ms falls after one.wav stops at 1500 and before three.wav starts at 4000.
  EXPECT_EQ(bed.At(bed.PlayFrame + 2000 * 44).id, -1) << "silence between the comments";
  EXPECT_EQ(bed.Player().ItemCount(), 0u) << "finished items are freed";
}

TEST_F(MusicPlayerTest, PausingStopsAndResumingContinuesWhereItStopped) {
  bed.AddFile(u"talk.wav", CountingSound(2, 4 * 44100));
  bed.Open(Slides(1, 4000, "opt_usemusic=1\n", "[Slide1]\nSound=talk.wav\nSoundLength=4000\n"));
  ASSERT_TRUE(bed.StartAt(0));
  bed.StepMs(1000);
  // The time is taken at the moment of pausing; it should still read the same 1000 ms later.
  const double before = bed.Player().GetTime();
  bed.Player().SetPlaying(false);
  bed.StepMs(500);
  // pausedAt is counted in stereo frames and taken 500 ms after the pause, so any audio still
  // committed or fading when the pause began lies before it.
  const size_t pausedAt = bed.Output.size() / 2;
  bed.StepMs(500);
  EXPECT_NEAR(bed.Player().GetTime(), before, 15) << "the show time stands while paused";
  for (size_t f = pausedAt; f < bed.Output.size() / 2; ++f) ASSERT_EQ(bed.At(f).id, -1) << "silent while paused";
  EXPECT_EQ(bed.Count("stop talk.wav"), 1u);
  bed.Player().SetPlaying(true);
  bed.StepMs(500);
  // The search for sound 2 begins at pausedAt, so the resumed playback is found, not the part
  // heard before the pause.
  const int64_t resumed = bed.FirstFrameOf(2, pausedAt);
  ASSERT_GE(resumed, 0);
  // It goes on from the file frame it had reached, not from the start.
  const double fileMs = bed.At(resumed + 600).frame / 44.1;
  EXPECT_NEAR(fileMs, bed.Player().GetTime() - (bed.Output.size() / 2 - resumed - 600) / 44.1, 2 * kTol);
  EXPECT_GT(fileMs, 900);
}

TEST_F(MusicPlayerTest, JumpingBackResumesACommentStillSoundingAtTheMatchingPosition) {
  bed.AddFile(u"long.wav", CountingSound(5, 6 * 44100));
  // With fullyplaysound the comment lasts its whole 5000 ms, past slide 1's end at 2000.
  bed.Open(Slides(3, 2000, "opt_usemusic=1\nopt_fullyplaysound=1\n", "[Slide1]\nSound=long.wav\nSoundLength=5000\n"));
  ASSERT_TRUE(bed.StartAt(0));
  bed.StepMs(1000);
  bed.Journal.clear();
  ASSERT_TRUE(bed.StartAt(3000)); // a jump: every item is finished and built anew
  bed.StepMs(300);
  EXPECT_EQ(bed.Count("stop long.wav"), 1u);
  // After jumping to 3000 the comment is rebuilt 3000 ms into its file and lasts until 5000 on the
  // show's time line.
  EXPECT_EQ(bed.Count("load long.wav from 3000 for 3000..5000"), 1u);
  // 300 * 44 only approximates the 300 * 44.1 frames just stepped, which the 2 * kTol tolerance
  // absorbs.
  const size_t jumpFrame = bed.Output.size() / 2 - 300 * 44;
  // The probe starts 2000 frames after the jump, past the moment the rebuilt item starts, so it
  // finds the new sound.
  const int64_t f = bed.FirstFrameOf(5, jumpFrame + 2000);
  ASSERT_GE(f, 0);
  const double heardMs = bed.At(f).frame / 44.1;
  const double showMs = 3000 + (f - static_cast<int64_t>(jumpFrame)) / 44.1;
  EXPECT_NEAR(heardMs, showMs, 2 * kTol);
}

TEST_F(MusicPlayerTest, SynchronisedMusicRestartsAtEveryRepetitionOfTheShow) {
  bed.AddFile(u"m.wav", CountingSound(7, 2 * 44100));
  // Two slides of 1500 ms make a 3000 ms show that repeats. The synchronised music lasts 2000 ms,
  // and opt_repeatmusic=0 keeps it from looping on its own.
  bed.Open(Slides(2, 1500, "opt_repeat=repeat\nopt_usemusic=1\nopt_syncmode=1\nopt_repeatmusic=0\nopt_music_count=1\n"
                           "opt_music1=m.wav\nopt_lengthlist1=2000\n",
                  ""));
  ASSERT_TRUE(bed.StartAt(0));
  bed.StepMs(7000);
  // A show of 3 s repeating: the music starts at 0, 3 and 6 s; each repetition stops the
  // previous one (which ended at 2 s anyway).
  EXPECT_EQ(bed.Count("play m.wav"), 3u);
  double expected = 0;
  // Each "play m.wav" line carries its show time after "t=". The successive plays must come at 0,
  // 3000 and 6000.
  for (const std::string &line : bed.Journal)
    if (line.rfind("play m.wav", 0) == 0) {
      EXPECT_NEAR(std::stod(line.substr(line.rfind("t=") + 2)), expected, kTol) << line;
      expected += 3000;
    }
  // 2500 ms falls after the music ends at 2000 and before the repetition at 3000.
  EXPECT_EQ(bed.At(bed.PlayFrame + static_cast<size_t>(2500 * 44.1)).id, -1)
      << "silence after the music, before the repetition";
}

TEST_F(MusicPlayerTest, FreeMusicPlaysOnAcrossJumpsUntilAPersonalPlaylistReplacesIt) {
  bed.AddFile(u"main.wav", CountingSound(1, 20 * 44100));
  bed.AddFile(u"own.wav", CountingSound(2, 20 * 44100));
  // Slide 3 starts at 6000 ms and replaces the free main music with its own list.
  bed.Open(Slides(3, 3000, "opt_usemusic=1\nopt_music_count=1\nopt_music1=main.wav\nopt_lengthlist1=20000\n",
                  "[Slide3]\nUsePersonal=1\nMusicAction=2\nMusicCount=1\nSubMusic1=own.wav\nSubMusicLength1=20000\n"));
  ASSERT_TRUE(bed.StartAt(0));
  bed.StepMs(1000);
  // After this jump back, a restart of the music would begin again from its file's start.
  ASSERT_TRUE(bed.StartAt(500)); // a jump back: the main music is not touched
  bed.StepMs(1000);
  EXPECT_EQ(bed.Count("play main.wav"), 1u);
  EXPECT_EQ(bed.Count("stop main.wav"), 0u);
  // The probe sits 100 frames before the end of 2000 ms of output.
  const int64_t f = static_cast<int64_t>(bed.Output.size() / 2) - 100;
  EXPECT_EQ(bed.At(f).id, 1);
  // A restart at the jump would put the file near 1000 ms. Running on through the jump puts it
  // near 2000 ms, hence above 1500.
  EXPECT_GT(bed.At(f).frame / 44.1, 1500) << "the music ran on its own clock through the jump";
  // The show time reaches 500 + 1000 + 5000 = 6500, past slide 3's start at 6000.
  bed.StepMs(5000); // slide 3 begins at 6 s of show time
  EXPECT_EQ(bed.Count("stop main.wav"), 1u);
  EXPECT_EQ(bed.Count("play own.wav"), 1u);
  EXPECT_EQ(bed.At(bed.Output.size() / 2 - 100).id, 2);
}

TEST_F(MusicPlayerTest, TheTimeNeverPassesTheEndTime) {
  bed.Open(Slides(2, 1000, "", ""));
  // Before any end time is set, the limit is INT32_MAX.
  EXPECT_EQ(bed.Player().LastEndTime(), 2147483647);
  // The second argument is the end time, 700, so the clock stops there even though 2000 ms are
  // stepped.
  ASSERT_TRUE(bed.StartAt(0, 700));
  bed.StepMs(2000);
  EXPECT_EQ(bed.Player().GetTime(), 700);
  bed.Player().SetEndTime(1500);
  // Raising the end time to 1500 lets the time move to where 2000 ms of stepping would have taken
  // it, capped at 1500.
  EXPECT_GT(bed.Player().GetTime(), 1400) << "the time it would have reached, now allowed up to 1500";
  EXPECT_LE(bed.Player().GetTime(), 1500);
}

TEST_F(MusicPlayerTest, WithoutADeviceTheShowRunsSilentlyOnTheTimer) {
  bed.AddFile(u"one.wav", CountingSound(1, 44100));
  // The false argument opens the show in the way that, per the checks below, loads items but never
  // plays any.
  bed.Open(Slides(2, 1000, "opt_repeat=close\nopt_usemusic=1\n", "[Slide1]\nSound=one.wav\nSoundLength=800\n"),
           false);
  ASSERT_TRUE(bed.StartAt(0)) << "items become ready without channels";
  bed.StepMs(1000);
  EXPECT_NEAR(bed.Player().GetTime(), 1000, 20);
  EXPECT_EQ(bed.Count("load one.wav"), 1u);
  EXPECT_EQ(bed.Count("play"), 0u);
}

TEST_F(MusicPlayerTest, MissingAndBadSoundsAreReadyAndSilent) {
  // 64 bytes of 0x11 are not a valid sound. gone.mp3 was never added, and "@" is an odd sound
  // name. None of them may play, yet the show time must still advance.
  bed.AddFile(u"junk.wav", std::vector<uint8_t>(64, 0x11));
  bed.Open(Slides(2, 1000, "opt_usemusic=1\nopt_music_count=1\nopt_music1=gone.mp3\nopt_lengthlist1=5000\n",
                  "[Slide1]\nSound=junk.wav\nSoundLength=800\n[Slide2]\nSound=@\n"));
  ASSERT_TRUE(bed.StartAt(0));
  bed.StepMs(1500);
  EXPECT_EQ(bed.Count("play"), 0u);
  EXPECT_NEAR(bed.Player().GetTime(), 1500, kTol);
}

TEST_F(MusicPlayerTest, DegenerateTimeLinesDoNotLoopOrDivideByZero) {
  // A show of total time 0 that repeats, with synchronised music of length 0 that repeats.
  bed.AddFile(u"z.wav", CountingSound(1, 100));
  // There are two slides but no synch positions, and the music and the comment have length 0.
  // These are the inputs that could spin or divide by a zero length.
  bed.Open("[Main]\nopt_slidescount=2\nopt_repeat=repeat\nopt_usemusic=1\nopt_syncmode=1\n"
           "opt_music_count=1\nopt_music1=z.wav\nopt_lengthlist1=0\n"
           "[Slide1]\nSound=z.wav\nSoundLength=0\n[Slide2]\n");
  ASSERT_TRUE(bed.StartAt(0));
  bed.StepMs(500);
  EXPECT_LE(bed.Player().GetTime(), 500);
  // A looping time line would flood the journal; fewer than 50 lines bounds that.
  EXPECT_LT(bed.Journal.size(), 50u);
}

} // namespace
} // namespace kel

namespace kel {
namespace {

// Waits (polling) until `done` or a generous deadline: a guard against a hang, not a speed
// check.
template <class F> bool WaitUntil(F done, int seconds = 20) {
  // Same as WaitFor in the device test, with a longer 20 s default for the threaded player.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(MusicPlayerThreads, PlaysPausesAndJumpsWithItsThreadsOnTheDummyCard) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::map<UString, std::vector<uint8_t>> files{{u"c.wav", CountingSound(1, 44100)},
                                                {u"m.wav", CountingSound(2, 10 * 44100)}};
  auto model = test::Model(Slides(3, 1000, "opt_repeat=close\nopt_usemusic=1\nopt_syncmode=1\nopt_repeatmusic=0\n"
                                           "opt_music_count=1\nopt_music1=m.wav\nopt_lengthlist1=10000\n",
                                  "[Slide2]\nSound=c.wav\nSoundLength=1000\n"));
  auto device = std::make_unique<TSdlSoundDevice>();
  ASSERT_TRUE(device->IsAvailable());
  TShowMusicPlayer::TOptions options;
  // Streams are served from the in-memory map; a name not in the map yields nullptr.
  options.Streams.Open = [&files](void *, UStringView name) -> std::unique_ptr<TStream> {
    auto it = files.find(UString(name));
    return it == files.end() ? nullptr : std::make_unique<TMemoryStream>(it->second);
  };
  options.Streams.Close = [](void *, std::unique_ptr<TStream>) {};
  TShowMusicPlayer player(*model, std::make_unique<TDeviceSoundPlayer>(std::move(device), BuiltInPlaybackServices()), options);
  // The Journal hook may be called from the player's threads, so the journal and count both take
  // this mutex.
  std::mutex lock;
  std::vector<std::string> journal;
  player.Journal = [&](const std::string &line) {
    std::lock_guard g(lock);
    journal.push_back(line);
  };
  auto count = [&](const std::string &prefix) {
    std::lock_guard g(lock);
    size_t n = 0;
    for (const auto &l : journal) n += l.rfind(prefix, 0) == 0;
    return n;
  };
  // Run starts the player's threads before any time is set. SetTime's first argument is the end
  // time, 3000, which is the length of the three 1000 ms slides; the second is the show time.
  player.Run();
  player.SetTime(3000, 0);
  ASSERT_TRUE(WaitUntil([&] { return player.IsReady(); }));
  player.SetPlaying(true);
  // c.wav belongs to slide 2, starting at 1000 ms, so both plays mean the show passed 1000 ms.
  ASSERT_TRUE(WaitUntil([&] { return count("play m.wav") == 1 && count("play c.wav") == 1; }));
  player.SetPlaying(false);
  ASSERT_TRUE(WaitUntil([&] { return count("stop m.wav") >= 1; }));
  const double paused = player.GetTime();
  player.SetTime(3000, 500); // a jump back while paused
  // The new time shows at once, while IsReady goes false until the items for 500 ms are rebuilt.
  EXPECT_EQ(player.GetTime(), 500) << "the new time shows at once";
  EXPECT_FALSE(player.IsReady());
  ASSERT_TRUE(WaitUntil([&] { return player.IsReady(); }));
  player.SetPlaying(true);
  // The synchronised music is played a second time after the jump.
  ASSERT_TRUE(WaitUntil([&] { return count("play m.wav") == 2; }));
  ASSERT_TRUE(WaitUntil([&] { return player.GetTime() >= 3000; }));
  // The clock stops exactly at the end time of 3000.
  EXPECT_EQ(player.GetTime(), 3000) << "held at the end time";
  // The pause came after c.wav began at 1000 ms.
  EXPECT_GT(paused, 1000);
  player.Stop();
  ::unsetenv("SDL_AUDIODRIVER");
}

} // namespace
} // namespace kel
