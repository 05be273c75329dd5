// The video source: clips made by the test, whose every picture shows its own frame
// number, come out frame-exact through our streams in several codecs and containers;
// positioning decodes on for short steps and seeks once for far ones; clips that cannot
// be played give no source and never crash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "image/bitmap.h"
#include "media_fixtures.h"
#include "video/frame_source.h"
#include "video/clip_video_source.h"

namespace kel {
namespace {

using test::TBytes;
using test::TVideoTrack;

std::unique_ptr<TClipVideoSource> Open(const TBytes &bytes, const std::string &name = "clip") {
  return TClipVideoSource::Create(std::make_unique<TMemoryStream>(bytes), FromUtf8(name));
}

// The frame number a picture shows, read from whichever plane the image has.
int Shown(const TMemoryYUVImage &image) {
  if (image.Rgba) {
    // Luminance of B, G, R, A, back in the studio range the stripes were drawn in.
    std::vector<uint8_t> luma(static_cast<size_t>(image.Width) * image.Height);
    for (int y = 0; y < image.Height; ++y)
      for (int x = 0; x < image.Width; ++x) {
        const double l = 0.114 * image.At(4, x * 4, y) + 0.587 * image.At(4, x * 4 + 1, y) + 0.299 * image.At(4, x * 4 + 2, y);
        luma[static_cast<size_t>(y) * image.Width + x] = static_cast<uint8_t>(std::lrint(16 + l * 219 / 255));
      }
    return test::ReadFrameNumber(luma.data(), image.Width, image.Width, image.Height);
  }
  const int plane = image.GreyOnly || image.GreyTexture ? TYUVImage::kPlaneGrey : TYUVImage::kPlaneY;
  return test::ReadFrameNumber(image.Plane(plane).data(), image.Pitch(plane), image.Width, image.Height);
}

struct TClipCase {
  const char *Name;
  const char *Muxer;
  TVideoTrack Track;
  const char16_t *Codec;
  int32_t Container;
  bool Special;
};

void PrintTo(const TClipCase &c, std::ostream *os) { *os << c.Name; }

class FrameNumberedClips : public ::testing::TestWithParam<TClipCase> {};

TEST_P(FrameNumberedClips, EveryFrameShowsItsNumber) {
  const TClipCase &c = GetParam();
  if (!test::HasEncoder(c.Track.Codec.c_str())) GTEST_SKIP() << "no encoder " << c.Track.Codec;
  const TBytes file = test::EncodeVideo(c.Muxer, c.Track);
  ASSERT_FALSE(file.empty());
  auto source = Open(file, c.Name);
  ASSERT_TRUE(source);
  const TVideoParams &p = source->Params();
  EXPECT_EQ(p.Width, c.Track.Width);
  EXPECT_EQ(p.Height, c.Track.Height);
  EXPECT_DOUBLE_EQ(p.FramesPerSecond, static_cast<double>(c.Track.RateNum) / c.Track.RateDen);
  EXPECT_EQ(p.FrameCount, c.Track.Frames);
  EXPECT_EQ(p.CodecName, c.Codec);
  EXPECT_EQ(p.SpecialPixelFormat, c.Special);
  EXPECT_FALSE(p.Interlaced);
  EXPECT_EQ(source->Data().ContainerClass, c.Container);
  EXPECT_NEAR(p.LengthMs(), c.Track.Frames * 1000.0 * c.Track.RateDen / c.Track.RateNum, 1e-6);

  TMemoryYUVImage yuv(p.Width, p.Height), grey(p.Width, p.Height, false, false, true),
      rgba(p.Width, p.Height, false, true);
  const int last = c.Track.Frames - 1;
  // In order, forward steps, a far jump, backwards, the end and past it.
  for (int i : {0, 1, 2, 3, 7, 20, last, 5, 4, last - 1, last, last + 3}) {
    ASSERT_TRUE(source->GetFrame(i, yuv)) << i;
    EXPECT_EQ(Shown(yuv), std::min(i, last)) << c.Name << " frame " << i;
  }
  EXPECT_EQ(yuv.Locked, 0);
  // Chroma planes are ceil(w/2) × ceil(h/2): their last column and row are written too (an
  // RGB clip's colours went through RGB and back, so only planar clips are compared).
  if (!c.Special) {
    const int cw = (p.Width + 1) / 2, ch = (p.Height + 1) / 2;
    EXPECT_NEAR(yuv.At(TYUVImage::kPlaneU, cw - 1, ch - 1), test::kPatternU, 12) << c.Name;
    EXPECT_NEAR(yuv.At(TYUVImage::kPlaneV, cw - 1, ch - 1), test::kPatternV, 12) << c.Name;
  }
  for (int i : {11, 12}) {
    ASSERT_TRUE(source->GetFrame(i, grey));
    EXPECT_EQ(Shown(grey), i);
    ASSERT_TRUE(source->GetFrame(i, rgba));
    EXPECT_EQ(Shown(rgba), i);
  }
}

TVideoTrack Track(std::string codec, int w = 160, int h = 96, int rateNum = 25, int rateDen = 1, int frames = 40) {
  TVideoTrack t;
  t.Codec = std::move(codec);
  t.Width = w;
  t.Height = h;
  t.RateNum = rateNum;
  t.RateDen = rateDen;
  t.Frames = frames;
  return t;
}

TVideoTrack Rgba() {
  TVideoTrack t = Track("png", 64, 48, 10, 1, 30);
  t.PixelFormat = "rgba";
  return t;
}

TVideoTrack Xvid() {
  TVideoTrack t = Track("mpeg4");
  t.Tag = "XVID";
  return t;
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, FrameNumberedClips,
    ::testing::Values(TClipCase{"mpeg4_mp4", "mp4", Track("mpeg4"), u"MPEG4", 3, false},
                      TClipCase{"xvid_avi", "avi", Xvid(), u"XVID", 1, false},
                      TClipCase{"ffv1_odd_mkv", "matroska", Track("ffv1", 161, 97, 24, 1, 30), u"OTHER", 2, false},
                      TClipCase{"mpeg2_ts", "mpegts", Track("mpeg2video", 160, 96, 25, 1, 40), u"MPEG2", 6, false},
                      TClipCase{"h264_mp4_ntsc", "mp4", Track("libx264", 160, 96, 30000, 1001, 45), u"H264", 3, false},
                      TClipCase{"mjpeg_avi", "avi", Track("mjpeg", 96, 64, 15, 1, 30), u"OTHER", 1, false},
                      TClipCase{"png_rgba_mov", "mov", Rgba(), u"OTHER", 3, true}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(VideoSource, FrameIndicesOfClipTimes) {
  TVideoParams p;
  p.Width = p.Height = 16;
  p.FramesPerSecond = 25;
  p.FrameCount = 100;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double Ms;
    bool Loop;
    int32_t Frame;
  } cases[] = {
      {4500, false, 99}, {4500, true, 12}, // 112.5 rounds to even: 112, 112 mod 100
      {0, false, 0},     {20, false, 0},   {60, false, 2}, {100, false, 2}, // halves go to even
      {-500, false, 0},  {std::nan(""), false, 0},     {kInf, false, 99}, {kInf, true, 99},
      {-kInf, true, 0},  {1e300, false, 99},           {3999, false, 99}, {3999, true, 0}, // 99.96 rounds to 100
      {3960, false, 99}, {4000, true, 0},  {4040, true, 1},
  };
  for (const Case &c : cases) EXPECT_EQ(FrameIndexOf(p, c.Ms, c.Loop), c.Frame) << c.Ms << " loop " << c.Loop;
  const int32_t huge = FrameIndexOf(p, 1e300, true);
  EXPECT_TRUE(huge >= 0 && huge < 100) << huge;
  double a = 0, b = 0;
  FrameSpanOf(p, 10, a, b);
  EXPECT_DOUBLE_EQ(a, 380);
  EXPECT_DOUBLE_EQ(b, 420);
  // A clip that is not playable maps nothing and divides by nothing.
  for (double fps : {0.0, -25.0, std::nan(""), kInf}) {
    TVideoParams bad = p;
    bad.FramesPerSecond = fps;
    EXPECT_EQ(FrameIndexOf(bad, 1000, true), -1) << fps;
    EXPECT_EQ(bad.LengthMs(), 0);
  }
  TVideoParams none = p;
  none.FrameCount = 0;
  EXPECT_EQ(FrameIndexOf(none, 1000, false), -1);
}

TEST(VideoSource, ShortStepsDecodeOnFarOnesSeekOnce) {
  TVideoTrack t = Track("mpeg4", 96, 64, 25, 1, 200);
  t.Gop = 25;
  const TBytes file = test::EncodeVideo("mp4", t);
  ASSERT_FALSE(file.empty());
  auto source = Open(file);
  ASSERT_TRUE(source);
  TMemoryYUVImage image(96, 64);
  ASSERT_TRUE(source->GetFrame(10, image));
  struct Step {
    int32_t To;
    int Seeks;   // seeks it may make
    int Decodes; // pictures it decodes at most (−1: any)
  } steps[] = {
      {10, 0, 0},          // the buffer's frame: nothing
      {13, 0, 3},          // 3 ahead: decode on
      {14, 0, 1},          // the next
      {14 + 29, 0, 29},    // 29 ahead: still decoding on
      {43 + 30, 1, -1},    // 30 ahead: a seek
      {73 + 100, 1, -1},   // far ahead: one seek
      {60, 1, -1},         // back: one seek
      {61, 0, 1},
  };
  for (const Step &s : steps) {
    const int64_t seeks = source->SeekCount(), decodes = source->DecodeCount();
    ASSERT_TRUE(source->GetFrame(s.To, image)) << s.To;
    EXPECT_EQ(Shown(image), s.To);
    EXPECT_EQ(source->SeekCount() - seeks, s.Seeks) << "to " << s.To;
    if (s.Decodes >= 0) {
      EXPECT_EQ(source->DecodeCount() - decodes, s.Decodes) << "to " << s.To;
    }
  }
}

TEST(VideoSource, InterlacedFieldOrder) {
  struct Case {
    const char *Muxer;
    bool Interlaced, TopFirst;
    const char *Comment;
    bool ExpectInterlaced, ExpectBottomFirst;
  } cases[] = {
      {"mpegts", true, true, "", true, false},
      {"mpegts", true, false, "", true, true},
      {"mpegts", false, true, "", false, false},
      {"mp4", false, true, "Brisel_ITFB", true, true}, // the authoring tool's marker
      {"mp4", false, true, "Brisel_ITFA", true, false},
  };
  for (const Case &c : cases) {
    TVideoTrack t = Track(c.Interlaced ? "mpeg2video" : "mpeg4", 160, 96, 25, 1, 12);
    t.Interlaced = c.Interlaced;
    t.TopFieldFirst = c.TopFirst;
    t.Comment = c.Comment;
    const TBytes file = test::EncodeVideo(c.Muxer, t);
    ASSERT_FALSE(file.empty());
    auto source = Open(file);
    ASSERT_TRUE(source) << c.Muxer << c.Comment;
    EXPECT_EQ(source->Params().Interlaced, c.ExpectInterlaced) << c.Muxer << " " << c.Comment;
    EXPECT_EQ(source->Params().BottomFieldFirst, c.ExpectBottomFirst) << c.Muxer << " " << c.Comment;
    TMemoryYUVImage image(160, 96);
    ASSERT_TRUE(source->GetFrame(7, image));
    EXPECT_EQ(Shown(image), 7);
  }
}

TEST(VideoSource, CodedHeight1088ShowsAs1080) {
  const TBytes file = test::EncodeVideo("mp4", Track("mpeg4", 1920, 1088, 25, 1, 3));
  ASSERT_FALSE(file.empty());
  auto source = Open(file);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->Params().Height, 1080);
  TMemoryYUVImage image(1920, 1080);
  ASSERT_TRUE(source->GetFrame(2, image));
  EXPECT_EQ(Shown(image), 2);
}

TEST(VideoSource, RgbCopiesOfFrames) {
  const TBytes file = test::EncodeVideo("matroska", Track("ffv1", 64, 32, 10, 1, 12));
  auto source = Open(file);
  ASSERT_TRUE(source);
  TDirectBitmap rgb(64, 32, pf::R8G8B8());
  ASSERT_TRUE(source->GetFrameRGB(9, rgb));
  std::vector<uint8_t> luma(64 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t *bgr = rgb.ScanLine(y) + x * 3;
      luma[y * 64 + x] = static_cast<uint8_t>(std::lrint(16 + (0.114 * bgr[0] + 0.587 * bgr[1] + 0.299 * bgr[2]) * 219 / 255));
    }
  EXPECT_EQ(test::ReadFrameNumber(luma.data(), 64, 64, 32), 9);
  TDirectBitmap wrongSize(32, 32, pf::R8G8B8());
  EXPECT_FALSE(source->GetFrameRGB(1, wrongSize));
}

// Patches the first occurrence of `tag` + offset with a 32-bit little-endian value.
bool Patch32(TBytes &bytes, const char *tag, size_t offset, uint32_t value) {
  const size_t n = std::strlen(tag);
  for (size_t i = 0; i + n + offset + 4 <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], tag, n) == 0) {
      for (int k = 0; k < 4; ++k) bytes[i + offset + k] = static_cast<uint8_t>(value >> (8 * k));
      return true;
    }
  return false;
}

