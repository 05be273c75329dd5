// The decoders under the real player: sounds of every kind and format play through
// channels on the offline device, the mix equals what `kelshow sound` writes
// (TSoundFileReader) frame for frame, and the end of each sound fires OnEnd at its length.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "audio/sound_channel.h"
#include "audio/built_in_services.h"
#include "audio/sound_player.h"
#include "audio/offline_sound_device.h"
#include "audio/rate_converter.h"
#include "audio/sound_file_reader.h"
#include "sound_fixtures.h"

namespace kel {
namespace {

using namespace test;

// A player on the offline device whose open hook serves sounds held in memory (by the
// name without its "?n" suffix, as the stream access asks for it).
class TPlaybackBed {
public:
  TPlaybackBed() {
    auto device = std::make_unique<TOfflineSoundDevice>();
    fDevice = device.get();
    fPlayer = std::make_unique<TDeviceSoundPlayer>(std::move(device), BuiltInPlaybackServices());
    fPlayer->SetOpenStreamHandler([this](void *, UStringView name) { return Open(name); });
    fPlayer->SetCloseStreamHandler([](void *, std::unique_ptr<TStream>) {});
  }
  TStreamHandlers Handlers() {
    return {[this](void *, UStringView name) { return Open(name); }, [](void *, std::unique_ptr<TStream>) {}};
  }
  void Add(const std::string &name, TBytes bytes) { fFiles[FromUtf8(name)] = std::move(bytes); }
  std::vector<int16_t> Step(uint32_t frames) {
    std::vector<int16_t> out(2 * size_t{frames});
    fDevice->Step(frames, out.data());
    return out;
  }
  TDeviceSoundPlayer &Player() { return *fPlayer; }
  TOfflineSoundDevice &Device() { return *fDevice; }

private:
  std::unique_ptr<TStream> Open(UStringView name) {
    auto it = fFiles.find(UString(name));
    return it == fFiles.end() ? nullptr : std::make_unique<TMemoryStream>(it->second);
  }
  std::map<UString, TBytes> fFiles;
  TOfflineSoundDevice *fDevice = nullptr;
  std::unique_ptr<TDeviceSoundPlayer> fPlayer;
};

TEST(DecoderPlayback, TheMixIsWhatTheReaderDecodesAndOnEndComesAtTheEnd) {
  TPlaybackBed bed;
  const auto music = Sine(44100, 2, 44100 * 2, 500, 9000);
  const auto e = EncodeMsAdpcm(music, 2, 2048);
  bed.Add("adpcm.wav", MakeAdpcmWav(e, 2, 44100, 2048));
  bed.Add("pcm.wav", MakeWav(1, 2, 44100, 16, PcmBytes(music, 16)));
  if (HasEncoder("libmp3lame")) {
    const TBytes mp3 = EncodeMedia("mp3", {{"libmp3lame", 44100, 2, music}});
    bed.Add("music.mp3", mp3);
    // MPEG inside RIFF: decoded from its data chunk (the probe's stream, shifted).
    bed.Add("riffmp3.wav", MakeRiff({{"fmt ", FmtBody(85, 2, 44100, 16000, 1, 0, TBytes(12, 0))}, {"data", mp3}}));
  }
  if (HasEncoder("libvorbis")) bed.Add("music.ogg", EncodeMedia("ogg", {{"libvorbis", 44100, 2, music}}));
  bed.Add("music.mkv", EncodeMedia("matroska", {{"pcm_s16le", 44100, 1, Sine(44100, 1, 100, 1, 1)},
                                                  {"flac", 44100, 2, music}}));
  // Sounds the mixer converts itself: other rates, mono, 8 bits; and 24 bits, which the
  // converter resamples.
  bed.Add("pcm8.wav", MakeWav(1, 1, 11025, 8, PcmBytes(Sine(11025, 1, 22050, 300, 9000), 8)));
  bed.Add("pcm24.wav", MakeWav(1, 2, 48000, 24, PcmBytes(Sine(48000, 2, 96000, 300, 9000), 24)));
  if (HasEncoder("libmp3lame")) bed.Add("low.mp3", EncodeMedia("mp3", {{"libmp3lame", 22050, 1, Sine(22050, 1, 44100, 400, 9000)}}));
  for (const char *name : {"adpcm.wav", "pcm.wav", "music.mp3", "riffmp3.wav", "music.ogg", "music.mkv?1", "pcm8.wav",
                           "pcm24.wav", "low.mp3"}) {
    SCOPED_TRACE(name);
    const UString uname = FromUtf8(name);
    // What kelshow sound writes for it.
    TSoundFileReader reader(bed.Handlers());
    if (!reader.Open(uname)) {
      const std::string n = name;
      EXPECT_TRUE(n == "music.mp3" || (n == "riffmp3.wav" && !HasEncoder("libmp3lame")) || n == "music.ogg" ||
                  n == "low.mp3")
          << "only an encoder may be missing";
      continue;
    }
    std::vector<int16_t> decoded;
    while (reader.Read(decoded, 44100) > 0) {
    }
    const size_t frames = decoded.size() / 2;
    ASSERT_GT(frames, 44100u);

    TSoundChannel *channel = bed.Player().CreateChannel(uname, -1);
    ASSERT_NE(channel, nullptr);
    EXPECT_NEAR(channel->GetDuration(), 2000, 100);
    double endedAt = -1;
    const double startedAt = bed.Device().Time();
    channel->SetOnEnd([&](TChannel &) { endedAt = bed.Device().Time() - startedAt; });
    ASSERT_TRUE(channel->Play(0));
    const auto mixed = bed.Step(static_cast<uint32_t>(frames + 44100));
    // The first frame is the one-frame fade-in at gain 0; then the sound as decoded. At
    // another rate the device's filter carries that frame, and the sound's end, a few
    // output frames further.
    const TWaveFormat source = reader.SourceFormat();
    const size_t reach =
        static_cast<size_t>(std::ceil(TRateConverter(source).Reach() * 44100.0 / source.SamplesPerSec)) + 1;
    size_t differ = 0;
    for (size_t i = 2 * reach; i < decoded.size(); ++i) differ += mixed[i] != decoded[i];
    EXPECT_EQ(differ, 0u);
    for (size_t i = decoded.size() + 2 * reach; i < mixed.size(); ++i)
      ASSERT_EQ(mixed[i], 0) << "after the end, frame " << i / 2;
    // OnEnd: the sound's length plus the releaser's 20 ms, within a device step.
    EXPECT_NEAR(endedAt, frames / 44.1 + 20, 11);
    delete channel;
  }
}

} // namespace
} // namespace kel
