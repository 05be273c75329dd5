#include "audio/mixer_feed.h"

#include <gtest/gtest.h>

#include "audio/rate_converter.h"
#include "audio_test_bed.h"

namespace kel {
namespace {

using testaudio::TAudioTestBed;

// The feed gives, frame for frame, what a channel playing the same sound sends to the
// output (after the channel's one-frame fade-in).
TEST(MixerFeed, GivesWhatTheMixerMakesOfAPlayingSound) {
  const TWaveFormat formats[] = {kOutputFormat, MakePcmFormat(1, 22050, 8), MakePcmFormat(2, 11025, 16),
                                 MakePcmFormat(2, 48000, 16), MakePcmFormat(1, 8000, 16)};
  for (const TWaveFormat &f : formats) {
    SCOPED_TRACE(f.SamplesPerSec * 10 + f.Channels);
    const uint32_t frames = f.SamplesPerSec / 3;
    TAudioTestBed bed;
    const std::vector<uint8_t> pcm = bed.AddSound(u"s.wav", f, frames);
    TSoundChannel *channel = bed.Player().CreateChannel(u"s.wav", -1);
    ASSERT_NE(channel, nullptr);
    channel->Play(0);
    const std::vector<int16_t> played = bed.Step(44100);
    delete channel;

    TMixerFeed feed(f);
    ASSERT_TRUE(feed.Valid());
    std::vector<int16_t> fed;
    // Pushed in uneven pieces that split frames.
    size_t at = 0;
    for (size_t piece = 3; at < pcm.size(); piece = piece * 5 % 4093 + 1) {
      const size_t n = std::min(piece, pcm.size() - at);
      feed.Push(pcm.data() + at, n, fed);
      at += n;
    }
    feed.Finish(fed);
    const size_t expected = static_cast<size_t>(std::ceil(frames * 44100.0 / f.SamplesPerSec));
    ASSERT_NEAR(static_cast<double>(fed.size() / 2), static_cast<double>(expected), 1.0);
    // Output frames that one frame of the sound reaches: the resampler's filter on either
    // side of it (none at the output rate).
    const size_t reach =
        static_cast<size_t>(std::ceil(TRateConverter(f).Reach() * 44100.0 / f.SamplesPerSec)) + 1;
    // From the first output frame that no longer reads the channel's silenced first frame.
    const size_t first = 2 * reach;
    for (size_t i = first; i < fed.size(); ++i) ASSERT_EQ(fed[i], played[i]) << "sample " << i;
    // After the end, past the filter's ringing, the channel is silent.
    for (size_t i = fed.size() + first; i < fed.size() + first + 200; ++i) ASSERT_EQ(played[i], 0) << "sample " << i;
  }
  TMixerFeed invalid(MakePcmFormat(2, 44100, 24));
  EXPECT_FALSE(invalid.Valid());
  std::vector<int16_t> out;
  const uint8_t bytes[12] = {};
  invalid.Push(bytes, sizeof bytes, out);
  invalid.Finish(out);
  EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace kel
