/*
 * Checks how a slide's on-screen size, centre and clipped rectangle follow from the output size,
 * the size mode, the design size and the fixed flag, and how a show section chooses its aspect
 * ratio. ComputeSlideArea gives the area and SlideRect cuts it to the output. ShowAspect reads a
 * project section through test::Project.
 */
#include <gtest/gtest.h>

#include "model/slide_area.h"
#include "model_test_util.h"

namespace kel {
namespace {

TEST(SlideArea, SizesForEachMode) {
  struct Case {
    TIntSize output;
    TSizeMode mode;
    TIntSize design;
    bool fixed;
    int32_t w, h;
  } cases[] = {
      {{1920, 1080}, TSizeMode::Fit, {1280, 960}, false, 1440, 1080},   // bars left and right
      {{1920, 1080}, TSizeMode::Cover, {1280, 960}, false, 1920, 1440}, // cropped top and bottom
      {{1920, 1080}, TSizeMode::Stretch, {1280, 960}, false, 1920, 1080},
      {{1366, 768}, TSizeMode::Fit, {1280, 720}, true, 1280, 720},      // fixed: not enlarged
      {{800, 600}, TSizeMode::Fit, {1280, 720}, true, 800, 450},        // fixed: reduced to fit
      {{1366, 768}, TSizeMode::Fit, {16, 9}, false, 1366, 768},         // 1365 grows to 1366
      {{0, 0}, TSizeMode::Fit, {4, 3}, false, 0, 0},
  };
  // The aspect is taken from the design size, so Fit on 1920 × 1080 with 1280 × 960 keeps the full
  // height, 1080 × 4/3 = 1440 wide, and Cover keeps the full width, 1920 × 3/4 = 1440 high.
  for (const auto &c : cases) {
    double aspect = static_cast<double>(c.design.w) / c.design.h;
    TSlideArea a = ComputeSlideArea(c.output, c.mode, 100, 100, aspect, c.design, c.fixed);
    EXPECT_EQ(a.width, c.w) << c.output.w << "x" << c.output.h << " mode " << int(c.mode);
    EXPECT_EQ(a.height, c.h) << c.output.w << "x" << c.output.h << " mode " << int(c.mode);
    EXPECT_EQ(a.centerX, c.output.w / 2.0f);
  }
}

TEST(SlideArea, RectanglesAreCutToTheOutput) {
  TIntSize output{1920, 1080};
  // A 1440-wide area centred at 960 runs from 960 − 720 = 240 to 1680.
  TSlideArea fit = ComputeSlideArea(output, TSizeMode::Fit, 100, 100, 4.0 / 3, {1280, 960}, false);
  EXPECT_EQ(SlideRect(fit, output), (TIntRect{240, 0, 1680, 1080}));
  TSlideArea cover = ComputeSlideArea(output, TSizeMode::Cover, 100, 100, 4.0 / 3, {1280, 960}, false);
  EXPECT_EQ(SlideRect(cover, output), (TIntRect{0, 0, 1920, 1080}));
  // An area lying wholly off the output leaves nothing.
  EXPECT_TRUE(SlideRect(TSlideArea{-500, -500, 10, 10}, output).Empty());
}

TEST(SlideArea, Aspect) {
  // Section names are looked up in lower case here while the text writes them capitalised.
  auto ini = test::Project("[Main]\nMinorVersion=12\nopt_scr_ratio=1.5\n[Old]\nMinorVersion=12\n[New]\n");
  // The section without MinorVersion takes the first size, the others the second or the ratio key.
  EXPECT_DOUBLE_EQ(ShowAspect(ini->FindSection(u"new"), {1280, 720}, {800, 600}), 1280.0 / 720);
  EXPECT_DOUBLE_EQ(ShowAspect(ini->FindSection(u"old"), {1280, 720}, {800, 600}), 800.0 / 600);
  EXPECT_DOUBLE_EQ(ShowAspect(ini->FindSection(u"old"), {1280, 720}, {800, 0}), 1.333333333);
  EXPECT_DOUBLE_EQ(ShowAspect(ini->FindSection(u"main"), {1280, 720}, {800, 600}), 1.5);
  try {
    ShowAspect(ini->FindSection(u"new"), {1280, 0}, {800, 600});
    FAIL() << "no error";
  } catch (const EZeroSizePresentation &e) {
    EXPECT_STREQ(e.what(), "ZeroSize of Presentation!");
  }
}

} // namespace
} // namespace kel
