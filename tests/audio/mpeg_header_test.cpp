// MPEG audio frame headers: sizes by the floor rule, samples per frame, validity, VBR
// tags, and finding frames only where two consistent headers follow each other.
#include "audio/mpeg_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "sound_fixtures.h"

namespace kel {
namespace {

using test::MpegHeader;
using test::TBytes;

TEST(MpegHeader, SizesRatesAndSamplesPerFrame) {
  const struct {
    const char *Case;
    int Version, Layer, BitRateIndex, RateIndex;
    bool Padding;
    int BitRate, Rate, Samples, Size;
  } cases[] = {
      {"MPEG-1 III 128k 44.1k", 3, 1, 9, 0, false, 128, 44100, 1152, 417},
      {"MPEG-1 III 128k 44.1k padded", 3, 1, 9, 0, true, 128, 44100, 1152, 418},
      {"MPEG-1 III 320k 48k", 3, 1, 14, 1, false, 320, 48000, 1152, 960},
      {"MPEG-1 II 192k 32k", 3, 2, 10, 2, false, 192, 32000, 1152, 864},
      {"MPEG-1 I 32k 44.1k, 4-byte slots", 3, 3, 1, 0, false, 32, 44100, 384, 32},
      {"MPEG-1 I 32k 44.1k padded", 3, 3, 1, 0, true, 32, 44100, 384, 36},
      {"MPEG-1 I 448k 32k", 3, 3, 14, 2, false, 448, 32000, 384, 672},
      {"MPEG-2 III 64k 22.05k", 2, 1, 8, 0, false, 64, 22050, 576, 208},
      {"MPEG-2 II 160k 24k", 2, 2, 14, 1, false, 160, 24000, 1152, 960},
      {"MPEG-2 I 256k 16k", 2, 3, 14, 2, false, 256, 16000, 384, 768},
      {"MPEG-2.5 III 8k 8k", 0, 1, 1, 2, false, 8, 8000, 576, 72},
      {"MPEG-2.5 II 160k 8k: the largest frame", 0, 2, 14, 2, true, 160, 8000, 1152, kMaxMpegFrameSize},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    // Arguments: version code (3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5), layer code (1 III, 2 II, 3 I),
    // bit-rate index, rate index, padding, channel mode.
    const TBytes b = MpegHeader(c.Version, c.Layer, c.BitRateIndex, c.RateIndex, c.Padding, 0);
    const auto h = ParseMpegHeader(b.data());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->BitRate(), c.BitRate);
    EXPECT_EQ(h->SampleRate(), c.Rate);
    EXPECT_EQ(h->SamplesPerFrame(), c.Samples);
    EXPECT_EQ(h->FrameSize(), c.Size);
  }
}

TEST(MpegHeader, RefusesReservedValues) {
  const TBytes good = MpegHeader(3, 1, 9, 0, false, 0);
  // The unaltered header parses, so each refusal below comes from its one changed field.
  ASSERT_TRUE(ParseMpegHeader(good.data()));
  const struct {
    const char *Case;
    TBytes Bytes;
  } cases[] = {
      {"no sync", {0xFE, 0xFB, 0x90, 0x00}},
      {"short sync", {0xFF, 0xDB, 0x90, 0x00}},
      {"version 01", MpegHeader(1, 1, 9, 0, false, 0)},
      {"layer 00", MpegHeader(3, 0, 9, 0, false, 0)},
      {"free format", MpegHeader(3, 1, 0, 0, false, 0)},
      {"bit-rate 15", MpegHeader(3, 1, 15, 0, false, 0)},
      {"rate 3", MpegHeader(3, 1, 9, 3, false, 0)},
      {"emphasis 2", {0xFF, 0xFB, 0x90, 0x02}},
  };
  // Each row breaks one field. The sync needs eleven set bits, and 0xDB leaves only ten. Version
  // 01, layer 00, bit-rate indexes 0 and 15, rate 3 and emphasis 2 are reserved.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    EXPECT_FALSE(ParseMpegHeader(c.Bytes.data()));
  }
}