TEST(VideoSource, UnplayableFilesGiveNoSource) {
  TVideoTrack raw = Track("rawvideo", 96, 64, 25, 1, 4);
  raw.PixelFormat = "yuv420p";
  const TBytes avi = test::EncodeVideo("avi", raw);
  ASSERT_FALSE(avi.empty());
  std::vector<std::pair<const char *, TBytes>> files;
  files.push_back({"empty", {}});
  files.push_back({"text", TBytes{'h', 'e', 'l', 'l', 'o'}});
  std::vector<test::TAudioTrack> audio = {{"pcm_s16le", 44100, 2, test::Sine(44100, 2, 4410, 440, 8000)}};
  files.push_back({"no video", test::EncodeMedia("wav", audio)});
  TBytes huge = avi; // "strf": size, then the picture's width and height
  ASSERT_TRUE(Patch32(huge, "strf", 12, 20000));
  ASSERT_TRUE(Patch32(huge, "strf", 16, 20000));
  files.push_back({"absurd size", huge});
  for (const char *muxer : {"mp4", "matroska"}) // a video track without a single frame
    files.push_back({"no frames", test::EncodeVideo(muxer, Track("mpeg4", 96, 64, 25, 1, 0))});
  TBytes halfFile(avi.begin(), avi.begin() + 200);
  files.push_back({"truncated header", halfFile});
  // A valid header over pictures that cannot be decoded: every picture chunk of an AVI
  // zeroed, its size kept.
  TBytes blank = test::EncodeVideo("avi", Track("mpeg4", 96, 64, 25, 1, 10));
  int zeroed = 0;
  for (size_t i = 0; i + 8 <= blank.size(); ++i)
    if (std::memcmp(&blank[i], "00dc", 4) == 0) {
      const size_t size = blank[i + 4] | (blank[i + 5] << 8) | (blank[i + 6] << 16) | (size_t{blank[i + 7]} << 24);
      if (size == 0 || i + 8 + size > blank.size()) continue;
      std::fill(blank.begin() + static_cast<ptrdiff_t>(i + 8), blank.begin() + static_cast<ptrdiff_t>(i + 8 + size),
                uint8_t{0});
      ++zeroed;
      i += 7 + size;
    }
  ASSERT_GE(zeroed, 10);
  {
    TMemoryStream stream(blank);
    TMediaFilePtr opened(TMediaLibrary::Instance().OpenMediaFile("blank.avi", stream));
    ASSERT_TRUE(opened) << "the header still opens";
    EXPECT_GE(opened->VideoStreamIndex, 0) << "with its video stream";
  }
  files.push_back({"undecodable pictures", blank});
  for (const auto &[name, bytes] : files) EXPECT_FALSE(Open(bytes, name)) << name;
}

