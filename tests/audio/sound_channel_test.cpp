/*
 * Tests TSoundChannel on TAudioTestBed, a player on a device the test steps by frames or ms and
 * whose mixed 16-bit stereo output it returns. Sounds are added with a known per-frame pattern
 * (PatternSample), so each output sample can be checked against gain times the source sample. The
 * tests cover bit-exact playback, end and release timing per format, converter output formats,
 * frame-exact positions, linear fades, jumps, volume as attenuation, clamped mixing, bad input and
 * teardown. Each test deletes the channels it creates; the bed checks on destruction that every
 * stream went back.
 */
#include "audio/sound_channel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/mixer_device.h"
#include "audio/channel_instance.h"
#include "audio/wav_converter.h"
#include "audio_test_bed.h"

namespace kel {
namespace {

using testaudio::PatternSample;
using testaudio::TAudioTestBed;
using testaudio::TestServices;

// Output is interleaved: the left sample of frame n is at 2n and the right at 2n + 1.
int16_t Left(const std::vector<int16_t> &out, size_t frame) { return out[2 * frame]; }
int16_t Right(const std::vector<int16_t> &out, size_t frame) { return out[2 * frame + 1]; }

// Reads the attenuation of the channel's last instance. If the buffer is not a TMixerStreamBuffer,
// this returns 1, a value no case below expects, so the check fails.
int AttenuationOf(TSoundChannel *channel) {
  auto *buffer = dynamic_cast<TMixerStreamBuffer *>(channel->Instances().back()->Buffer());
  return buffer ? buffer->Attenuation() : 1;
}

// Steps 10 ms at a time until `done` or `limitMs`; returns the device time when it held.
template <class F> double StepUntil(TAudioTestBed &bed, F done, double limitMs) {
  // done() is checked before each 10 ms step and once more at the limit. -1 means the limit passed
  // without it holding.
  while (bed.Device().Time() < limitMs) {
    if (done()) return bed.Device().Time();
    bed.StepMs(10);
  }
  return done() ? bed.Device().Time() : -1;
}

TEST(SoundChannel, PlaysSixteenBitStereoBitExactAcrossRefillsAndEndsWithOnEnd) {
  TAudioTestBed bed;
  // 220623 frames is not a whole number of periods, so the end falls in the middle of a refill.
  const uint32_t frames = 5 * 44100 + 123;
  const std::vector<uint8_t> pcm = bed.AddSound(u"long.wav", kOutputFormat, frames);
  TSoundChannel *channel = bed.Player().CreateChannel(u"long.wav", -1);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(bed.Opens(), 1) << "the stream the probe read, rewound, serves the first instance";
  // The duration is rounded to whole ms: 220623 / 44.1 = 5002.79, which rounds to 5003.
  EXPECT_EQ(channel->GetDuration(), std::nearbyint(frames / 44.1));
  int ends = 0;
  channel->SetOnEnd([&](TChannel &c) {
    EXPECT_EQ(&c, channel);
    ++ends;
  });
  ASSERT_TRUE(channel->Play(0));
  // One extra second of stepping shows the silence after the end and gives time for the release.
  const std::vector<int16_t> out = bed.Step(frames + 44100);
  // A 0 ms fade is one frame long: the first frame at gain 0, then the file as it is.
  EXPECT_EQ(Left(out, 0), 0);
  // The loop starts at frame 1 because frame 0 was checked at gain 0 above.
  for (uint32_t i = 1; i < frames; ++i) {
    ASSERT_EQ(Left(out, i), PatternSample(i, 0)) << "frame " << i;
    ASSERT_EQ(Right(out, i), PatternSample(i, 1)) << "frame " << i;
  }
  for (uint32_t i = frames; i < frames + 44100; ++i) ASSERT_EQ(Left(out, i), 0);
  // The end must be reported once, the instances freed and every opened stream closed.
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(channel->Instances().empty());
  EXPECT_FALSE(channel->IsPlaying());
  EXPECT_EQ(bed.OpenStreams(), 0);
  delete channel;
  // Deleting the channel removes it from the player.
  EXPECT_EQ(bed.Player().ChannelCount(), 0u);
}

TEST(SoundChannel, ReleaseAndOnEndFollowTheEndOfTheSoundPlusTwentyMs) {
  struct Case {
    const char *name;
    TWaveFormat format;
    double seconds;
  };
  // 0.3 s fits inside the first fill, while 2.7 s wraps the ring. The other cases go through
  // conversion from other rates, widths and float.
  const Case cases[] = {
      {"shorter than the initial fill", kOutputFormat, 0.3},
      {"longer than the ring", kOutputFormat, 2.7},
      {"8-bit mono 22 050 Hz", MakePcmFormat(1, 22050, 8), 0.5},
      {"16-bit stereo 11 025 Hz", MakePcmFormat(2, 11025, 16), 1.2},
      {"24-bit stereo 48 kHz", MakePcmFormat(2, 48000, 24), 0.8},
      {"float mono 32 kHz", testaudio::FloatFormat(1, 32000), 0.6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TAudioTestBed bed;
    // frames is counted at the source rate; for example 0.5 s at 22050 Hz is 11025 frames.
    const uint32_t frames = static_cast<uint32_t>(c.seconds * c.format.SamplesPerSec);
    bed.AddSound(u"s.wav", c.format, frames);
    TSoundChannel *channel = bed.Player().CreateChannel(u"s.wav", -1);
    ASSERT_NE(channel, nullptr);
    double endedAt = -1;
    channel->SetOnEnd([&](TChannel &) { endedAt = bed.Device().Time(); });
    ASSERT_TRUE(channel->Play(0));
    StepUntil(bed, [&] { return endedAt >= 0; }, 10000);
    // Released in the first step after length + 20 ms has passed.
    const double length = frames * 1000.0 / c.format.SamplesPerSec;
    EXPECT_GE(endedAt, length + 20);
    EXPECT_LE(endedAt, length + 20 + 10 + 1);
    delete channel;
  }
}

TEST(SoundChannel, BufferFormatIsWhatTheConverterDelivers) {
  struct Case {
    TWaveFormat source;
    TWaveFormat buffer;
  };
  // 8- and 16-bit PCM of one or two channels reach the buffer as they are. 24-bit, 32-bit, float
  // and six-channel sources are converted to kOutputFormat.
  const Case cases[] = {
      {MakePcmFormat(1, 22050, 8), MakePcmFormat(1, 22050, 8)},
      {MakePcmFormat(2, 11025, 16), MakePcmFormat(2, 11025, 16)},
      {MakePcmFormat(2, 48000, 24), kOutputFormat},
      {MakePcmFormat(1, 96000, 32), kOutputFormat},
      {testaudio::FloatFormat(2, 22050), kOutputFormat},
      {MakePcmFormat(6, 44100, 16), kOutputFormat},
  };
  for (const Case &c : cases) {
    TAudioTestBed bed;
    bed.AddSound(u"f.wav", c.source, 1000);
    TSoundChannel *channel = bed.Player().CreateChannel(u"f.wav", -1);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->Instances().back()->BufferFormat(), c.buffer);
    delete channel;
  }
}

// At 11 025 Hz stereo one frame is 4 bytes: a position counted in bytes per sample would
// land between left and right. Every position must start on a whole frame.
TEST(SoundChannel, PositionsLandOnTheFrameOfTheTime) {
  const TWaveFormat f = MakePcmFormat(2, 11025, 16);
  struct Case {
    double ms;
    uint32_t frame; // floor(round(ms / 1000 * 44 100 bytes) / 4)
  };
  // For 250 ms: 0.25 * 44100 = 11025 bytes, and 11025 / 4 = 2756.25, so frame 2756. For 1813.9 ms:
  // 79992.99 rounds to 79993, and / 4 gives frame 19998.
  const Case cases[] = {{0, 0}, {250, 2756}, {1000, 11025}, {1813.9, 19998}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ms);
    TAudioTestBed bed;
    bed.AddSound(u"p.wav", f, 30000);
    TSoundChannel *channel = bed.Player().CreateChannel(u"p.wav", c.ms);
    ASSERT_NE(channel, nullptr);
    // The position reads back as the requested time, not as the time of the whole frame it starts
    // on.
    EXPECT_DOUBLE_EQ(channel->GetPosition(), c.ms);
    ASSERT_TRUE(channel->Play(0));
    // 4410 output frames is 100 ms; k < 100 keeps 4k within them, up to frame 396.
    const std::vector<int16_t> out = bed.Step(4410);
    // The mixer takes 4 output frames per 11 025 Hz frame; every 4th lands exactly on one.
    for (uint32_t k = 1; k < 100; ++k) {
      ASSERT_EQ(Left(out, 4 * k), PatternSample(c.frame + k, 0)) << k;
      ASSERT_EQ(Right(out, 4 * k), PatternSample(c.frame + k, 1)) << k;
    }
    EXPECT_NEAR(channel->GetPosition(), c.ms + 100, 1e-6);
    delete channel;
  }
}

// A 10 ms fade-in gives a gain of i / 441 up to frame 441, then full gain.
TEST(SoundChannel, FadesFollowTheLinearRuleWithinOneStep) {
  TAudioTestBed bed;
  bed.AddSound(u"f.wav", kOutputFormat, 3 * 44100);
  TSoundChannel *channel = bed.Player().CreateChannel(u"f.wav", -1);
  ASSERT_NE(channel, nullptr);
  ASSERT_TRUE(channel->Play(10)); // 441 frames
  std::vector<int16_t> out = bed.Step(44100);
  for (uint32_t i = 0; i < 1000; ++i) {
    const double gain = std::min(1.0, i / 441.0);
    ASSERT_NEAR(Left(out, i), gain * PatternSample(i, 0), 1.0) << i;
    ASSERT_NEAR(Right(out, i), gain * PatternSample(i, 1), 1.0) << i;
  }
  // Stop at 1 s: what the output has committed (one 441-frame period) and 25 ms more play
  // on unchanged, then a 10 ms fade to silence.
  ASSERT_TRUE(channel->Stop(10));
  // Stop returns true only while playing, so a second Stop returns false.
  EXPECT_FALSE(channel->IsPlaying());
  EXPECT_FALSE(channel->Stop(10));
  // 882 frames is 20 ms, still inside the committed audio and the 25 ms before the fade.
  out = bed.Step(882);
  EXPECT_DOUBLE_EQ(channel->GetPosition(), 1000); // still fading: the stop position
  const std::vector<int16_t> rest = bed.Step(44100 - 882);
  out.insert(out.end(), rest.begin(), rest.end());
  // Output index 0 here is source frame 44100. The 441 committed frames plus 25 ms (1102.5 frames,
  // truncated to 1102) stay at full gain. The fade then ends 441 frames later, at 1984, so
  // everything from 3000 on is silent.
  const uint32_t fadeStart = 441 + 1102;
  for (uint32_t i = 0; i < 3000; ++i) {
    const uint32_t source = 44100 + i;
    const double gain = i < fadeStart ? 1.0 : std::max(0.0, 1.0 - (i - fadeStart) / 441.0);
    ASSERT_NEAR(Left(out, i), gain * PatternSample(source, 0), 1.0) << i;
  }
  for (uint32_t i = 3000; i < 44100; ++i) ASSERT_EQ(Left(out, i), 0);
  // Released once the fade has played out; the channel resumes where it was stopped.
  EXPECT_TRUE(channel->Instances().empty());
  EXPECT_DOUBLE_EQ(channel->GetPosition(), 1000);
  // Play on an idle channel succeeds, and a second Play fails because it is already playing. Frame
  // 5 lies past the first frame of the 0 ms fade and comes from the stop position at 44100.
  ASSERT_TRUE(channel->Play(0));
  EXPECT_FALSE(channel->Play(0));
  out = bed.Step(441);
  EXPECT_EQ(Left(out, 5), PatternSample(44100 + 5, 0));
  delete channel;
}

// 8-bit samples fade around their middle value 128 (the mixer then reads (b - 128) * 256).
TEST(SoundChannel, EightBitFadesScaleAroundTheMiddle) {
  TAudioTestBed bed;
  const TWaveFormat f = MakePcmFormat(1, 44100, 8);
  const std::vector<uint8_t> pcm = bed.AddSound(u"e.wav", f, 44100);
  TSoundChannel *channel = bed.Player().CreateChannel(u"e.wav", -1);
  ASSERT_NE(channel, nullptr);
  // 20 ms is 882 frames of fade-in.
  ASSERT_TRUE(channel->Play(20)); // 882 frames
  const std::vector<int16_t> out = bed.Step(2000);
  // The gain is stepped in float by 1 / 882 per frame, matching the expected arithmetic. For
  // example b = 0 at gain 0.5 gives 128 - 64 = 64, so the output is (64 - 128) * 256 = -16384.
  float gain = 0.0f;
  for (uint32_t i = 0; i < 2000; ++i) {
    const int b = pcm[i];
    const int faded = b < 129 ? 128 - static_cast<int>(std::lrint(gain * (128 - b)))
                              : 128 + static_cast<int>(std::lrint(gain * (b - 128)));
    ASSERT_EQ(Left(out, i), (faded - 128) * 256) << i;
    // A mono source is written identically to both sides.
    ASSERT_EQ(Right(out, i), Left(out, i));
    gain = std::min(1.0f, gain + 1.0f / 882.0f);
  }
  delete channel;
}

TEST(SoundChannel, JumpWhilePlayingCrossFadesTwoInstances) {
  TAudioTestBed bed;
  bed.AddSound(u"j.wav", kOutputFormat, 6 * 44100);
  TSoundChannel *channel = bed.Player().CreateChannel(u"j.wav", -1);
  ASSERT_NE(channel, nullptr);
  ASSERT_TRUE(channel->Play(0));
  bed.StepMs(500);
  // A jump while playing keeps the old instance, fading it out, and starts a new one at 3000,
  // hence two instances.
  channel->SetPosition(3000);
  EXPECT_EQ(channel->Instances().size(), 2u);
  EXPECT_TRUE(channel->IsPlaying());
  EXPECT_DOUBLE_EQ(channel->GetPosition(), 3000);
  // After 200 ms the faded instance has been released and the position has moved from 3000 to
  // 3200.
  bed.StepMs(200);
  EXPECT_EQ(channel->Instances().size(), 1u);
  EXPECT_NEAR(channel->GetPosition(), 3200, 0.01);
  delete channel;
}

TEST(SoundChannel, VolumeBecomesAttenuationAndGain) {
  struct Case {
    float volume;
    float master;
    int attenuation;
  };
  // Attenuation is in hundredths of a dB, with -10000 meaning silence. For example 0.5 gives -600
  // (20 * log10 0.5 is about -6.02 dB), and 0.5 * 0.5 = 0.25 gives -1200. Volumes of 0, below 0
  // and NaN give -10000, and 2.0 is limited to 0.
  const Case cases[] = {{1.0f, 1.0f, 0},          {0.5f, 1.0f, -600},  {0.5f, 0.5f, -1200},
                        {0.0f, 1.0f, -10000},     {-1.0f, 1.0f, -10000}, {2.0f, 1.0f, 0},
                        {NAN, 1.0f, -10000},      {1.0f, 0.25f, -1200}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.volume);
    TAudioTestBed bed;
    bed.AddSound(u"v.wav", kOutputFormat, 44100);
    bed.Player().SetVolume(c.master);
    TSoundChannel *channel = bed.Player().CreateChannel(u"v.wav", -1);
    ASSERT_NE(channel, nullptr);
    channel->SetVolume(c.volume);
    EXPECT_EQ(AttenuationOf(channel), c.attenuation);
    ASSERT_TRUE(channel->Play(0));
    const std::vector<int16_t> out = bed.Step(2000);
    // The gain is 10^(attenuation / 2000); for example -600 gives 0.501. Frame 0 is skipped
    // because the 0 ms fade silences it.
    const double gain = c.attenuation <= -10000 ? 0.0 : std::pow(10.0, c.attenuation / 2000.0);
    for (uint32_t i = 1; i < 2000; ++i) ASSERT_NEAR(Left(out, i), gain * PatternSample(i, 0), 1.0) << i;
    delete channel;
  }
}

