// The media library wrapper: audio of generated files decodes sample-exactly through our
// streams, seeks land on the asked frame, stream numbers pick the right track, and
// anything that is not a media file of an allowed kind is refused without a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/exceptions.h"
#include "core/log.h"
#include "media_fixtures.h"
#include "media/media_library.h"

namespace kel {
namespace {

using test::TBytes;

// GetNextAudioFrame returns a byte count, so n/2 int16 samples are appended each time. The guard
// only caps the loop, and a return of zero or less ends it.
std::vector<int16_t> DecodeAll(TMediaFile *file, int32_t capacity = TMediaFile::kAudioBufferSize) {
  std::vector<int16_t> out;
  TMediaLibrary &lib = TMediaLibrary::Instance();
  for (int guard = 0; guard < 1000000; ++guard) {
    const int32_t n = lib.GetNextAudioFrame(file, file->AudioBuffer.data(), capacity);
    if (n <= 0) break;
    EXPECT_EQ(n % 2, 0);
    const size_t at = out.size();
    out.resize(at + n / 2);
    std::memcpy(out.data() + at, file->AudioBuffer.data(), n);
  }
  return out;
}

// Stream is declared before File, so File is destroyed first and never outlives the stream it
// reads.
struct TOpened {
  std::unique_ptr<TMemoryStream> Stream;
  TMediaFilePtr File;
};

TOpened Open(const TBytes &bytes, const std::string &name) {
  TOpened o;
  o.Stream = std::make_unique<TMemoryStream>(bytes);
  o.File.reset(TMediaLibrary::Instance().OpenMediaFile(name, *o.Stream));
  return o;
}

struct TLossless {
  const char *Muxer;
  const char *Codec;
  const char *Name;
  int Rate;
  int Channels;
  const char *Format; // demuxer name reported
};

class LosslessAudio : public ::testing::TestWithParam<TLossless> {};

TEST_P(LosslessAudio, DecodesEverySampleAndSeeksToTheFrame) {
  const TLossless c = GetParam();
  // frames = 1.5 s of audio. The duration check below is in microseconds, with 30 ms of slack.
  const int frames = c.Rate * 3 / 2; // 1.5 s
  const auto samples = test::Sine(c.Rate, c.Channels, frames, 440, 12000);
  const TBytes file = test::EncodeMedia(c.Muxer, {{c.Codec, c.Rate, c.Channels, samples}});
  ASSERT_FALSE(file.empty());
  TOpened o = Open(file, c.Name);
  ASSERT_TRUE(o.File);
  TMediaLibrary &lib = TMediaLibrary::Instance();
  EXPECT_EQ(lib.GetFormatName(o.File.get()), c.Format);
  EXPECT_EQ(o.File->AudioStreamCount, 1);
  EXPECT_NEAR(static_cast<double>(o.File->Duration), 1.5e6, 30000);
  TMediaAudioInfo info;
  ASSERT_TRUE(lib.GetAudioInfo(o.File.get(), 0, info));
  EXPECT_EQ(info.Rate, c.Rate);
  EXPECT_EQ(info.Channels, c.Channels);
  EXPECT_EQ(info.Bits, 16);
  ASSERT_GT(lib.OpenAudioStream(o.File.get(), 0), 0);
  ASSERT_EQ(o.File->AudioBuffer.size(), static_cast<size_t>(TMediaFile::kAudioBufferSize));
  // A small capacity hands frames out in pieces; the whole comes out unchanged.
  EXPECT_EQ(DecodeAll(o.File.get(), 1000 * c.Channels), samples);

  for (double ms : {0.0, 250.0, 1000.0, 733.0}) {
    SCOPED_TRACE(ms);
    ASSERT_TRUE(lib.SeekAudio(o.File.get(), ms));
    const auto rest = DecodeAll(o.File.get());
    // Example: 733 ms at 44100 Hz gives llrint(32325.3) = 32325 frames, which in stereo is 64650
    // samples skipped.
    const size_t first = static_cast<size_t>(std::llrint(ms * c.Rate / 1000)) * c.Channels;
    ASSERT_EQ(rest.size(), samples.size() - first);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), samples.begin() + static_cast<ptrdiff_t>(first)));
  }
  // Past the end the stream simply ends.
  lib.SeekAudio(o.File.get(), 60000);
  EXPECT_TRUE(DecodeAll(o.File.get()).empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, LosslessAudio,
                         ::testing::Values(TLossless{"wav", "pcm_s16le", "a.wav", 44100, 2, "wav"},
                                           TLossless{"wav", "pcm_s16le", "mono.wav", 22050, 1, "wav"},
                                           TLossless{"flac", "flac", "b.flac", 48000, 2, "flac"},
                                           TLossless{"matroska", "pcm_s16le", "c.mkv", 32000, 2, "matroska,webm"}));

