#include <gtest/gtest.h>

#include <filesystem>

#include "core/stream.h"
#include "model/kel_box.h"
#include "model/kel_image.h"
#include "show/file_accessor.h"
#include "show/file_source.h"
#include "image_fixtures.h"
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
    fHost.SectionByName = [this](UStringView name) -> const TCommonIniSection * { return fIni->FindSection(name); };
    fIni = test::Project(fMain + "[Slide1]\n" + body);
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
  std::string fMain = "[Main]\n";
};

TEST_F(SlideDrawTest, Backgrounds) {
  struct Case {
    const char *main, *slide;
    uint32_t topLeft, bottomRight;
  } cases[] = {
      {"opt_bstyle=1\nopt_bname=255\n", "", 0xFFFF0000u, 0xFFFF0000u},                        // red
      {"", "", 0xFF000000u, 0xFF000000u},                                                       // none: black
      {"opt_bstyle=1\nopt_bname=255\n", "UsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n", 0xFF00FF00u,
       0xFF00FF00u},                                                                            // the slide's own
      {"opt_bstyle=3\nopt_bcolorstyle=2\nopt_bcolor1=255\nopt_bcolor2=16711680\n", "", 0, 0}, // a gradient
  };
  for (const auto &c : cases) {
    fMain = std::string("[Main]\n") + c.main;
    auto slide = Load(c.slide);
    TPixelBuffer out = Draw(*slide);
    if (c.topLeft) {
      EXPECT_TRUE(ColorNear(out.Pixel(3, 3), c.topLeft, 2)) << c.main << c.slide;
      EXPECT_TRUE(ColorNear(out.Pixel(316, 236), c.bottomRight, 2)) << c.main << c.slide;
    } else {
      EXPECT_EQ(slide->Background[0].Style, 1);
      EXPECT_NE(out.Pixel(160, 3), out.Pixel(160, 236)) << "kind 6 runs from the top edge to the bottom one";
    }
  }
}

// A custom transition renders slides without their background when its effect asks so:
// only the objects are drawn, and the mark can be taken back.
TEST_F(SlideDrawTest, TransparentBackgroundLeavesOnlyTheObjects) {
  fMain = "[Main]\nopt_bstyle=1\nopt_bname=255\n";
  auto slide = Load("object blue:Box\n  Size=320,240\n  Color1=0,0,255\n  Alpha1=255\n"
                    "  object kp:keypoint\n    ScaleX=50\n    ScaleY=50\n  end\nend\n");
  slide->TransparentBackground = true;
  TPixelBuffer out = Draw(*slide);
  EXPECT_TRUE(ColorNear(out.Pixel(10, 10), 0xFF000000u, 0)) << "no background";
  EXPECT_TRUE(ColorNear(out.Pixel(160, 120), 0xFF0000FFu, 2)) << "the objects still";
  slide->TransparentBackground = false;
  out = Draw(*slide);
  EXPECT_TRUE(ColorNear(out.Pixel(10, 10), 0xFFFF0000u, 2));
}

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


// A solid 64 × 48 24-bit picture.
std::vector<uint8_t> SolidBmp(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> out = {'B', 'M'};
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(54 + 64 * 48 * 3);
  put32(0);
  put32(54);
  put32(40);
  put32(64);
  put32(48);
  out.insert(out.end(), {1, 0, 24, 0});
  for (int i = 0; i < 6; ++i) put32(0);
  for (int i = 0; i < 64 * 48; ++i) out.insert(out.end(), {b, g, r});
  return out;
}

// A folder holding "photo.bmp" (one colour, 64 × 48) that a slide host reads the show's
// files from, removed with the object.
struct TPhotoFolder {
  TPhotoFolder(const char *name, TKelSlideHost &host) : Dir(std::filesystem::temp_directory_path() / name) {
    std::filesystem::create_directories(Dir);
    auto bmp = SolidBmp(250, 120, 10);
    WriteFileBytes((Dir / "photo.bmp").string(), bmp.data(), bmp.size());
    // The same photo with an alpha channel: full throughout, and with one pixel short of it.
    test::TBytes rgba;
    for (int i = 0; i < 64 * 48; ++i) rgba.insert(rgba.end(), {250, 120, 10, 255});
    const test::TBytes opaque = test::EncodePngRGBA(64, 48, rgba, true);
    WriteFileBytes((Dir / "opaque.png").string(), opaque.data(), opaque.size());
    rgba[4 * (20 * 64 + 30) + 3] = 254;
    const test::TBytes holed = test::EncodePngRGBA(64, 48, rgba, true);
    WriteFileBytes((Dir / "holed.png").string(), holed.data(), holed.size());
    Source->SetSearchFolder(FromUtf8(Dir.string() + "/")); // where the project's files lie here
    host.Accessor = &Accessor;
  }
  ~TPhotoFolder() { std::filesystem::remove_all(Dir); }
  TPhotoFolder(const TPhotoFolder &) = delete;
  TPhotoFolder &operator=(const TPhotoFolder &) = delete;

  std::filesystem::path Dir;
  TRef<TMappedFileSource> Source = MakeRef<TMappedFileSource>();
  TFileAccessor Accessor{Source};
};

