// A generated show exported and read back through libavformat: two colour slides (red,
// then green after a 500 ms cross-fade at 1 s) and a tone that starts with the second
// slide. The file's length, frame count and rate; the colours before, inside and after the
// fade; where the sound begins; spans; WebM and PNG files; a damaged show; a stop; errors.
#include "export/show_exporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "export/frame_sequence_writer.h"
#include "export/media_file_writer.h"
#include "media_fixtures.h"
#include "media_reader.h"
#include "model/kel_source.h"
#include "show/kel_show_locator.h"

namespace kel {
namespace {

namespace fs = std::filesystem;
using test::TDecodedMedia;
using test::TRgb;

constexpr int kW = 128, kH = 96;

// 16-bit stereo 44 100 Hz: a 440 Hz sine at `level` (of 32767) for `ms`.
std::string ToneWav(int ms, int level) {
  const uint32_t frames = static_cast<uint32_t>(ms) * 441 / 10;
  auto le = [](std::string &s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string w = "RIFF";
  le(w, 36 + frames * 4, 4);
  w += "WAVEfmt ";
  le(w, 16, 4), le(w, 1, 2), le(w, 2, 2), le(w, 44100, 4), le(w, 176400, 4), le(w, 4, 2), le(w, 16, 2);
  w += "data";
  le(w, frames * 4, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(std::lround(level * std::sin(2 * M_PI * 440 * i / 44100.0)));
    le(w, static_cast<uint16_t>(v), 2), le(w, static_cast<uint16_t>(v), 2);
  }
  return w;
}

// Red slide 0–1 s, green slide 1–2 s entered by a 500 ms cross-fade; the second slide's
// sound comment is the tone. `extra` goes into the first slide's section.
std::string ShowText(const std::string &extra = "") {
  return "[Main]\nopt_slidescount=2\nopt_scr_width=" + std::to_string(kW) + "\nopt_scr_height=" + std::to_string(kH) +
         "\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_repeat=close\nopt_usemusic=1\nopt_bstyle=1\nopt_bname=255\n"
         "[Slide1]\n" +
         extra +
         "[Slide2]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\nPers_Effect=1\nEffect_Class=2\nEffectTime=500\n"
         "Sound=tone.wav\nSoundLength=1000\n";
}

class Export : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/kel_export_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fDir = pattern;
    Write("tone.wav", ToneWav(1000, 16000));
    Write("Project.kel", ShowText());
  }
  void TearDown() override {
    fModel.reset();
    fLocator.reset();
    std::error_code ec;
    if (!std::getenv("KEEP_TMP")) fs::remove_all(fDir, ec);
  }
  void Write(const std::string &name, const std::string &bytes) {
    std::ofstream(fDir / name, std::ios::binary) << bytes;
  }
  TKelSource &Model() {
    fModel.reset();
    fLocator = OpenProjectShow((fDir / "Project.kel").string(), false);
    EXPECT_TRUE(fLocator && fLocator->ProjectText());
    fModel = std::make_unique<TKelSource>(&fLocator->Accessor(), false, fLocator->ProjectText());
    return *fModel;
  }
  TExportOptions Options(const std::string &output) {
    TExportOptions o;
    o.Output = (fDir / output).string();
    o.Preset = "ultrafast";
    return o;
  }
  // Exports and reads the file back; the test fails when either does not work.
  TDecodedMedia ExportAndRead(const TExportOptions &options) {
    TShowExporter exporter(Model(), options);
    EXPECT_TRUE(exporter.Run()) << exporter.Error();
    return Read(options.Output, exporter.TotalFrames());
  }
  // A video file, or `frames` numbered PNG files gathered as the frames of one.
  TDecodedMedia Read(const std::string &output, int64_t frames) {
    TDecodedMedia media;
    std::string error;
    if (output.find('%') == std::string::npos) {
      EXPECT_TRUE(test::ReadMedia(output, media, error)) << error;
      return media;
    }
    for (int64_t k = 0; k < frames; ++k) {
      std::string name;
      TDecodedMedia one;
      EXPECT_TRUE(FrameFileName(output, k, name) && test::ReadMedia(name, one, error)) << name << ": " << error;
      if (one.Frames.size() != 1) break;
      media.Width = one.Width;
      media.Height = one.Height;
      media.Frames.push_back(one.Frames[0]);
    }
    return media;
  }
  fs::path fDir;
  std::unique_ptr<TKelShowLocator> fLocator;
  std::unique_ptr<TKelSource> fModel;
};

::testing::AssertionResult Near(TRgb got, TRgb want, int tolerance) {
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << "), expected ("
                                       << want.r << ", " << want.g << ", " << want.b << ") ± " << tolerance;
}

// The cross-fade's colour at show time t (ms): its opacity is round(progress · 255).
TRgb FadeAt(double t) {
  const double o = std::nearbyint(std::clamp((t - 1000) / 500, 0.0, 1.0) * 255) / 255;
  return {static_cast<int>(std::lround(255 * (1 - o))), static_cast<int>(std::lround(255 * o)), 0};
}

// Lossy 4:2:0 pictures of flat colours: a few steps off at most.
constexpr int kTolerance = 10;

struct TFormatCase {
  const char *output, *videoCodec, *audioCodec, *format;
};

class ExportFormats : public Export, public ::testing::WithParamInterface<TFormatCase> {};

TEST_P(ExportFormats, WholeShowHasItsLengthFramesColoursAndSound) {
  const TFormatCase &c = GetParam();
  const TDecodedMedia m = ExportAndRead(Options(c.output));
  EXPECT_EQ(m.VideoCodec, c.videoCodec);
  EXPECT_EQ(m.AudioCodec, c.audioCodec);
  EXPECT_NE(m.Format.find(c.format), std::string::npos) << m.Format;
  EXPECT_EQ(m.Width, kW);
  EXPECT_EQ(m.Height, kH);
  EXPECT_EQ(m.RateNum, 30);
  EXPECT_EQ(m.RateDen, 1);
  // 2 s at 30 frames a second, each at its own time.
  ASSERT_EQ(m.Frames.size(), 60u);
  for (size_t i = 0; i < m.FrameTimes.size(); ++i) EXPECT_NEAR(m.FrameTimes[i], i / 30.0, 0.002) << "frame " << i;
  EXPECT_NEAR(m.Duration, 2.0, 0.05);
  // Before, inside and after the fade, in the middle and near a corner.
  for (size_t frame : {0u, 15u, 29u, 30u, 34u, 37u, 41u, 44u, 45u, 52u, 59u}) {
    const TRgb want = FadeAt(frame * 1000.0 / 30);
    EXPECT_TRUE(Near(m.Pixel(frame, kW / 2, kH / 2), want, kTolerance)) << "frame " << frame;
    EXPECT_TRUE(Near(m.Pixel(frame, 4, 4), want, kTolerance)) << "frame " << frame;
  }
  // The tone begins with the second slide, within one frame; silence before it.
  const double onset = m.SoundOnset(0.25f);
  EXPECT_NEAR(onset, 1.0, 1.0 / 30) << "the sound starts at " << onset << " s";
  EXPECT_LT(m.Peak(0, 0.95), 0.02f);
  EXPECT_GT(m.Peak(1.1, 1.9), 0.4f);
  EXPECT_NEAR(static_cast<double>(m.Audio.size()) / m.AudioRate + m.AudioStart, 2.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Files, ExportFormats,
                         ::testing::Values(TFormatCase{"show.mp4", "h264", "aac", "mp4"},
                                           TFormatCase{"show.webm", "vp9", "opus", "webm"},
                                           TFormatCase{"show.mov", "h264", "aac", "mov"}),
                         [](const auto &info) { return std::string(info.param.videoCodec) + "_" + info.param.format; });

TEST_F(Export, FromAndToCutTheirSpan) {
  TExportOptions o = Options("part.mp4");
  o.FromMs = 900;
  o.ToMs = 1400;
  o.FpsNum = 20;
  const TDecodedMedia m = ExportAndRead(o);
  // 500 ms at 20 frames a second; frame k shows time 900 + 50 k.
  ASSERT_EQ(m.Frames.size(), 10u);
  EXPECT_NEAR(m.Duration, 0.5, 0.05);
  EXPECT_EQ(m.RateNum, 20);
  for (size_t k = 0; k < m.Frames.size(); ++k)
    EXPECT_TRUE(Near(m.Pixel(k, kW / 2, kH / 2), FadeAt(900 + 50.0 * k), kTolerance)) << "frame " << k;
  EXPECT_NEAR(m.SoundOnset(0.25f), 0.1, 0.05);
  EXPECT_NEAR(static_cast<double>(m.Audio.size()) / m.AudioRate + m.AudioStart, 0.5, 0.05);
}

TEST_F(Export, ARepeatingShowGoesOnPastItsEndAndOneThatEndsDoesNot) {
  TExportOptions o = Options("end.mp4");
  o.FromMs = 1500;
  o.ToMs = 5000;
  o.FpsNum = 10;
  TDecodedMedia m = ExportAndRead(o);
  EXPECT_EQ(m.Frames.size(), 5u) << "a show that ends was exported past its end";

  std::string text = ShowText();
  text.replace(text.find("opt_repeat=close"), 16, "opt_repeat=repeat");
  Write("Project.kel", text);
  o.Output = (fDir / "again.mp4").string();
  m = ExportAndRead(o);
  ASSERT_EQ(m.Frames.size(), 35u);
  // 2.5 s is the second pass's red slide; 3.5 s its green one.
  EXPECT_TRUE(Near(m.Pixel(10, kW / 2, kH / 2), TRgb{255, 0, 0}, kTolerance));
  EXPECT_TRUE(Near(m.Pixel(20, kW / 2, kH / 2), TRgb{0, 255, 0}, kTolerance));
}

// Nobody clicks in an export: a first slide that would wait for a click (a pause, a
// manual show) or loop until one goes on to the second slide at its time, picture and sound.
TEST_F(Export, SlidesThatWaitForAClickGoOnAtTheirTime) {
  struct TCase {
    const char *name, *main, *endAction;
  };
  const TCase cases[] = {
      {"pause", "", "pause"},
      {"loop", "", "loop"},
      {"manual show", "opt_manualshow=1\n", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = ShowText(std::string("UsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=255\nPers_EndAction=") +
                                c.endAction + "\n");
    text.insert(text.find("opt_repeat="), c.main);
    Write("Project.kel", text);
    // The show's own model says this slide stops the player: the export must not.
    double loop = 0;
    ASSERT_TRUE(Model().GetEndAction(0, loop));
    const TDecodedMedia m = ExportAndRead(Options("wait.mp4"));
    ASSERT_EQ(m.Frames.size(), 60u);
    for (size_t frame : {0u, 29u, 37u, 45u, 59u})
      EXPECT_TRUE(Near(m.Pixel(frame, kW / 2, kH / 2), FadeAt(frame * 1000.0 / 30), kTolerance)) << "frame " << frame;
    EXPECT_NEAR(m.SoundOnset(0.25f), 1.0, 1.0 / 30);
  }
}

TEST_F(Export, PngFilesAreTheExactFrames) {
  TExportOptions o = Options("frame_%03d.png");
  o.FromMs = 1200;
  o.ToMs = 1300;
  TShowExporter exporter(Model(), o);
  ASSERT_TRUE(exporter.Run()) << exporter.Error();
  EXPECT_EQ(exporter.TotalFrames(), 3);
  for (int k = 0; k < 3; ++k) {
    const fs::path file = fDir / ("frame_00" + std::to_string(k) + ".png");
    TDecodedMedia m;
    std::string error;
    ASSERT_TRUE(test::ReadMedia(file.string(), m, error)) << file << ": " << error;
    ASSERT_EQ(m.Frames.size(), 1u);
    EXPECT_EQ(m.VideoCodec, "png");
    EXPECT_EQ(m.Width, kW);
    EXPECT_TRUE(m.AudioCodec.empty());
    // Lossless: the drawn colour itself (the drawer's rounding aside).
    EXPECT_TRUE(Near(m.Pixel(0, kW / 2, kH / 2), FadeAt(1200 + 100.0 * k / 3), 1)) << "frame " << k;
  }
  EXPECT_FALSE(fs::exists(fDir / "frame_003.png"));
}

// A show that asks for sharpening has its frames sharpened as the player shows them: the
// edge between a dark and a light grey overshoots on both sides; without it, it does not.
TEST_F(Export, TheShowsSharpeningIsApplied) {
  for (const int amount : {0, 100}) {
    SCOPED_TRACE(amount);
    Write("Project.kel", "[Main]\nopt_slidescount=1\nopt_scr_width=" + std::to_string(kW) + "\nopt_scr_height=" +
                             std::to_string(kH) + "\nopt_synchpos1=1000\nopt_bstyle=1\nopt_bname=4210752\n"
                             "opt_scr_unsharpamount=" + std::to_string(amount) +
                             "\n[Slide1]\nobject b:Box\n  Size=" + std::to_string(kW / 2) + "," + std::to_string(kH) +
                             "\n  Color1=192,192,192\nend\n");
    TExportOptions o = Options("sharp_%d.png");
    o.ToMs = 10;
    TShowExporter exporter(Model(), o);
    ASSERT_TRUE(exporter.Run()) << exporter.Error();
    TDecodedMedia m;
    std::string error;
    ASSERT_TRUE(test::ReadMedia((fDir / "sharp_0.png").string(), m, error)) << error;
    int darkest = 255, lightest = 0;
    for (int x = 0; x < kW; ++x) {
      darkest = std::min(darkest, m.Pixel(0, x, kH / 2).g);
      lightest = std::max(lightest, m.Pixel(0, x, kH / 2).g);
    }
    if (amount == 0) {
      EXPECT_EQ(darkest, 64);
      EXPECT_EQ(lightest, 192);
    } else {
      EXPECT_LT(darkest, 56);
      EXPECT_GT(lightest, 200);
    }
  }
}

// Each picture of the clip shows its frame number as stripes; the slide shows the clip
// over its whole area, so every exported frame must carry the clip's frame of its time.
TEST_F(Export, VideoClipsShowTheirExactFrameInEveryFrame) {
  test::TVideoTrack track;
  track.Width = kW;
  track.Height = kH;
  const test::TBytes clip = test::EncodeVideo("mp4", track); // 50 frames at 25 a second
  ASSERT_FALSE(clip.empty());
  Write("clip.mp4", std::string(clip.begin(), clip.end()));
  Write("Project.kel", "[Main]\nopt_slidescount=1\nopt_scr_width=" + std::to_string(kW) + "\nopt_scr_height=" +
                           std::to_string(kH) + "\nopt_synchpos1=2000\n[Slide1]\nobject v:Video\n  FileName=clip.mp4\nend\n");
  for (const char *output : {"clip_out.mp4", "clip_out.webm"}) {
    TExportOptions o = Options(output);
    o.FpsNum = 25;
    o.Crf = 10;
    const TDecodedMedia m = ExportAndRead(o);
    ASSERT_EQ(m.Frames.size(), 50u) << output;
    for (size_t k = 0; k < m.Frames.size(); ++k) {
      std::vector<uint8_t> luma(static_cast<size_t>(kW) * kH);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const TRgb c = m.Pixel(k, x, y);
          luma[static_cast<size_t>(y) * kW + x] =
              static_cast<uint8_t>(std::clamp(std::lround(16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255), 0L, 255L));
        }
      EXPECT_EQ(test::ReadFrameNumber(luma.data(), kW, kW, kH), static_cast<int>(k)) << output << " frame " << k;
    }
  }
}

TEST_F(Export, ADamagedShowExportsWithPlaceholdersAndSilence) {
  Write("tone.wav", "RIFF this is not a sound at all");
  Write("junk.jpg", std::string(5000, '\x5a'));
  Write("Project.kel", ShowText("object p:MainImage\n  ImageName=junk.jpg\nend\nobject q:MainImage\n"
                                "  ImageName=missing.png\nend\n"));
  const TDecodedMedia m = ExportAndRead(Options("damaged.mp4"));
  ASSERT_EQ(m.Frames.size(), 60u);
  // The first slide shows the placeholders of its two pictures over its red.
  int marked = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) marked += !Near(m.Pixel(15, x, y), TRgb{255, 0, 0}, 40);
  EXPECT_GT(marked, kW * kH / 50) << "no placeholder on the damaged slide";
  EXPECT_TRUE(Near(m.Pixel(59, 4, 4), TRgb{0, 255, 0}, kTolerance));
  EXPECT_LT(m.Peak(0, 2), 0.02f) << "a sound that cannot be read was heard";
  EXPECT_NEAR(static_cast<double>(m.Audio.size()) / m.AudioRate + m.AudioStart, 2.0, 0.05);
}

TEST_F(Export, AStopEndsAPlayableFileOfTheFramesDone) {
  TExportOptions o = Options("stopped.mp4");
  TShowExporter exporter(Model(), o);
  int polls = 0;
  int64_t lastReported = -1;
  bool finished = false;
  ASSERT_TRUE(exporter.Run([&] { return ++polls > 20; },
                           [&](const TExportProgress &p) {
                             EXPECT_GE(p.Frames, lastReported);
                             EXPECT_EQ(p.TotalFrames, 60);
                             lastReported = p.Frames;
                             finished |= p.Finished;
                           }))
      << exporter.Error();
  EXPECT_TRUE(exporter.Stopped());
  EXPECT_EQ(exporter.FramesWritten(), 20);
  EXPECT_TRUE(finished);
  EXPECT_EQ(lastReported, 20);
  TDecodedMedia m;
  std::string error;
  ASSERT_TRUE(test::ReadMedia(o.Output, m, error)) << error;
  EXPECT_EQ(m.Frames.size(), 20u);
  EXPECT_NEAR(m.Duration, 20 / 30.0, 0.05);
  EXPECT_NEAR(static_cast<double>(m.Audio.size()) / m.AudioRate + m.AudioStart, 20 / 30.0, 0.05);
}

// The mean column of the white pixels in the middle row (the moving box below); -1 without any.
double WhiteCentre(const TDecodedMedia &m, size_t frame) {
  double sum = 0;
  int count = 0;
  for (int x = 0; x < m.Width; ++x)
    if (m.Pixel(frame, x, m.Height / 2).g > 128) sum += x, ++count;
  return count ? sum / count : -1;
}

// A white box stands, moves to the right and stands again: every frame shows it where its
// time puts it. A frame that changed must not be taken for the one before (the box would
// stand still), nor a still frame for another (it would jump).
TEST_F(Export, AMovingBoxIsInItsPlaceInEveryFrame) {
  Write("Project.kel", "[Main]\nopt_slidescount=1\nopt_scr_width=" + std::to_string(kW) + "\nopt_scr_height=" +
                           std::to_string(kH) + "\nopt_synchpos1=1000\nopt_bstyle=1\nopt_bname=255\n[Slide1]\n"
                           "object b:Box\n  Size=8," + std::to_string(kH) + "\n  Color1=255,255,255\n"
                           "  object kp:keypoint\n    Time=0\n    Position=-50,0\n  end\n"
                           "  object kp:keypoint\n    Time=300\n    Position=-50,0\n  end\n"
                           "  object kp:keypoint\n    Time=700\n    Position=50,0\n  end\nend\n");
  for (const char *output : {"move.mp4", "move_%02d.png"}) {
    SCOPED_TRACE(output);
    TExportOptions o = Options(output);
    o.Crf = 10;
    const TDecodedMedia m = ExportAndRead(o);
    ASSERT_EQ(m.Frames.size(), 30u);
    for (size_t k = 0; k < m.Frames.size(); ++k) {
      // Position −50 % to +50 % of half the width from 300 to 700 ms, linearly.
      const double t = std::clamp((k * 1000.0 / 30 - 300) / 400, 0.0, 1.0);
      const double want = kW / 2.0 + (-50 + 100 * t) * kW / 200;
      EXPECT_NEAR(WhiteCentre(m, k), want - 0.5, 1.5) << "frame " << k;
    }
  }
}

// A sink keeps the picture it wrote for repeats even when that frame is filled again at
// once, and takes rows that lie bottom up (a negative stride) the right way round.
TEST_F(Export, SinksRepeatThePictureWrittenAndTakeRowsBottomUp) {
  const TPixelBuffer red(kW, kH, 0xFFFF0000u), blue(kW, kH, 0xFF0000FFu);
  TPixelBuffer halves(kW, kH, 0xFF00FF00u); // green above, black below
  for (int y = kH / 2; y < kH; ++y)
    for (int x = 0; x < kW; ++x) halves.SetPixel(x, y, 0xFF000000u);
  for (const char *output : {"sink.mp4", "sink_%d.png"}) {
    SCOPED_TRACE(output);
    const std::string path = (fDir / output).string();
    std::string error;
    std::unique_ptr<TExportSink> sink;
    if (std::string(output).find('%') == std::string::npos) {
      TMediaFileParams params;
      params.Path = path;
      params.Width = kW;
      params.Height = kH;
      params.Preset = "ultrafast";
      params.Crf = 10;
      params.Audio = false;
      sink = TMediaFileWriter::Open(params, error);
    } else {
      sink = TFrameSequenceWriter::Open(path, kW, kH, error);
    }
    ASSERT_TRUE(sink) << error;
    auto frame = sink->NewFrame();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(sink->FillFrame(red.View(), *frame));
    ASSERT_TRUE(sink->WriteVideo(*frame));
    ASSERT_TRUE(sink->FillFrame(blue.View(), *frame));
    ASSERT_TRUE(sink->RepeatVideo());
    ASSERT_TRUE(sink->WriteVideo(*frame));
    // The rows of `halves` from the bottom up: black above, green below.
    const TPixelView upsideDown{halves.Row(kH - 1), -static_cast<std::ptrdiff_t>(halves.Stride()), kW, kH};
    ASSERT_TRUE(sink->FillFrame(upsideDown, *frame));
    ASSERT_TRUE(sink->WriteVideo(*frame));
    // Pixels of another size, rows shorter than the width, or no pixels are not taken.
    const TPixelBuffer small(kW / 2, kH);
    const std::ptrdiff_t stride = red.View().Stride;
    const TPixelView bad[] = {small.View(), {red.Bytes.data(), stride, kW, kH - 2}, {red.Bytes.data(), stride / 2, kW, kH},
                              {nullptr, stride, kW, kH}};
    for (const TPixelView &view : bad) EXPECT_FALSE(sink->FillFrame(view, *frame));
    ASSERT_TRUE(sink->Finish()) << sink->Error();
    const TDecodedMedia m = Read(path, 4);
    ASSERT_EQ(m.Frames.size(), 4u);
    const TRgb want[][2] = {{{255, 0, 0}, {255, 0, 0}}, {{255, 0, 0}, {255, 0, 0}}, {{0, 0, 255}, {0, 0, 255}},
                            {{0, 0, 0}, {0, 255, 0}}};
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_TRUE(Near(m.Pixel(k, kW / 2, kH / 4), want[k][0], kTolerance)) << "frame " << k << ", top";
      EXPECT_TRUE(Near(m.Pixel(k, kW / 2, 3 * kH / 4), want[k][1], kTolerance)) << "frame " << k << ", bottom";
    }
  }
}

TEST_F(Export, OutputsThatCannotBeWrittenFailClearly) {
  struct TCase {
    std::string output, message;
  };
  const TCase cases[] = {
      {"no/such/folder/show.mp4", "cannot write"},
      {"no/such/folder/frame_%d.png", "cannot write"},
      {"show.avi", "unknown kind of output"},
      {"show", "unknown kind of output"},
  };
  for (const auto &c : cases) {
    TShowExporter exporter(Model(), Options(c.output));
    EXPECT_FALSE(exporter.Run()) << c.output;
    EXPECT_NE(exporter.Error().find(c.message), std::string::npos) << c.output << ": " << exporter.Error();
  }
  TExportOptions empty = Options("empty.mp4");
  empty.FromMs = 2500; // after the end of a show that does not repeat
  TShowExporter exporter(Model(), empty);
  EXPECT_FALSE(exporter.Run());
  EXPECT_NE(exporter.Error().find("nothing to export"), std::string::npos) << exporter.Error();
}

} // namespace
} // namespace kel