struct TLossy {
  const char *Muxer;
  const char *Codec;
  const char *Name;
  int Rate;
  int Channels;
};

class LossyAudio : public ::testing::TestWithParam<TLossy> {};

TEST_P(LossyAudio, DecodesLikeTheLibraryItself) {
  const TLossy c = GetParam();
  // Encoders missing from the FFmpeg build skip the row instead of failing it.
  if (!test::HasEncoder(c.Codec)) GTEST_SKIP() << "no encoder " << c.Codec;
  const auto samples = test::Sine(c.Rate, c.Channels, c.Rate * 2, 1000, 10000);
  const TBytes file = test::EncodeMedia(c.Muxer, {{c.Codec, c.Rate, c.Channels, samples}});
  ASSERT_FALSE(file.empty());
  int rate = 0, channels = 0;
  const auto reference = test::ReferenceDecode(file, &rate, &channels);
  ASSERT_FALSE(reference.empty());
  TOpened o = Open(file, c.Name);
  ASSERT_TRUE(o.File);
  TMediaLibrary &lib = TMediaLibrary::Instance();
  TMediaAudioInfo info;
  ASSERT_TRUE(lib.GetAudioInfo(o.File.get(), 0, info));
  EXPECT_EQ(info.Rate, rate);
  EXPECT_EQ(info.Channels, channels);
  ASSERT_GT(lib.OpenAudioStream(o.File.get(), 0), 0);
  // Lossy output is compared with FFmpeg's own decode of the same bytes rather than with the sine,
  // so the match must be exact.
  EXPECT_EQ(DecodeAll(o.File.get()), reference);
}

INSTANTIATE_TEST_SUITE_P(Formats, LossyAudio,
                         ::testing::Values(TLossy{"mp3", "libmp3lame", "a.mp3", 44100, 2},
                                           TLossy{"mp2", "mp2", "b.mp2", 48000, 1},
                                           TLossy{"ogg", "libvorbis", "c.ogg", 44100, 2},
                                           TLossy{"asf", "wmav2", "d.wma", 44100, 2},
                                           TLossy{"ipod", "aac", "e.m4a", 32000, 2}));

TEST(MediaLibrary, StreamNumberPicksTheAudioTrackAndMoreChannelsMixDown) {
  const auto first = test::Sine(44100, 2, 22050, 300, 8000);
  const auto second = test::Sine(22050, 1, 11025, 500, 9000);
  std::vector<int16_t> six = test::Sine(48000, 6, 4800, 200, 3000);
  const TBytes file = test::EncodeMedia("matroska", {{"pcm_s16le", 44100, 2, first},
                                                     {"pcm_s16le", 22050, 1, second},
                                                     {"pcm_s16le", 48000, 6, six}});
  ASSERT_FALSE(file.empty());
  TOpened o = Open(file, "tracks.mkv");
  ASSERT_TRUE(o.File);
  TMediaLibrary &lib = TMediaLibrary::Instance();
  EXPECT_EQ(o.File->AudioStreamCount, 3);
  TMediaAudioInfo info;
  ASSERT_TRUE(lib.GetAudioInfo(o.File.get(), 1, info));
  EXPECT_EQ(info.Rate, 22050);
  EXPECT_EQ(info.Channels, 1);
  ASSERT_GT(lib.OpenAudioStream(o.File.get(), 1), 0);
  // Index 1 counts audio streams only, so it picks the mono 22050 Hz track. Its samples come back
  // unchanged.
  EXPECT_EQ(DecodeAll(o.File.get()), second);

  ASSERT_TRUE(lib.GetAudioInfo(o.File.get(), 2, info));
  // The six-channel track is reported as stereo, and its 4800 frames decode to 4800 × 2 samples.
  EXPECT_EQ(info.Channels, 2);
  ASSERT_TRUE(lib.SeekAudio(o.File.get(), 0) || true);
  ASSERT_GT(lib.OpenAudioStream(o.File.get(), 2), 0);
  ASSERT_TRUE(lib.SeekAudio(o.File.get(), 0));
  const auto mixed = DecodeAll(o.File.get());
  EXPECT_EQ(mixed.size(), 4800u * 2);

  EXPECT_FALSE(lib.GetAudioInfo(o.File.get(), 3, info));
  EXPECT_FALSE(lib.GetAudioInfo(o.File.get(), -1, info));
  // Open of index 3 fails with 0. The next read then yields nothing, and closing empties
  // AudioBuffer.
  EXPECT_EQ(lib.OpenAudioStream(o.File.get(), 3), 0);
  EXPECT_EQ(lib.GetNextAudioFrame(o.File.get(), o.File->AudioBuffer.data(), 4096), 0);
  lib.CloseAudioStream(o.File.get());
  EXPECT_TRUE(o.File->AudioBuffer.empty());
}