TEST(SoundChannel, SoundsMixAndClampAtFullScale) {
  TAudioTestBed bed;
  // A constant near full scale, twice: the sum clamps instead of wrapping round.
  std::vector<uint8_t> loud;
  // Each frame is one 32-bit little-endian word holding 30000 in both the left and the right half.
  for (int i = 0; i < 44100; ++i) testaudio::PutLe(loud, 30000u | (30000u << 16), 4);
  bed.AddFile(u"loud.wav", testaudio::MakeWav(kOutputFormat, loud));
  TSoundChannel *a = bed.Player().CreateChannel(u"loud.wav", -1);
  TSoundChannel *b = bed.Player().CreateChannel(u"loud.wav", -1);
  ASSERT_TRUE(a && b);
  a->Play(0);
  b->Play(0);
  const std::vector<int16_t> out = bed.Step(1000);
  // 30000 + 30000 = 60000 exceeds the 16-bit range and clamps to 32767.
  EXPECT_EQ(Left(out, 500), 32767);
  b->SetVolume(0);
  const std::vector<int16_t> later = bed.Step(1000);
  // With b at volume 0, only a's 30000 is heard.
  EXPECT_EQ(Left(later, 500), 30000);
  delete a;
  delete b;
}

// A converter that fails in the middle of a sound.
class TThrowingConverter : public TWavConverter {
public:
  using TWavConverter::TWavConverter;
  bool ConvertInput(TLocalBuffer &input) override {
    // The exception is thrown once Position() exceeds 500, after some of the sound has already
    // played.
    if (Position() > 500) throw std::runtime_error("broken frame");
    return TWavConverter::ConvertInput(input);
  }
};

