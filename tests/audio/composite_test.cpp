/*
 * Tests composite sounds: a descriptor of a GUID followed by escaped ini text places items on a
 * timeline, each with its own duration and volume envelopes, plus an optional master envelope. The
 * descriptor tests check escaping, writing and reading back, and that bad or huge input stays
 * bounded; the envelope tests check prepared segments and gains per 44.1 kHz frame. The mixing
 * tests open a TCompositeConverter over a TAudioTestBed whose open hook serves in-memory WAVs,
 * render it to its end with RenderAll and check the samples; the last test plays a composite
 * through a player channel.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "audio/composite_converter.h"
#include "audio/composite_params.h"
#include "audio/built_in_services.h"
#include "audio/playback_services.h"
#include "audio_test_bed.h"

namespace kel {
namespace {

using testaudio::MakeWav;
using testaudio::TAudioTestBed;

// Example: Esc("[Main]\nDuration=5") is the GUID followed by "[Main]/nDuration=5".
UString Esc(const char *ini) { return UString(kCompositeGuid) + EscapeCompositeText(FromUtf8(ini)); }

// A stereo 44.1 kHz sound whose every sample is `value` (left) and `-value` (right).
std::vector<uint8_t> ConstantWav(int16_t value, uint32_t frames) {
  std::vector<uint8_t> pcm;
  pcm.reserve(4 * size_t{frames});
  // The right channel carries the negation, so a swapped or mixed-up channel shows in the output.
  const int16_t right = static_cast<int16_t>(-value);
  for (uint32_t i = 0; i < frames; ++i)
    for (int16_t s : {value, right}) {
      pcm.push_back(static_cast<uint8_t>(s & 0xFF));
      pcm.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
  return MakeWav(kOutputFormat, pcm);
}

// Frames whose left sample is the frame's index (mod 30000): shows which file frame plays.
std::vector<uint8_t> CountingWav(uint32_t frames) {
  std::vector<uint8_t> pcm;
  for (uint32_t i = 0; i < frames; ++i) {
    // Both channels carry the index; past 29999 it wraps, so file frame 44100 reads 14100.
    const int16_t v = static_cast<int16_t>(i % 30000);
    for (int c = 0; c < 2; ++c) {
      pcm.push_back(static_cast<uint8_t>(v & 0xFF));
      pcm.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
  }
  return MakeWav(kOutputFormat, pcm);
}

struct TRendered {
  std::vector<int16_t> samples; // interleaved stereo
  int16_t Left(size_t frame) const { return samples[2 * frame]; }
  int16_t Right(size_t frame) const { return samples[2 * frame + 1]; }
  size_t Frames() const { return samples.size() / 2; }
};

// Renders a composite to its end through the converter alone.
TRendered RenderAll(TCompositeConverter &conv, uint32_t chunk = 4410 * 4) {
  TRendered r;
  TLocalBuffer &out = conv.Output();
  // Render returns whether more follows; the guard caps the loop if it never reports an end.
  for (int guard = 0; guard < 100000; ++guard) {
    const bool more = conv.Render(chunk);
    // The last PaddedBytes of the buffer are filler past the composite's end and are dropped; min
    // keeps the unsigned subtraction from wrapping if the padding exceeds what is used.
    const uint32_t real = out.Used() - std::min(conv.PaddedBytes(), out.Used());
    const auto *s = reinterpret_cast<const int16_t *>(out.Data());
    r.samples.insert(r.samples.end(), s, s + real / 2);
    out.Consume(out.Used());
    // Padding shows the end was reached, even while Render still reports more.
    if (!more || conv.PaddedBytes() > 0) break;
  }
  return r;
}

// The built-in composite sounds over the bed's test WAVs.
TPlaybackServices CompositeServices() {
  // The built-in services with the probe swapped for ReadTestWav and no decoder service, so every
  // piece is read as one of the bed's test WAVs.
  TPlaybackServices services = BuiltInPlaybackServices();
  services.Probe = &testaudio::ReadTestWav;
  services.Decoder = nullptr;
  return services;
}

class CompositeTest : public ::testing::Test {
protected:
  // Builds a converter on the bed player's stream hooks and services, gets the media info from the
  // descriptor alone, then opens it. EXPECT rather than ASSERT, since gtest's ASSERT cannot be
  // used in a function that returns a value.
  std::unique_ptr<TCompositeConverter> Open(const UString &descriptor) {
    auto conv = std::make_unique<TCompositeConverter>(bed.Player().StreamHandlers(), bed.Player().Services(),
                                                      descriptor);
    TMediaInfo info;
    EXPECT_TRUE(CompositePreOpenProbe(descriptor, info));
    EXPECT_TRUE(conv->Open(info));
    return conv;
  }
  // Its open hook serves the files each test adds, and its open-stream count shows whether the
  // pieces gave their streams back.
  TAudioTestBed bed{CompositeServices()};
};

// ---- the descriptor ----

TEST(CompositeDescriptor, EscapeTable) {
  // CR LF, a lone CR and a lone LF each become /n and a slash is doubled. Unescaping then escaping
  // again must give the escaped text back; the raw text need not return, since three line-break
  // forms share one escape.
  struct {
    const char16_t *text, *escaped;
  } table[] = {
      {u"", u""},
      {u"a/b", u"a//b"},
      {u"[Main]\r\nDuration=5\r\n", u"[Main]/nDuration=5/n"},
      {u"x\ny\rz", u"x/ny/nz"},
      {u"//", u"////"},
  };
  for (const auto &row : table) {
    EXPECT_EQ(EscapeCompositeText(row.text), row.escaped);
    UString back;
    ASSERT_TRUE(UnescapeCompositeText(row.escaped, back));
    EXPECT_EQ(EscapeCompositeText(back), row.escaped);
  }
  UString out;
  // A lone or trailing slash and a slash before anything but a slash or n are refused.
  for (const char16_t *bad : {u"/", u"abc/", u"a/xb", u"/ /n", u"//n/"})
    EXPECT_FALSE(UnescapeCompositeText(bad, out)) << ToUtf8(bad);
}

TEST(CompositeDescriptor, WriteThenReadKeepsEverything) {
  TCompositeParams p;
  p.Duration = 18000;
  TCompositeItem &a = p.AddItem(u"music\\one.wav", 0);
  a.Duration = 10000;
  a.BeginTime = 250.5;
  TVolumeParams fadeOut;
  fadeOut.Points = {{8000, 1000}, {10000, 0}};
  a.Envelopes.Envelopes.push_back(fadeOut);
  // Doubled slashes, a colon and, in the first item, a backslash must all survive escaping.
  TCompositeItem &b = p.AddItem(u"LoadFromDisk:C:/x/two // slashes.wav?2", 8000);
  b.Duration = 10000;
  TVolumeParams fadeIn;
  fadeIn.Points = {{0, 0}, {2000, 1000}};
  TVolumeParams level;
  level.Points = {{0, 500}, {10000, 500}};
  b.Envelopes.Envelopes = {fadeIn, level};
  TVolumeParams master;
  master.Points = {{0, 1000}, {18000, 250}};
  p.MasterEnvelopes().Envelopes.push_back(master);

  // Write gives the whole composite as one line: the GUID, which IsCompositeName recognises, then
  // the escaped text.
  const UString d = p.Write();
  ASSERT_FALSE(d.empty());
  EXPECT_TRUE(IsCompositeName(d));
  EXPECT_EQ(d.find(u'\n'), UString::npos) << "the descriptor is one line";

  TCompositeParams q;
  ASSERT_TRUE(q.Read(d));
  EXPECT_EQ(q.Duration, 18000);
  ASSERT_EQ(q.Items.size(), 2u);
  EXPECT_EQ(q.Items[0].FileName, u"music\\one.wav");
  EXPECT_EQ(q.Items[0].BeginTime, 250.5);
  EXPECT_EQ(q.Items[1].FileName, u"LoadFromDisk:C:/x/two // slashes.wav?2");
  EXPECT_EQ(q.Items[1].TimeLine, 8000);
  ASSERT_EQ(q.Items[1].Envelopes.Envelopes.size(), 2u);
  EXPECT_EQ(q.Items[1].Envelopes.Envelopes[1].Points, level.Points);
  ASSERT_TRUE(q.MainVolume);
  EXPECT_EQ(q.MainVolume->Envelopes.at(0).Points, master.Points);
  // Writing what was read reproduces the text exactly.
  EXPECT_EQ(q.Write(), d);

  TMediaInfo info;
  // The pre-open probe takes duration and format from the descriptor alone, without opening any
  // piece.
  ASSERT_TRUE(CompositePreOpenProbe(d, info));
  EXPECT_EQ(info.CodecType, kCodecComposite);
  EXPECT_EQ(info.Duration, 18000);
  EXPECT_EQ(info.Format, kOutputFormat);
}

TEST(CompositeDescriptor, NamesThatCannotBeWrittenGiveNothing) {
  TCompositeParams p;
  p.Duration = 100;
  // A name with a line break makes Write return an empty text instead of a descriptor.
  p.AddItem(u"two\r\nlines.wav", 0);
  EXPECT_TRUE(p.Write().empty());
}

TEST(CompositeDescriptor, BadDescriptorsAreInvalidAndBounded) {
  struct {
    const char *what;
    UString text;
    bool valid;
    size_t items;
  } table[] = {
      {"no guid", FromUtf8("[Main]/nDuration=5"), false, 0},
      {"guid only", UString(kCompositeGuid), false, 0},
      {"zero duration", Esc("[Main]\nDuration=0\n[0]\nFileName=a.wav\n"), false, 1},
      {"negative duration", Esc("[Main]\nDuration=-5\n[0]\nFileName=a.wav\n"), false, 1},
      {"no items", Esc("[Main]\nDuration=1000\n"), false, 0},
      {"bad escape", UString(kCompositeGuid) + u"[Main]/xDuration=5", false, 0},
      {"trailing slash", Esc("[Main]\nDuration=1000\n[0]\nFileName=a.wav\n") + u"/", false, 0},
      {"gap ends the items", Esc("[Main]\nDuration=1000\n[0]\nFileName=a\n[2]\nFileName=c\n"), true, 1},
      {"empty name ends the items", Esc("[Main]\nDuration=1000\n[0]\nFileName=\n[1]\nFileName=b\n"), false, 0},
      {"nan and huge numbers", Esc("[Main]\nDuration=1e300\n[0]\nFileName=a\nTimeLine=nan\nDuration=-1e308\n"), true, 1},
  };
  // Whether or not Read succeeds, what it leaves is bounded: Duration at most kCompositeMaxMs,
  // finite timeline positions, no negative item durations. A zero duration leaves the item read
  // but the read invalid, a gap in item numbers ends the list with the read still valid, an empty
  // name yields no items, and 1e300, nan and −1e308 are clamped.
  for (const auto &row : table) {
    TCompositeParams p;
    EXPECT_EQ(p.Read(row.text), row.valid) << row.what;
    EXPECT_EQ(p.Items.size(), row.items) << row.what;
    EXPECT_LE(p.Duration, kCompositeMaxMs) << row.what;
    for (const auto &i : p.Items) {
      EXPECT_TRUE(std::isfinite(i.TimeLine)) << row.what;
      EXPECT_GE(i.Duration, 0) << row.what;
    }
  }
}

TEST(CompositeDescriptor, EnvelopeCountsAreCappedAndEmptyEnvelopesDropped) {
  // A count of a million in a text of a few lines: read quickly, only real points kept.
  const UString d = Esc("[Main]\nDuration=1000\n[0]\nFileName=a\nFadeCount=1000000\n"
                        "[Vol_0_0_0]\n0=0\n1=0\n[Vol_0_0_1]\n0=100\n1=1000\n"
                        "[Vol_0_2_0]\n0=5\n1=7\n"
                        "[1]\nFileName=b\nFadeCount=1000001\n[Vol_1_0_0]\n0=0\n1=0\n"
                        "[2]\nFileName=c\nFadeCount=2\n[Vol_2_0_0]\n0=0\n");
  // Sections are Vol_item_envelope_point, with key 0 the time and key 1 the level. Item 0 has
  // envelopes 0 and 2; the missing envelope 1 is dropped, so e0 holds two. The five-second bound
  // shows the count of a million is not walked.
  TCompositeParams p;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.Read(d));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_EQ(p.Items.size(), 3u);
  const auto &e0 = p.Items[0].Envelopes.Envelopes;
  ASSERT_EQ(e0.size(), 2u) << "envelope 1 is empty and dropped";
  EXPECT_EQ(e0[0].Points, (std::vector<TVolumeItem>{{0, 0}, {100, 1000}}));
  EXPECT_EQ(e0[1].Points, (std::vector<TVolumeItem>{{5, 7}}));
  EXPECT_TRUE(p.Items[1].Envelopes.Envelopes.empty()) << "a count above a million is not read";
  EXPECT_TRUE(p.Items[2].Envelopes.Envelopes.empty()) << "a point without a level ends the envelope";
}

TEST(CompositeDescriptor, BlocksFollowEachOther) {
  const char *block = "[Main]\nDuration=10000\n[0]\nFileName=a.wav\nTimeLine=500\nDuration=9000\n";
  TCompositeParams p;
  // Each block carries its own GUID; the second block's items are shifted by the first block's
  // duration, 500 + 10000 = 10500, and durations add.
  ASSERT_TRUE(p.Read(Esc(block) + Esc(block)));
  EXPECT_EQ(p.Duration, 20000);
  ASSERT_EQ(p.Items.size(), 2u);
  EXPECT_EQ(p.Items[0].TimeLine, 500);
  EXPECT_EQ(p.Items[1].TimeLine, 10500);
  // Durations add up without overflow, however many blocks.
  const UString huge = Esc("[Main]\nDuration=900000000000\n[0]\nFileName=a\n");
  // Three blocks of 9 × 10^11 ms each would far exceed the limit; the total is clamped to
  // kCompositeMaxMs.
  ASSERT_TRUE(p.Read(huge + huge + huge));
  EXPECT_EQ(p.Duration, kCompositeMaxMs);
}

// ---- envelopes ----

TEST(CompositeEnvelope, PreparedSegmentsFollowTheRule) {
  TVolumeParams e;
  e.Points = {{1000, 500}, {0, 0}, {1000, 800}}; // unsorted; two points at 1000
  // Prepare sorts the points by time, keeps the later of two points at one time (800) and adds a
  // flat last segment at the duration. Frames are ms × 44.1: 1000 ms is frame 44100, 3000 ms frame
  // 132300; the slope spreads 0.8 over 44100 frames, so frame 22050 sits at 0.4.
  e.Prepare(3000);
  const auto &s = e.Segments();
  ASSERT_EQ(s.size(), 3u); // 0, 1000 (the later of the two), 3000 (the last level held)
  EXPECT_EQ(s[0].Frame, 0);
  EXPECT_EQ(s[1].Frame, 44100);
  EXPECT_DOUBLE_EQ(s[1].Gain, 0.8);
  EXPECT_DOUBLE_EQ(s[1].Slope, 800.0 / (44100 * 1000.0));
  EXPECT_EQ(s[2].Frame, 132300);
  EXPECT_TRUE(s[2].Flat);
  EXPECT_TRUE(s[2].Last);
  EXPECT_NEAR(e.GainAt(22050), 0.4, 1e-9);
  EXPECT_NEAR(e.GainAt(100000), 0.8, 1e-9);
  EXPECT_NEAR(e.GainAt(10), 0.8 * 10 / 44100, 1e-9) << "going back re-seeks";
  // EndedAt turns true only past the last segment's frame.
  EXPECT_FALSE(e.EndedAt(132300));
  EXPECT_TRUE(e.EndedAt(132301));
  // The first raw level starts the first segment: (0, 1000) ramping to (0.5 s, 0).
  TVolumeParams late;
  late.Points = {{1000, 1000}, {500, 0}};
  late.Prepare(2000);
  // Frame 11025 is 250 ms, half way from 1.0 at 0 ms to 0 at 500 ms.
  EXPECT_NEAR(late.GainAt(0), 1.0, 1e-9);
  EXPECT_NEAR(late.GainAt(11025), 0.5, 1e-9);
}

TEST(CompositeEnvelope, EdgeFadesAreAddedAtEveryPreparation) {
  // A list made with true adds 10 ms edge fades; two preparations leave one envelope, and it is
  // not a user envelope. The gain ramps from 0 to 1 over 441 frames, reports unity at 1, ramps
  // down over the last 441 of 44100 frames and ends past 44100.
  TVolumeParamsList list(true);
  list.Prepare(1000);
  list.Prepare(1000);
  ASSERT_EQ(list.Envelopes.size(), 1u);
  EXPECT_EQ(list.UserCount(), 0u);
  bool unity = false, ended = false;
  EXPECT_EQ(list.GainAt(0, unity, ended), 0.0);
  EXPECT_NEAR(list.GainAt(220, unity, ended), 220.0 / 441, 1e-9);
  EXPECT_EQ(list.GainAt(441, unity, ended), 1.0);
  EXPECT_TRUE(unity);
  EXPECT_NEAR(list.GainAt(44100 - 220, unity, ended), 220.0 / 441, 1e-9);
  list.GainAt(44101, unity, ended);
  EXPECT_TRUE(ended);
}

// ---- mixing ----

TEST_F(CompositeTest, SingleItemFadesInAndOutOverItsEdges) {
  bed.AddFile(u"c.wav", ConstantWav(10000, 44100));
  auto conv = Open(Esc("[Main]\nDuration=1000\n[0]\nFileName=c.wav\nDuration=1000\n"));
  const TRendered r = RenderAll(*conv);
  ASSERT_EQ(r.Frames(), 44100u) << "the composite is delivered up to its duration";
  // Linear ramps of 441 frames (10 ms) at both ends, exact in between.
  for (size_t f = 0; f <= 441; ++f) {
    ASSERT_NEAR(r.Left(f), 10000.0 * f / 441, 0.5) << f;
    ASSERT_NEAR(r.Right(f), -10000.0 * f / 441, 0.5) << f;
  }
  for (size_t f = 441; f < 44100 - 441; ++f) ASSERT_EQ(r.Left(f), 10000) << f;
  for (size_t f = 44100 - 441; f < 44100; ++f) ASSERT_NEAR(r.Left(f), 10000.0 * (44100 - f) / 441, 0.5) << f;
}

TEST_F(CompositeTest, CrossFadeOfConstantInputsStaysConstant) {
  bed.AddFile(u"a.wav", ConstantWav(12000, 441000));
  bed.AddFile(u"b.wav", ConstantWav(12000, 441000));
  // The first fades out over 8..10 s, the second starts at 8 s and fades in over 2 s.
  auto conv = Open(Esc("[Main]\nDuration=18000\n"
                       "[0]\nFileName=a.wav\nDuration=10000\nFadeCount=1\n"
                       "[Vol_0_0_0]\n0=8000\n1=1000\n[Vol_0_0_1]\n0=10000\n1=0\n"
                       "[1]\nFileName=b.wav\nTimeLine=8000\nDuration=10000\nFadeCount=1\n"
                       "[Vol_1_0_0]\n0=0\n1=0\n[Vol_1_0_1]\n0=2000\n1=1000\n"));
  const TRendered r = RenderAll(*conv);
  ASSERT_EQ(r.Frames(), 18u * 44100);
  // Away from the pieces' own 10 ms edge fades the sum is the input, within rounding.
  const size_t x0 = 8 * 44100, x1 = 10 * 44100;
  // Skipped: the 441 frames after 8 s, where the second piece's own edge fade-in applies, and the
  // 441 up to 10 s, where the first piece's edge fade-out does.
  for (size_t f = 441; f < r.Frames() - 441; ++f) {
    if ((f >= x0 && f < x0 + 441) || (f + 441 > x1 && f <= x1)) continue;
    ASSERT_NEAR(r.Left(f), 12000, 2) << f;
    ASSERT_NEAR(r.Right(f), -12000, 2) << f;
  }
  // At the cross-fade's ends a piece is below 0.5 %, times its edge fade.
  for (size_t k = 0; k < 441; ++k) {
    // Two seconds is 88200 frames: the fading piece's gain is 1 − k/88200, the rising one's
    // k/88200 times its edge ramp k/441.
    const double in = (k / 88200.0) * (k / 441.0);
    ASSERT_NEAR(r.Left(x0 + k), 12000.0 * (1 - k / 88200.0) + 12000.0 * in, 2) << k;
    const double tail = (441.0 - k) / 88200.0 * ((441.0 - k) / 441.0);
    ASSERT_NEAR(r.Left(x1 - 441 + k), 12000.0 * tail + 12000.0 * (1 - (441.0 - k) / 88200.0), 2) << k;
  }
  EXPECT_EQ(conv->CountIn(TCompositePiece::TState::Finished), 2u);
}

TEST_F(CompositeTest, LoudSumsSaturateInsteadOfWrapping) {
  bed.AddFile(u"loud.wav", ConstantWav(30000, 44100));
  // Three pieces of 30000 each, the third at level 100000, i.e. 100 times; the sum lies far beyond
  // 16 bits. Frames 2000 to 40000 stay clear of the 441-frame edge fades.
  auto conv = Open(Esc("[Main]\nDuration=1000\n"
                       "[0]\nFileName=loud.wav\nDuration=1000\n"
                       "[1]\nFileName=loud.wav\nDuration=1000\n"
                       "[2]\nFileName=loud.wav\nDuration=1000\nFadeCount=1\n"
                       "[Vol_2_0_0]\n0=0\n1=100000\n"));
  const TRendered r = RenderAll(*conv);
  ASSERT_EQ(r.Frames(), 44100u);
  for (size_t f = 2000; f < 40000; ++f) {
    ASSERT_EQ(r.Left(f), 32767) << f;
    ASSERT_EQ(r.Right(f), -32768) << f;
  }
}

TEST_F(CompositeTest, ItemsStartAtTheirOwnFrameInsideABlock) {
  bed.AddFile(u"count.wav", CountingWav(44100));
  // 1000 ms = 44100 frames, not a multiple of the 2500-frame block.
  auto conv = Open(Esc("[Main]\nDuration=2000\n[0]\nFileName=count.wav\nTimeLine=1000\n"
                       "Duration=1000\nBeginTime=100\n"));
  // The item starts at frame 44100 of the timeline, reading from file frame 4410 (BeginTime 100
  // ms).
  const TRendered r = RenderAll(*conv);
  ASSERT_EQ(r.Frames(), 88200u);
  for (size_t f = 0; f < 44100; ++f) ASSERT_EQ(r.Left(f), 0) << f;
  // After the 10 ms fade-in the file's own frames play: file frame 4410 (100 ms) first.
  for (size_t k = 441; k < 39600; k += 97) ASSERT_EQ(r.Left(44100 + k), static_cast<int16_t>((4410 + k) % 30000)) << k;
  // The file ends 39 690 frames in: silence after it, although the item lasts longer.
  EXPECT_EQ(r.Left(44100 + 39700), 0);
}

TEST_F(CompositeTest, SeekingIntoAnItemStartsItAtTheMatchingPosition) {
  bed.AddFile(u"count.wav", CountingWav(88200));
  auto conv = Open(Esc("[Main]\nDuration=3000\n[0]\nFileName=count.wav\nTimeLine=500\nDuration=2000\n"
                       "FadeCount=1\n[Vol_0_0_0]\n0=0\n1=0\n[Vol_0_0_1]\n0=2000\n1=1000\n"));
  conv->Seek(1500); // 1000 ms into the item: file frame 44100, half way up the envelope
  ASSERT_TRUE(conv->Render(400));
  const auto *s = reinterpret_cast<const int16_t *>(conv->Output().Data());
  for (int f = 0; f < 100; ++f) {
    // The envelope rises from 0 to 1 over 2000 ms (88200 frames), so 1000 ms in the gain is 0.5 +
    // f/88200; the check expects no edge fade at the seek point.
    const double gain = (44100.0 + f) / 88200;
    const int16_t fileFrame = static_cast<int16_t>((44100 + f) % 30000);
    ASSERT_NEAR(s[2 * f], gain * fileFrame, 1.0) << f;
  }
  EXPECT_EQ(conv->CountIn(TCompositePiece::TState::Active), 1u);
}

TEST_F(CompositeTest, MissingAndBadPiecesAreSilentAndTheCompositePlaysOn) {
  // 100 bytes without a RIFF tag, which ReadTestWav refuses.
  bed.AddFile(u"junk.wav", std::vector<uint8_t>(100, 0x55));
  bed.AddFile(u"c.wav", ConstantWav(5000, 44100));
  auto conv = Open(Esc("[Main]\nDuration=2000\n"
                       "[0]\nFileName=missing.wav\nDuration=1000\n"
                       "[1]\nFileName=junk.wav\nDuration=1000\n"
                       "[2]\nFileName=c.wav\nTimeLine=1000\nDuration=1000\n"));
  const TRendered r = RenderAll(*conv);
  ASSERT_EQ(r.Frames(), 88200u);
  // The missing and the refused piece add only silence over the first second.
  for (size_t f = 0; f < 44100; ++f) ASSERT_EQ(r.Left(f), 0);
  EXPECT_EQ(r.Left(44100 + 22050), 5000);
  EXPECT_EQ(bed.OpenStreams(), 0) << "every piece's stream went back";
}

TEST_F(CompositeTest, MasterEnvelopeScalesTheSum) {
  bed.AddFile(u"c.wav", ConstantWav(20000, 44100));
  auto conv = Open(Esc("[Main]\nDuration=1000\n[0]\nFileName=c.wav\nDuration=1000\n"
                       "[MainVolume]\nFadeCount=1\n[Vol_MainVolume_0_0]\n0=0\n1=500\n"));
  const TRendered r = RenderAll(*conv);
  // A flat master level of 500 halves the sum: 20000 becomes 10000.
  EXPECT_EQ(r.Left(22050), 10000);
  EXPECT_EQ(r.Right(22050), -10000);
}

TEST_F(CompositeTest, PlaysThroughAChannelLikeAFile) {
  bed.AddFile(u"c.wav", ConstantWav(8000, 22050));
  const UString d = Esc("[Main]\nDuration=500\n[0]\nFileName=c.wav\nDuration=500\n");
  // The escaped descriptor goes where a file name would; the test deletes the returned channel
  // itself.
  TSoundChannel *channel = bed.Player().CreateChannel(d, 0);
  ASSERT_NE(channel, nullptr);
  // 22050 frames at 44.1 kHz make 500 ms.
  EXPECT_EQ(channel->GetDuration(), 500);
  int ended = 0;
  channel->SetOnEnd([&](TChannel &) { ++ended; });
  ASSERT_TRUE(channel->Play(0));
  // One second of output: frame 11025 (250 ms) is inside the sound and frame 30000 (about 680 ms)
  // is past its 500 ms end.
  const std::vector<int16_t> out = bed.Step(44100);
  EXPECT_EQ(out[2 * 11025], 8000);
  EXPECT_EQ(out[2 * 30000], 0) << "silence after the composite's end";
  // The end handler fires exactly once.
  EXPECT_EQ(ended, 1);
  delete channel;
}

} // namespace
} // namespace kel