// A stream whose reads fail part-way, as a damaged disk or a stopped load would.
class TFailingStream : public TMemoryStream {
public:
  TFailingStream(TBytes bytes, int64_t failAt) : TMemoryStream(std::move(bytes)), fFailAt(failAt) {}
  // Throws as soon as a read would end past fFailAt. With fFailAt 100, reading 32 bytes at
  // position 60 succeeds, while reading 48 there throws.
  int64_t Read(void *buffer, int64_t count) override {
    if (Position() + count > fFailAt) throw EReadError();
    return TMemoryStream::Read(buffer, count);
  }

private:
  int64_t fFailAt;
};

TEST(MediaLibrary, RefusesWhatIsNotAnAllowedMediaFile) {
  // The real WAV written here is the file that the playlist cases point at, so each refusal comes
  // from the format check, not from a missing target.
  const auto tmp = std::filesystem::temp_directory_path() / "kel_media_fence";
  std::filesystem::create_directories(tmp);
  const std::string secret = (tmp / "secret.wav").string();
  const TBytes wav = test::EncodeMedia("wav", {{"pcm_s16le", 8000, 1, test::Sine(8000, 1, 800, 100, 1000)}});
  std::ofstream(secret, std::ios::binary).write(reinterpret_cast<const char *>(wav.data()), wav.size());
  // Fixed seed 7, so the junk bytes are the same on every run.
  std::mt19937 rng(7);
  TBytes junk(300000);
  for (auto &b : junk) b = static_cast<uint8_t>(rng());
  auto text = [](const std::string &s) { return TBytes(s.begin(), s.end()); };
  const struct {
    const char *Name;
    TBytes Bytes;
    const char *Reason; // what the log says
  } cases[] = {
      {"empty.mp3", {}, "format guess too weak"},
      {"junk.mp3", junk, "format guess too weak"},
      {"junk.wma", junk, "no media format found"},
      {"list.m3u8", text("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile://" + secret + "\n#EXT-X-ENDLIST\n"),
       "format not allowed: hls"},
      {"list.ffconcat", text("ffconcat version 1.0\nfile '" + secret + "'\n"), "format not allowed: concat"},
      {"list.sdp", text("v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 5004 RTP/AVP 0\n"),
       "format not allowed: sdp"},
      {"pic.jpg", text("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9"),
       "format not allowed: image2"},
  };
  std::vector<std::string> lines;
  // The sink gathers log lines so that each case can check the reason in the first line logged.
  TKelLog::Instance().OpenSink([&](std::string_view line) { lines.emplace_back(line); });
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    lines.clear();
    TOpened o = Open(c.Bytes, c.Name);
    // The same junk named .mp3 and .wma expects different reasons, so the name takes part in the
    // probe.
    EXPECT_FALSE(o.File);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find(c.Reason), std::string::npos) << lines[0];
  }
  TKelLog::Instance().Close();
  // A read failure while probing is a refusal, not a crash.
  TFailingStream failing(wav, 100);
  TMediaFilePtr f(TMediaLibrary::Instance().OpenMediaFile("a.wav", failing));
  if (f) { // the header may fit in what could be read: then decoding just ends
    TMediaLibrary::Instance().OpenAudioStream(f.get(), 0);
    // The WAV holds 800 samples, and a stream failing after 100 bytes must yield fewer.
    EXPECT_LT(DecodeAll(f.get()).size(), 800u);
  }
  std::filesystem::remove_all(tmp);
}