TEST(VideoSource, DamagedDataNeverCrashes) {
  TVideoTrack t = Track("mpeg4", 96, 64, 25, 1, 60);
  const TBytes good = test::EncodeVideo("mp4", t);
  ASSERT_FALSE(good.empty());
  for (size_t cut : {good.size() / 2, good.size() - 10}) {
    // The index at the end is gone or the media is cut: what opens plays what it has.
    TBytes damaged(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
    if (auto source = Open(damaged)) {
      TMemoryYUVImage image(96, 64);
      for (int i : {0, 30, 59, 10}) source->GetFrame(i, image);
    }
  }
  // Noise over the middle of the media data.
  TBytes noisy = good;
  uint32_t state = 12345;
  for (size_t i = noisy.size() / 3; i < noisy.size() * 2 / 3; ++i) {
    state = state * 1103515245 + 12345;
    noisy[i] = static_cast<uint8_t>(state >> 16);
  }
  if (auto source = Open(noisy)) {
    TMemoryYUVImage image(96, 64);
    for (int i = 0; i < 60; i += 7) source->GetFrame(i, image);
    for (int i = 59; i >= 0; i -= 13) source->GetFrame(i, image);
  }
}

TEST(VideoSource, TimeStampsAndFrameIndices) {
  TVideoTrack t = Track("libx264", 64, 48, 30000, 1001, 20);
  if (!test::HasEncoder("libx264")) t.Codec = "mpeg4";
  auto source = Open(test::EncodeVideo("mp4", t));
  ASSERT_TRUE(source);
  for (int32_t i : {0, 1, 2, 7, 19, 1000000}) {
    const int64_t ts = source->SeekTimestamp(i);
    // Half a frame early: still frame i by rounding half to even... or the frame before.
    const int64_t back = source->FrameIndexOfPts(ts);
    EXPECT_TRUE(back == i || back == i - 1) << i << " " << back;
  }
  EXPECT_EQ(source->FrameIndexOfPts(kNoPts), -1);
  EXPECT_EQ(source->FrameIndexOfPts(INT64_MAX), -1);
}

} // namespace
} // namespace kel
