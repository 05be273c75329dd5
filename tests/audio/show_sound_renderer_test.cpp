// The show's sound track rendered offline (what kelshow mix writes): sounds that carry their
// own frame index show where each one lands and with which gain.
#include "audio/show_sound_renderer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "music_test_bed.h"

namespace kel {
namespace {

using testaudio::CountingSound;
using testaudio::DecodeCount;

// Three slides of 4 s. Music (synchronised): a (sound 1) at 0 for 3 s fading in over 0.5 s,
// then after a pause of 0.5 s b (sound 2) for 2 s fading out over its last 0.3 s. Slide 2
// shows a video whose sound (sound 4) plays from 6 s for 1 s, from 0.5 s into its file.
// Slide 3 speaks (sound 3) after a pause of 0.3 s for 1.5 s, fading in over 0.2 s.
const char *kShow =
    "[Main]\nopt_slidescount=3\nopt_synchpos1=4000\nopt_synchpos2=8000\nopt_synchpos3=12000\n"
    "opt_repeat=close\nopt_syncmode=1\n"
    "object m:music\n"
    "  object i:tmusicitem\n    FileName=a.wav\n    Duration=3000\n    FadeIn=500\n  end\n"
    "  object i:tmusicitem\n    FileName=b.wav\n    Duration=2000\n    CrossMode=1\n    Pause=500\n"
    "    FadeOut=300\n  end\n"
    "end\n"
    "[Slide1]\n"
    "[Slide2]\nobject v:video\n  FileName=clip.wav\n  StartKELTime=2000\n  StartVideoTime=500\n"
    "  Duration=1000\nend\n"
    "[Slide3]\nobject m:music\n  object c:tsoundcomment\n    FileName=c.wav\n    Duration=1500\n"
    "    Pause=300\n    FadeIn=200\n  end\nend\n";

class SoundTrack : public ::testing::Test {
protected:
  void SetUp() override {
    fFiles[u"a.wav"] = CountingSound(1, 4 * 44100);
    fFiles[u"b.wav"] = CountingSound(2, 4 * 44100);
    fFiles[u"c.wav"] = CountingSound(3, 4 * 44100);
    fFiles[u"clip.wav"] = CountingSound(4, 4 * 44100);
    fModel = test::Model(kShow);
  }
  std::vector<int16_t> Render(double from, double to) {
    TStreamHandlers streams;
    streams.Open = [this](void *, UStringView name) -> std::unique_ptr<TStream> {
      auto it = fFiles.find(UString(name));
      return it == fFiles.end() ? nullptr : std::make_unique<TMemoryStream>(it->second);
    };
    streams.Close = [](void *, std::unique_ptr<TStream>) {};
    TShowSoundRenderer renderer(*fModel, streams);
    EXPECT_TRUE(renderer.Start(from, to));
    std::vector<int16_t> out;
    while (renderer.Render(out, 10000) > 0) {
    }
    EXPECT_EQ(out.size(), 2 * renderer.TotalFrames());
    return out;
  }
  // Where a sound's file frame `begin` (ms) lies in the output: from a frame where it is
  // heard unscaled, at or after `probe` (output frames).
  static double StartOf(const std::vector<int16_t> &pcm, int id, double beginMs, size_t probe) {
    for (size_t f = probe; 2 * f + 1 < pcm.size(); ++f) {
      const auto c = DecodeCount(pcm[2 * f], pcm[2 * f + 1]);
      if (c.id == id) return static_cast<double>(f) - static_cast<double>(c.frame) + beginMs * 44.1;
    }
    return -1e9;
  }

  std::map<UString, std::vector<uint8_t>> fFiles;
  std::unique_ptr<TKelSource> fModel;
};

constexpr double kPeriod = TShowSoundRenderer::kPeriodFrames;

TEST_F(SoundTrack, EachSoundLandsAtItsTimeAndFadesFollowTheRule) {
  const std::vector<int16_t> pcm = Render(0, 12000);
  ASSERT_EQ(pcm.size(), 2u * 12000 * 441 / 10);
  // Where each one starts on the time line (ms), probed in its unfaded middle.
  struct {
    int id;
    double at, begin, probeMs;
  } table[] = {{1, 0, 0, 1000}, {2, 3500, 0, 4000}, {4, 6000, 500, 6500}, {3, 8300, 0, 9000}};
  for (const auto &row : table) {
    const double start = StartOf(pcm, row.id, row.begin, static_cast<size_t>(row.probeMs * 44.1));
    EXPECT_NEAR(start, row.at * 44.1, kPeriod) << "sound " << row.id;
  }
  // Fades, exact to rounding, counted from where each sound starts.
  const double a = StartOf(pcm, 1, 0, 44100);
  for (int k = 500; k < 22000; k += 37) {
    const size_t f = static_cast<size_t>(a) + k;
    ASSERT_NEAR(pcm[2 * f], std::nearbyint(k / 22050.0 * k), 1) << "fade-in of a at " << k;
  }
  const double b = StartOf(pcm, 2, 0, 4000 * 44);
  for (int r = 1700 * 441 / 10; r < 1990 * 441 / 10; r += 29) {
    const size_t f = static_cast<size_t>(b) + r;
    ASSERT_NEAR(pcm[2 * f], std::nearbyint((88200.0 - r) / 13230.0 * (r % 32000)), 1) << "fade-out of b at " << r;
  }
  const double c = StartOf(pcm, 3, 0, 9000 * 44);
  for (int r = 500; r < 8800; r += 31) {
    const size_t f = static_cast<size_t>(c) + r;
    ASSERT_NEAR(pcm[2 * f], std::nearbyint(r / 8820.0 * r), 1) << "fade-in of c at " << r;
  }
  // Silence where nothing plays: between a and b, after b, after the clip.
  for (double ms : {3200.0, 3400.0, 5700.0, 7500.0, 11000.0})
    EXPECT_EQ(pcm[2 * static_cast<size_t>(ms * 44.1)], 0) << ms;
}

TEST_F(SoundTrack, StartingLaterPicksSoundsUpAtTheMatchingPosition) {
  const std::vector<int16_t> pcm = Render(4000, 6500);
  ASSERT_EQ(pcm.size(), 2u * 2500 * 441 / 10);
  // b began at 3.5 s: at output frame 0 (show time 4 s) it is 0.5 s in.
  EXPECT_NEAR(StartOf(pcm, 2, 0, 441 * 10), -500 * 44.1, kPeriod);
  // The clip starts at 6 s: 2 s into this track.
  EXPECT_NEAR(StartOf(pcm, 4, 500, 2200 * 44), 2000 * 44.1, kPeriod);
}

TEST_F(SoundTrack, TheSameShowGivesTheSameTrack) {
  EXPECT_EQ(Render(2000, 9000), Render(2000, 9000));
}

} // namespace
} // namespace kel