TEST(SoundChannel, BadSoundsAreSilentAndBounded) {
  using testaudio::RawPcmInfo;
  struct Case {
    const char *name;
    std::function<bool(TMediaInfo &)> probe; // fills the record for a 1 s, 16-bit stereo file
    bool created;
    double endsBeforeMs; // -1: no channel
  };
  // 44100 frames of 16-bit stereo is 176400 bytes, one second.
  const uint32_t size = 44100 * 4;
  // The first five cases are refused at creation. The other three create a channel that must end
  // before the given time: the real data ends about 1 s in, an offset past the file gives no data,
  // and 4001 bytes is about 1000 frames.
  const Case cases[] = {
      {"unknown codec", [](TMediaInfo &i) { i.CodecType = kCodecUnknown; return true; }, false, -1},
      {"probe refuses", [](TMediaInfo &) { return false; }, false, -1},
      {"three channels",
       [](TMediaInfo &i) {
         i = RawPcmInfo(MakePcmFormat(3, 44100, 16), size);
         return true;
       },
       false, -1},
      {"block align of a sample, not a frame",
       [](TMediaInfo &i) {
         i.Format.BlockAlign = 2;
         return true;
       },
       false, -1},
      {"no converter for the codec", [](TMediaInfo &i) { i.CodecType = kCodecOgg; return true; }, false, -1},
      {"4 GB of data claimed", [](TMediaInfo &i) { i.DataSize = 0xFFFFFFF0u; return true; }, true, 1100},
      {"data offset beyond the file",
       [](TMediaInfo &i) {
         i.DataOffset = 0x7FFFFFF0u;
         return true;
       },
       true, 100},
      {"odd data size",
       [](TMediaInfo &i) {
         i.DataSize = 4001;
         return true;
       },
       true, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TPlaybackServices services = TestServices();
    // The test reader fills the record first, then the case alters it.
    services.Probe = [&](TStream *s, UStringView n, TMediaInfo &info) {
      testaudio::ReadTestWav(s, n, info);
      return c.probe(info);
    };
    TAudioTestBed bed(std::move(services));
    bed.AddSound(u"bad.wav", kOutputFormat, 44100);
    TSoundChannel *channel = bed.Player().CreateChannel(u"bad.wav", -1);
    EXPECT_EQ(channel != nullptr, c.created);
    if (!channel) continue;
    bool ended = false;
    channel->SetOnEnd([&](TChannel &) { ended = true; });
    channel->Play(0);
    const double at = StepUntil(bed, [&] { return ended; }, 5000);
    EXPECT_GE(at, 0);
    EXPECT_LT(at, c.endsBeforeMs);
    delete channel;
  }
  // A missing file, and a decoder that throws half-way: no channel, and an early end.
  TPlaybackServices throwing = TestServices();
  // Every sound decoded through these services gets the converter that throws part-way.
  throwing.Decoder = [](TStream *s, UStringView, const TMediaInfo &) -> std::unique_ptr<TWavConverter> {
    return std::make_unique<TThrowingConverter>(s);
  };
  TAudioTestBed bed(std::move(throwing));
  // missing.wav was never added, so no stream opens and no channel is created.
  EXPECT_EQ(bed.Player().CreateChannel(u"missing.wav", -1), nullptr);
  bed.AddSound(u"t.wav", kOutputFormat, 3 * 44100);
  TSoundChannel *channel = bed.Player().CreateChannel(u"t.wav", -1);
  ASSERT_NE(channel, nullptr);
  bool ended = false;
  channel->SetOnEnd([&](TChannel &) { ended = true; });
  channel->Play(0);
  const double at = StepUntil(bed, [&] { return ended; }, 5000);
  // The channel plays up to the failure and then ends, well before its 3 s.
  EXPECT_GT(at, 500);
  EXPECT_LT(at, 2100);
  delete channel;
}

TEST(SoundChannel, DestroyingAPlayingChannelOrThePlayerFreesEverything) {
  TAudioTestBed bed;
  bed.AddSound(u"a.wav", kOutputFormat, 6 * 44100);
  TSoundChannel *playing = bed.Player().CreateChannel(u"a.wav", -1);
  // The prepared channel sits at 1000 ms without playing.
  TSoundChannel *prepared = bed.Player().CreateChannel(u"a.wav", 1000);
  TSoundChannel *jumping = bed.Player().CreateChannel(u"a.wav", -1);
  ASSERT_TRUE(playing && prepared && jumping);
  playing->Play(0);
  jumping->Play(0);
  bed.StepMs(100);
  jumping->SetPosition(2000); // two instances, one fading
  delete playing;             // fading: released at once on a device nobody steps
  // Two channels, prepared and jumping, remain after the delete.
  EXPECT_EQ(bed.Player().ChannelCount(), 2u);
  bed.StepMs(100);
  // After one step nothing is left waiting to be released.
  EXPECT_EQ(bed.Device().Releaser().Pending(), 0u);
  // The player frees the rest; the test bed checks every stream went back.
}

} // namespace
} // namespace kel