// Frames of one stream: header then zeros, `count` of them.
TBytes Frames(int count, const TBytes &header) {
  // The header must parse; the size includes its own 4 bytes.
  const int size = ParseMpegHeader(header.data())->FrameSize();
  TBytes out;
  for (int i = 0; i < count; ++i) {
    out.insert(out.end(), header.begin(), header.end());
    out.resize(out.size() + size - 4, 0);
  }
  return out;
}

TEST(MpegSync, NeedsTwoConsistentHeaders) {
  const TBytes h = MpegHeader(3, 1, 9, 0, false, 3); // 417 bytes, mono
  const TBytes other = MpegHeader(3, 1, 9, 1, false, 3); // same size class, 48 kHz
  TBytes lone = {1, 2, 3};
  lone.insert(lone.end(), h.begin(), h.end()); // a header followed by junk
  lone.resize(2000, 0x55);
  // The third argument marks the buffer as reaching the stream's end. Here a lone header with
  // nothing to confirm it gives None.
  EXPECT_EQ(FindMpegSync(lone.data(), lone.size(), true).Kind, TMpegSync::None);

  TBytes pair = lone;
  // Keeps the 3 junk bytes plus 417 bytes from the stray header. The real frames then begin
  // exactly where its frame size points: 3 + 417 = 420.
  pair.resize(3 + 417);
  const TBytes two = Frames(2, h);
  pair.insert(pair.end(), two.begin(), two.end());
  const TMpegSync s = FindMpegSync(pair.data(), pair.size(), true);
  EXPECT_EQ(s.Kind, TMpegSync::Found);
  EXPECT_EQ(s.Offset, 3u); // the stray header is confirmed by the real frame after it

  TBytes mixed = Frames(1, h);
  const TBytes o = Frames(1, other);
  mixed.insert(mixed.end(), o.begin(), o.end());
  mixed.resize(mixed.size() + 100, 0x11);
  // The first header is followed by one of another rate, so the search must move past offset 0.
  const TMpegSync m = FindMpegSync(mixed.data(), mixed.size(), true);
  EXPECT_NE(m.Offset, 0u); // a different sample rate does not confirm
  const TMpegFrameHeader ref = *ParseMpegHeader(h.data());
  // With the 44.1 kHz header as reference, the 48 kHz frame is refused too, and nothing is left to
  // find.
  EXPECT_EQ(FindMpegSync(mixed.data(), mixed.size(), true, &ref).Kind, TMpegSync::None);

  // The confirming header lies beyond the bytes at hand.
  const TBytes cut(two.begin(), two.begin() + 300);
  // Away from the end, the search asks for more bytes; at the end, the partial frame is refused.
  EXPECT_EQ(FindMpegSync(cut.data(), cut.size(), false).Kind, TMpegSync::NeedMore);
  EXPECT_EQ(FindMpegSync(cut.data(), cut.size(), true).Kind, TMpegSync::None);
  // At the end a whole last frame stands on its own.
  const TBytes one = Frames(1, h);
  EXPECT_EQ(FindMpegSync(one.data(), one.size(), true).Kind, TMpegSync::Found);
}