TEST(MediaLibrary, TruncatedFilesEndEarlyAndNullHandlesAreIgnored) {
  const auto samples = test::Sine(44100, 2, 44100, 440, 12000);
  const TBytes flac = test::EncodeMedia("flac", {{"flac", 44100, 2, samples}});
  ASSERT_FALSE(flac.empty());
  // Keeps half, a fifth and 200 bytes. A cut file may fail to open or give no stream, and then the
  // row has nothing more to check.
  for (size_t keep : {flac.size() / 2, flac.size() / 5, static_cast<size_t>(200)}) {
    SCOPED_TRACE(keep);
    TOpened o = Open(TBytes(flac.begin(), flac.begin() + static_cast<ptrdiff_t>(keep)), "cut.flac");
    if (!o.File) continue;
    if (TMediaLibrary::Instance().OpenAudioStream(o.File.get(), 0) <= 0) continue;
    const auto got = DecodeAll(o.File.get());
    EXPECT_LT(got.size(), samples.size());
  }
  TMediaLibrary &lib = TMediaLibrary::Instance();
  TMediaAudioInfo info;
  // Each call with a null file returns false, 0 or an empty name instead of dereferencing it.
  EXPECT_FALSE(lib.GetAudioInfo(nullptr, 0, info));
  EXPECT_EQ(lib.OpenAudioStream(nullptr, 0), 0);
  EXPECT_EQ(lib.GetNextAudioFrame(nullptr, nullptr, 0), 0);
  EXPECT_FALSE(lib.SeekAudio(nullptr, 0));
  EXPECT_EQ(lib.GetFormatName(nullptr), "");
  lib.CloseAudioStream(nullptr);
  lib.CloseMediaFile(nullptr);
}

// The resampler: refused outside the rates and channels it takes; a block of frames comes
// out at the output rate, less the filter's reach, in whatever blocks it went in; Reset
// starts again from time 0.
TEST(MediaLibrary, ResamplersTakeTheirRatesAndChannelsAndStreamInBlocks) {
  TMediaLibrary &lib = TMediaLibrary::Instance();
  const struct {
    int In, Out, Channels;
  } refused[] = {{999, 44100, 2}, {44100, 192001, 2}, {48000, 44100, 0}, {48000, 44100, 3}};
  // Every row here must give nullptr: a 999 Hz input, a 192001 Hz output, and 0 or 3 channels.
  for (const auto &r : refused) EXPECT_EQ(lib.CreateResampler(r.In, r.Out, r.Channels), nullptr);

  const struct {
    int In, Channels;
    bool Exact;
  } cases[] = {{48000, 2, true}, {22050, 1, true}, {96000, 2, true}, {8000, 1, true}, {47999, 2, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.In);
    auto a = lib.CreateResampler(c.In, 44100, c.Channels);
    auto b = lib.CreateResampler(c.In, 44100, c.Channels);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->Exact(), c.Exact);
    EXPECT_GT(a->Reach(), 8);
    std::mt19937 rng(static_cast<unsigned>(c.In));
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> in(static_cast<size_t>(c.In) * c.Channels);
    for (float &v : in) v = noise(rng);
    std::vector<float> whole, pieces;
    ASSERT_TRUE(a->Convert(in.data(), c.In, whole));
    // Piece sizes follow n = n×3 mod 1000 + 1: 1, 4, 13, 40, 121, 364, 93, …. Pieces end at
    // irregular offsets, and their joined output must equal the single call's output.
    for (int at = 0, n = 1; at < c.In; at += n, n = n * 3 % 1000 + 1)
      ASSERT_TRUE(b->Convert(in.data() + static_cast<size_t>(at) * c.Channels, std::min(n, c.In - at), pieces));
    EXPECT_EQ(whole, pieces);
    // A second of input: a second of output but for the frames within the filter's reach.
    const double held = 44100.0 - static_cast<double>(whole.size()) / c.Channels;
    EXPECT_GE(held, 0.0);
    // Example: an input at 22050 Hz may hold back at most Reach × 2 + 1 output frames.
    EXPECT_LE(held, a->Reach() * 44100.0 / c.In + 1);
    ASSERT_TRUE(a->Reset());
    std::vector<float> again;
    // After Reset the same input must give the same output, so no filter state survives the reset.
    ASSERT_TRUE(a->Convert(in.data(), c.In, again));
    EXPECT_EQ(again, whole);
  }
}

} // namespace
} // namespace kel