TEST_F(SlideDrawTest, PicturesFromTheShow) {
  TPhotoFolder folder("kel_slide_pictures", fHost);
  // A picture named as the authoring machine wrote it, shown over the left half.
  auto slide = Load("object p:MainImage\n  ImageName=C:\\Show\\photo.bmp\n"
                    "  object kp:keypoint\n    ScaleX=50\n    ScaleY=50\n    Position=-50,0\n  end\nend\n");
  auto *picture = dynamic_cast<TKelImage *>(slide->Children[0].get());
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(picture->Picture(), nullptr);
  EXPECT_EQ(picture->Size, (TIntSize{64, 48}));
  TPixelBuffer out = Draw(*slide);
  EXPECT_TRUE(ColorNear(out.Pixel(80, 120), 0xFFFA780Au, 3)); // the picture's colour
  EXPECT_TRUE(ColorNear(out.Pixel(240, 120), 0xFF000000u, 2)); // the right half is empty
  // A picture that is not there shows its placeholder instead.
  auto missing = Load("object p:Image\n  ImageName=C:\\Show\\gone.jpg\nend\n");
  auto *placeholder = dynamic_cast<TKelImage *>(missing->Children[0].get());
  ASSERT_NE(placeholder->Picture(), nullptr);
  EXPECT_GT(placeholder->Size.w, 0);
}

// Under a photo that covers the whole slide the background is not drawn: the pixels are the
// photo's either way, and the frame shades each of them once. Whatever leaves any doubt (a
// margin not covered, less than full opacity, a turn out of the screen's plane) draws it.
TEST_F(SlideDrawTest, BackgroundUnderACoveringPhotoIsNotDrawn) {
  TPhotoFolder folder("kel_slide_cover", fHost);
  fMain = "[Main]\nopt_bstyle=1\nopt_bname=255\n"; // red under everything
  struct Case {
    const char *Name, *KeyPoint;
    int OutputWidth; // the slide is 320 wide: on a wider output its margin shows
    bool Covers;
    TRect Clip; // as a frame clips the slide to its own rectangle (empty: no clip)
    const char *File = "photo.bmp";
    bool Blends = false; // the photo's inner pixels blend over what is under them
  };
  const Case cases[] = {
      {"larger than the slide", "ScaleX=110\n    ScaleY=110\n", 320, true},
      {"larger and turned in the plane", "ScaleX=150\n    ScaleY=150\n    Angle=8\n", 320, true},
      {"exactly the slide, which fills the output", "ScaleX=100\n    ScaleY=100\n", 320, true},
      {"exactly the slide, on a wider output", "ScaleX=100\n    ScaleY=100\n", 400, false},
      {"exactly the slide, on a wider output clipped to the slide", "ScaleX=100\n    ScaleY=100\n", 400, true,
       {0, 0, 320, 240}},
      {"exactly the slide, clipped to less than the slide", "ScaleX=100\n    ScaleY=100\n", 400, true,
       {100, 0, 300, 240}},
      {"smaller than the slide, clipped to the slide", "ScaleX=90\n    ScaleY=90\n", 400, false, {0, 0, 320, 240}},
      {"larger, with alpha full throughout", "ScaleX=110\n    ScaleY=110\n", 320, true, {}, "opaque.png"},
      {"larger, with one pixel not quite full", "ScaleX=110\n    ScaleY=110\n", 320, false, {}, "holed.png", true},
      {"larger, on a wider output", "ScaleX=110\n    ScaleY=110\n", 400, true},
      {"larger, at 90 per cent", "ScaleX=110\n    ScaleY=110\n    Opacity=90\n", 320, false, {}, "photo.bmp", true},
      {"larger, off to one side", "ScaleX=110\n    ScaleY=110\n    Position=-20,0\n", 320, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    Open(c.OutputWidth, 240);
    fDrawer->SetClipRect(c.Clip);
    T3DRenderer *renderer = fDrawer->Screen().Renderer();
    ASSERT_NE(renderer, nullptr);
    const std::string object = std::string("object p:Image\n  ImageName=C:\\Show\\") + c.File +
                               "\n  object kp:keypoint\n    " + c.KeyPoint + "  end\nend\n";
    auto slide = Load(object);
    ASSERT_NE(dynamic_cast<TKelImage *>(slide->Children[0].get())->Picture(), nullptr);
    TRenderStats stats;
    TPixelBuffer out = Frame(0xFF000000u, [&](T3DDrawer &d) {
      renderer->BeginStats();
      d.DrawItem(*slide);
      stats = renderer->EndStats();
    });
    // The background is one quad; the picture's tiles are many.
    const uint64_t expectedTriangles = c.Covers ? 0 : 2;
    TRenderStats alone;
    {
      auto photoOnly = Load(object);
      photoOnly->TransparentBackground = true;
      Frame(0xFF000000u, [&](T3DDrawer &d) {
        renderer->BeginStats();
        d.DrawItem(*photoOnly);
        alone = renderer->EndStats();
      });
    }
    EXPECT_EQ(stats.Triangles - alone.Triangles, expectedTriangles);
    // A photo with full alpha throughout, at full opacity, replaces what lies under it
    // (only its soft edges blend); any other blends over it.
    EXPECT_EQ(alone.BlendedTriangles < alone.Triangles, !c.Blends);
    if (c.Covers) {
      if (c.OutputWidth == 320) {
        EXPECT_TRUE(ColorNear(out.Pixel(0, 0), 0xFFFA780Au, 3));
        EXPECT_TRUE(ColorNear(out.Pixel(319, 239), 0xFFFA780Au, 3));
        EXPECT_TRUE(ColorNear(out.Pixel(160, 120), 0xFFFA780Au, 3));
      }
      if (stats.SamplesPassed >= 0) {
        EXPECT_EQ(stats.SamplesPassed, alone.SamplesPassed);
      }
    } else if (stats.SamplesPassed >= 0) {
      EXPECT_GT(stats.SamplesPassed, alone.SamplesPassed);
    }
  }
}

} // namespace
} // namespace kel
