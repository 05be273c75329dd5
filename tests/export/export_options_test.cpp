// The export's options: output kinds by name, frame-number patterns, frame rates, frame and
// sound counts of a span, and the progress texts.
#include "export/export_options.h"

#include <gtest/gtest.h>

#include "export/progress_meter.h"

namespace kel {
namespace {

// The kind follows the extension in any letter case, with .m4v counted as MP4. A %d field makes a
// PNG sequence, and an unknown name returns false.
TEST(ExportOptions, OutputNamesPickTheirKind) {
  struct TCase {
    const char *name;
    bool known;
    TExportFormat format;
  };
  const TCase cases[] = {
      {"a.mp4", true, TExportFormat::Mp4},          {"dir.x/A.MP4", true, TExportFormat::Mp4},
      {"a.m4v", true, TExportFormat::Mp4},          {"a.mov", true, TExportFormat::Mov},
      {"a.mkv", false, {}},                         {"a.webm", true, TExportFormat::WebM},
      {"f_%05d.png", true, TExportFormat::PngSequence}, {"f%d", true, TExportFormat::PngSequence},
      {"a.avi", false, {}},                         {"dir.mp4/a", false, {}},
      {"a", false, {}},                             {"100%.mp4", true, TExportFormat::Mp4},
      {"f_%x.png", false, {}},                      {"", false, {}},
  };
  for (const auto &c : cases) {
    TExportFormat f = TExportFormat::Mp4;
    EXPECT_EQ(ExportFormatFor(c.name, f), c.known) << c.name;
    // The format is only compared when the name is known, because an unknown name gives no result
    // to check.
    if (c.known) EXPECT_EQ(f, c.format) << c.name;
  }
  EXPECT_FALSE(IsVideoFile(TExportFormat::PngSequence));
  EXPECT_TRUE(IsVideoFile(TExportFormat::WebM));
}

// A field is % with an optional width, with or without a leading zero, then d. The width pads but
// never cuts (12345 under %02d stays whole), and a % that starts no field is copied as it is.
TEST(ExportOptions, FrameNumbersFillTheirField) {
  struct TCase {
    const char *pattern;
    int64_t frame;
    const char *name; // nullptr: no field
  };
  const TCase cases[] = {
      {"f_%05d.png", 7, "f_00007.png"}, {"f_%d.png", 123, "f_123.png"}, {"%3d", 5, "  5"},
      {"f_%02d.png", 12345, "f_12345.png"}, {"50%_%04d.png", 9, "50%_0009.png"}, {"f.png", 1, nullptr},
      {"f_%.png", 1, nullptr},
  };
  for (const auto &c : cases) {
    std::string name;
    EXPECT_EQ(FrameFileName(c.pattern, c.frame, name), c.name != nullptr) << c.pattern;
    if (c.name) EXPECT_EQ(name, c.name) << c.pattern;
  }
}

// Rates become fractions and a decimal may have at most three places: 23.976 is 23976/1000,
// reduced to 2997/125. Anything outside 1 to 240 frames a second, 0.5 included, is refused.
TEST(ExportOptions, FrameRatesAreExactFractionsInRange) {
  struct TCase {
    const char *text;
    bool ok;
    int num, den;
  };
  const TCase cases[] = {
      {"30", true, 30, 1},          {"29.97", true, 2997, 100}, {"30000/1001", true, 30000, 1001},
      {"23.976", true, 2997, 125},  {"240", true, 240, 1},      {"1", true, 1, 1},
      {"25.0", true, 25, 1},        {"0", false, 0, 0},         {"241", false, 0, 0},
      {"0.5", false, 0, 0},         {"-30", false, 0, 0},       {"30fps", false, 0, 0},
      {"", false, 0, 0},            {"1/0", false, 0, 0},       {"30.1234", false, 0, 0},
      {"1e2", false, 0, 0},         {"30.-1", false, 0, 0},     {"99999999999", false, 0, 0},
  };
  for (const auto &c : cases) {
    int num = 0, den = 0;
    EXPECT_EQ(ParseFrameRate(c.text, num, den), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(num, c.num) << c.text;
      EXPECT_EQ(den, c.den) << c.text;
    }
  }
}

// Frames are the span's length times num / (den × 1000), rounded up. 1010 ms at 30 fps is 30.3, so
// 31 frames; an empty or reversed span gives 0.
TEST(ExportOptions, SpansCountWholeFramesAndTheSoundBeneathThem) {
  EXPECT_EQ(ExportFrameCount(0, 2000, 30, 1), 60);
  EXPECT_EQ(ExportFrameCount(900, 1400, 20, 1), 10);
  EXPECT_EQ(ExportFrameCount(0, 1010, 30, 1), 31) << "a partial last frame counts";
  EXPECT_EQ(ExportFrameCount(0, 1000, 30000, 1001), 30);
  EXPECT_EQ(ExportFrameCount(500, 500, 30, 1), 0);
  EXPECT_EQ(ExportFrameCount(600, 500, 30, 1), 0);
  EXPECT_EQ(ExportFrameCount(0, 1e300, 30, 1), 0) << "a span too long to count";
  // Frame 3 at 20 fps starts 3 × 50 = 150 ms after the 900 ms start.
  EXPECT_DOUBLE_EQ(ExportFrameTime(900, 3, 20, 1), 1050);
  // 30000 frames at 30000/1001 fps last 1001 seconds, given here in milliseconds.
  EXPECT_DOUBLE_EQ(ExportFrameTime(0, 30000, 30000, 1001), 1001000);
  // Sound is counted at 44100 samples a second, so one frame at 30 fps spans 1470 samples.
  EXPECT_EQ(ExportSoundFrames(30, 30, 1), 44100);
  EXPECT_EQ(ExportSoundFrames(1, 30, 1), 1470);
  EXPECT_EQ(ExportSoundFrames(1, 30000, 1001), 1471); // 1471.47
  // 2^40 seconds of sound still count exactly, so the product needs 64 bits.
  EXPECT_EQ(ExportSoundFrames(int64_t{1} << 40, 1, 1), (int64_t{1} << 40) * 44100);
}

TEST(ExportOptions, PresetsAndQualityLimits) {
  EXPECT_TRUE(IsExportPreset("ultrafast"));
  EXPECT_TRUE(IsExportPreset("placebo"));
  EXPECT_FALSE(IsExportPreset("Medium"));
  EXPECT_FALSE(IsExportPreset(""));
  int count = 0;
  // The preset list ends with a null pointer, and names match exactly, with case.
  for (const char *const *p = ExportPresets(); *p; ++p) ++count;
  EXPECT_EQ(count, 10);
  EXPECT_EQ(MaxCrf(TExportFormat::Mp4), 51);
  EXPECT_EQ(MaxCrf(TExportFormat::WebM), 63);
}

// Speed shows one decimal (2.44 as 2.4x) and durations show as m:ss or h:mm:ss (3723 s as
// 1:02:03). A negative time left shows as ?.
TEST(ExportProgress, TextsShowFramesSpeedAndTimeLeft) {
  TExportProgress p;
  p.Frames = 150;
  p.TotalFrames = 300;
  p.Speed = 2.44;
  p.SecondsLeft = 65;
  // A bar 10 cells wide at 150 of 300 frames fills five cells.
  EXPECT_EQ(FormatProgressBar(p, 10), "[#####-----] 150/300 frames  2.4x  1:05 left");
  EXPECT_EQ(FormatProgressLine(p), "150/300 frames (50%), 2.4x real time, 1:05 left");
  p.Frames = 300;
  p.Finished = true;
  p.Elapsed = 3723;
  EXPECT_EQ(FormatProgressBar(p, 4), "[####] 300/300 frames  2.4x  done in 1:02:03");
  p.SecondsLeft = -1;
  p.Finished = false;
  p.Frames = 0;
  EXPECT_EQ(FormatProgressLine(p), "0/300 frames (0%), 2.4x real time, ? left");
  // 59.6 s rounds to 60 and carries into a whole minute.
  EXPECT_EQ(FormatDuration(59.6), "1:00");
}

TEST(ExportProgress, PlainLinesComeAtEachTenthAndAtTheEnd) {
  char *text = nullptr;
  size_t size = 0;
  // The meter writes into an in-memory POSIX stream so its text can be counted.
  FILE *out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  {
    // The false argument asks for plain lines, not the bar.
    TProgressMeter meter(out, false);
    TExportProgress p;
    p.TotalFrames = 100;
    for (int i = 0; i <= 100; ++i) {
      p.Frames = i;
      p.Finished = i == 100;
      meter.Report(p);
    }
  }
  // The meter's scope has closed before this, so it is destroyed before the stream is closed and
  // its text read.
  std::fclose(out);
  const std::string all(text, size);
  std::free(text);
  int lines = 0;
  for (char c : all) lines += c == '\n';
  // 10 %, 20 %, … 90 %, and the last report (100 %).
  EXPECT_EQ(lines, 10) << all;
  EXPECT_NE(all.find("10/100 frames (10%)"), std::string::npos) << all;
  EXPECT_NE(all.find("done in"), std::string::npos) << all;
}

} // namespace
} // namespace kel