TEST(MpegSync, ScansJunkOnceAndFindsFramesAcrossWindows) {
  std::mt19937 rng(3);
  TBytes data(300000);
  for (auto &b : data) b = static_cast<uint8_t>(rng());
  const TBytes h = MpegHeader(2, 1, 8, 0, false, 0); // 208 bytes
  // 131072 − 100, so the first frame starts 100 bytes before a 65536-byte boundary.
  const int64_t at = 65536 * 2 - 100;               // a frame across a window's edge
  const TBytes frames = Frames(5, h);
  // Random bytes may hold a confirmed pair by chance; make sure none precedes ours.
  for (size_t i = 0; i < static_cast<size_t>(at); ++i)
    if (data[i] == 0xFF) data[i] = 0xFE;
  std::copy(frames.begin(), frames.end(), data.begin() + at);
  int64_t reads = 0, bytes = 0;
  // Counts calls and bytes, copies what lies inside data, and returns that count, which is 0 past
  // the end.
  const TMpegReadAt read = [&](int64_t pos, uint8_t *buf, int64_t n) {
    ++reads;
    const int64_t k = std::max<int64_t>(0, std::min<int64_t>(n, static_cast<int64_t>(data.size()) - pos));
    std::memcpy(buf, data.data() + pos, k);
    bytes += k;
    return k;
  };
  TMpegFrameHeader found;
  // Returns the offset of the first confirmed frame and fills found with its header.
  EXPECT_EQ(ScanMpegFrames(read, 0, static_cast<int64_t>(data.size()), &found), at);
  EXPECT_EQ(found.SampleRate(), 22050);
  // Fewer bytes are read than the frame's offset plus two windows, so the scanner does not reread
  // what it has passed.
  EXPECT_LT(bytes, at + 2 * 65536);

  TBytes junk(1 << 20);
  // Every byte has its high bit set and every seventh is 0xFF, so candidate sync words are
  // everywhere.
  for (auto &b : junk) b = static_cast<uint8_t>(rng() | 0x80); // many 0xFF-ish bytes
  for (size_t i = 0; i < junk.size(); i += 7) junk[i] = 0xFF;
  data = junk;
  bytes = 0;
  reads = 0;
  const int64_t none = ScanMpegFrames(read, 0, static_cast<int64_t>(data.size()));
  // A chance hit is accepted only at an offset that holds a valid header.
  if (none >= 0) { // chance pairs must at least be real pairs
    const auto a = ParseMpegHeader(data.data() + none);
    ASSERT_TRUE(a);
  }
  // Less than 110% of the file is read, so the junk is scanned about once.
  EXPECT_LT(bytes, static_cast<int64_t>(data.size()) * 11 / 10);
  // A start past the end gives -1.
  EXPECT_EQ(ScanMpegFrames(read, 10, 5), -1);
}

TEST(MpegVbr, XingInfoAndVbriTags) {
  const TBytes h = MpegHeader(3, 1, 9, 0, false, 0);
  const auto header = *ParseMpegHeader(h.data());
  TBytes frame = Frames(1, h);
  // In stereo MPEG-1 the side information ends at 4 + 32 = 36, where the Xing tag goes.
  std::memcpy(frame.data() + 36, "Xing\0\0\0\x0b\0\0\x01\x2c\0\0\x40\0", 16); // frames, bytes, quality
  // Cuts the frame to 256 bytes, room for the tag's fields plus 100 bytes more.
  frame.resize(36 + 8 + 8 + 100 + 4 + 100, 0);
  // Sets the last byte of the quality field.
  frame[36 + 8 + 8 + 100 + 3] = 57;
  auto v = ParseMpegVbrHeader(frame.data(), frame.size(), header);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->Vbri);
  EXPECT_FALSE(v->Info);
  EXPECT_EQ(v->Frames, 300u);
  EXPECT_EQ(v->Bytes, 0x4000u);
  // The same fields under the Info marker still parse, now with Info set.
  std::memcpy(frame.data() + 36, "Info", 4);
  v = ParseMpegVbrHeader(frame.data(), frame.size(), header);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->Info);

  // VBRI is read at 36 whatever the channel mode.
  TBytes vbri = Frames(1, MpegHeader(3, 1, 9, 0, false, 3)); // mono: Xing would sit at 21
  std::memcpy(vbri.data() + 36, "VBRI\0\x01\0\0\0\x4b\0\0\x10\0\0\0\0\x64", 18);
  v = ParseMpegVbrHeader(vbri.data(), vbri.size(), *ParseMpegHeader(vbri.data()));
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->Vbri);
  EXPECT_EQ(v->Frames, 100u);
  EXPECT_EQ(v->Bytes, 0x1000u);
  // 40 bytes end before the VBRI fields, so the parse fails.
  EXPECT_FALSE(ParseMpegVbrHeader(vbri.data(), 40, *ParseMpegHeader(vbri.data())));
}

} // namespace
} // namespace kel
