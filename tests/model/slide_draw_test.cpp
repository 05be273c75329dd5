#include <gtest/gtest.h>

#include "model/kel_box.h"
#include "model_test_util.h"
#include "render/render_fixture.h"

namespace kel {
namespace {

// Slides drawn offscreen: a 320 × 240 slide on a 320 × 240 output.
using test::ColorNear;
using test::GLDrawerTest;

class SlideDrawTest : public GLDrawerTest {
protected:
  std::unique_ptr<TKelSlide> Load(const std::string &body) {
    fHost.Camera = [] { return CameraFor(320, 240); };
    fIni = test::Project("[Slide1]\n" + body);
    auto slide = std::make_unique<TKelSlide>(&fHost, 0);
    slide->Size = {320, 240};
    slide->CenterX = 160;
    slide->CenterY = 120;
    slide->Timing = TSlideInfo{0, 5000, 0, 0, 5000, {}};
    slide->ReadKeys(*fIni->FindSection(u"slide1"));
    slide->SetTimeAndUpdate(1000);
    return slide;
  }
  TPixelBuffer Draw(TKelSlide &slide) {
    return Frame(0xFF000000u, [&](T3DDrawer &d) { d.DrawItem(slide); });
  }
  TKelSlideHost fHost;
  std::unique_ptr<TIniFile> fIni;
};

TEST_F(SlideDrawTest, BoxesInTreeOrder) {
  // A red box over the middle half, a blue one over its right half drawn after it.
  auto slide = Load("object red:Box\n  Size=320,240\n  Color1=255,0,0\n"
                    "  object kp:keypoint\n    ScaleX=50\n    ScaleY=50\n  end\nend\n"
                    "object blue:Box\n  Size=320,240\n  Color1=0,0,255\n  Alpha1=255\n"
                    "  object kp:keypoint\n    ScaleX=25\n    ScaleY=50\n    Position=50,0\n  end\nend\n");
  TPixelBuffer out = Draw(*slide);
  EXPECT_TRUE(ColorNear(out.Pixel(100, 120), 0xFFFF0000u, 2)); // red
  EXPECT_TRUE(ColorNear(out.Pixel(220, 120), 0xFF0000FFu, 2)); // blue on top of red
  EXPECT_TRUE(ColorNear(out.Pixel(20, 20), 0xFF000000u, 2));   // outside both
  EXPECT_TRUE(ColorNear(out.Pixel(100, 50), 0xFF000000u, 2));  // above the red one
}

TEST_F(SlideDrawTest, GradientsOpacityAndLifetime) {
  auto slide = Load("object g:Box\n  Size=320,240\n  FillMode=VGradient\n  Color1=255,255,255\n  Color2=0,0,0\nend\n"
                    "object half:Box\n  Size=320,240\n  Color1=0,255,0\n  DeltaTime1=2000\n"
                    "  object kp:keypoint\n    Opacity=50\n  end\nend\n");
  TPixelBuffer out = Draw(*slide);
  // Kind 5 runs from edge to edge: the two sides differ, top and bottom of a side agree.
  uint32_t left = out.Pixel(2, 120), right = out.Pixel(317, 120);
  EXPECT_NE(left & 0xFF, right & 0xFF);
  EXPECT_TRUE(ColorNear(out.Pixel(2, 2), left, 3));
  // The green box appears at 2 s, half transparent.
  slide->SetTimeAndUpdate(2500);
  TPixelBuffer later = Draw(*slide);
  uint32_t p = later.Pixel(160, 120);
  EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 128 + ((out.Pixel(160, 120) >> 8) & 0xFF) / 2, 3);
}

} // namespace
} // namespace kel
