// Masks and viewports: the generated soft-edged masks at their computed radii, pictures
// turned into coverage, and viewports that show their content only through their picture
// and video masks (drawn offscreen on llvmpipe).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "media_fixtures.h"
#include "model/kel_mask.h"
#include "model/kel_video.h"
#include "model/kel_view_port.h"
#include "model/mask_pictures.h"
#include "model_test_util.h"
#include "render/render_fixture.h"
#include "show/file_accessor.h"
#include "show/file_source.h"

namespace kel {
namespace {

using test::ColorNear;

uint8_t Grey(const TBitmap &b, int x, int y) { return b.ScanLine(y)[x * 3]; }

TEST(PresetedMasks, NamesAndTheirDefaults) {
  struct Case {
    const char16_t *Name;
    int32_t W, H, Kind;
    float Softness, Size;
    const char16_t *Canonical;
  } cases[] = {
      {u"PresetedMask:100:100:1:10:0", 100, 100, 1, 10, 0, u"PresetedMask:100:100:1:10:0"},
      {u"PresetedMask: 200: 50:3:x", 200, 50, 0, 0, 0, u"PresetedMask:200:50:0:0:0"}, // bad kind, no number, missing
      {u"PresetedMask:-5:0:1:12.5:7", 512, 512, 1, 12.5f, 7, u"PresetedMask:512:512:1:12.5:7"}, // sizes ≤ 0
      {u"PresetedMask:99999:10:0:0:0", 4096, 10, 0, 0, 0, u"PresetedMask:4096:10:0:0:0"},        // capped
      {u"PresetedMask:", 512, 512, 0, 0, 0, u"PresetedMask:512:512:0:0:0"},
      {u"PresetedMask:wide:tall:1:0.1:1e400", 512, 512, 1, 0.1f, 0, u"PresetedMask:512:512:1:0.1000000014901161:0"},
  };
  for (const Case &c : cases) {
    TPresetedMask m;
    ASSERT_TRUE(ParsePresetedMask(c.Name, m)) << ToUtf8(c.Name);
    EXPECT_EQ(m.Width, c.W) << ToUtf8(c.Name);
    EXPECT_EQ(m.Height, c.H) << ToUtf8(c.Name);
    EXPECT_EQ(m.Kind, c.Kind) << ToUtf8(c.Name);
    EXPECT_FLOAT_EQ(m.Softness, c.Softness) << ToUtf8(c.Name);
    EXPECT_FLOAT_EQ(m.Size, c.Size) << ToUtf8(c.Name);
    EXPECT_EQ(PresetedMaskName(m), c.Canonical);
  }
  TPresetedMask m;
  EXPECT_FALSE(ParsePresetedMask(u"Mask: x.png", m));
}

TEST(PresetedMasks, EllipseGradesBetweenItsRadii) {
  TPresetedMask m{100, 100, 1, 10, 0};
  auto b = MakePresetedMaskBitmap(m);
  ASSERT_EQ(b->PixelFormat(), pf::R8G8B8());
  EXPECT_EQ(Grey(*b, 49, 49), 255);
  EXPECT_EQ(Grey(*b, 50, 50), 255);
  for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {0, 99}, {99, 99}}) EXPECT_EQ(Grey(*b, x, y), 0);
  // Along the middle row: 255 up to 39.5 from the centre, 0 beyond 49.5, falling between.
  int previous = 256;
  for (int x = 50; x < 100; ++x) {
    const float d = x - 49.5f;
    const int g = Grey(*b, x, 49);
    const float dd = std::sqrt(d * d + 0.25f);
    if (dd < 39.5f) {
      EXPECT_EQ(g, 255) << x;
    } else if (dd > 49.5f) {
      EXPECT_EQ(g, 0) << x;
    } else if (dd > 40.5f && dd < 48.5f) {
      EXPECT_TRUE(g > 0 && g < 255) << x << " " << g;
    }
    EXPECT_LE(g, previous);
    previous = g;
  }
  // No softness: a hard edge, nothing divided by zero.
  auto hard = MakePresetedMaskBitmap({100, 100, 1, 0, 0});
  for (int x = 0; x < 100; ++x) {
    const int g = Grey(*hard, x, 49);
    EXPECT_TRUE(g == 0 || g == 255);
  }
  EXPECT_EQ(Grey(*hard, 49, 49), 255);
  EXPECT_EQ(MaskGrey(5, 5, 0), 255);
  EXPECT_EQ(MaskGrey(5.01f, 5, 0), 0);
}

TEST(PresetedMasks, RoundedRectangleCornersAndBands) {
  // 100 × 60, corner radius trunc(60 × 20 %) = 12, band 12 × 50 % + 1 = 7.
  auto b = MakePresetedMaskBitmap({100, 60, 0, 50, 20});
  EXPECT_EQ(Grey(*b, 0, 0), 0);     // outside the corner circle
  EXPECT_EQ(Grey(*b, 12, 12), 255); // a corner centre
  EXPECT_EQ(Grey(*b, 50, 30), 255); // the middle
  EXPECT_EQ(Grey(*b, 50, 0), 0);    // top band at its edge: |0 − 29.5| = the radius
  EXPECT_EQ(Grey(*b, 0, 30), 0);
  // |5 − 49.5| = 44.5 lies 2 inside the band of 7: u = 2/7, S = 2u², 255 − round(255 S).
  EXPECT_EQ(Grey(*b, 5, 30), 213);
  // Size 0: white everywhere.
  auto white = MakePresetedMaskBitmap({30, 20, 0, 50, 0});
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(Grey(*white, x, y), 255);
  // Asked to stop after the first row: the others stay as made (black).
  int rows = 0;
  auto part = MakePresetedMaskBitmap({30, 20, 0, 50, 0}, [&] { return ++rows >= 1; });
  EXPECT_EQ(Grey(*part, 5, 0), 255);
  EXPECT_EQ(Grey(*part, 5, 1), 0);
}

std::unique_ptr<TDirectBitmap> Picture(const TCommonPixelFormat *format, std::vector<std::array<uint8_t, 4>> pixels) {
  auto b = std::make_unique<TDirectBitmap>(static_cast<int32_t>(pixels.size()), 1, format);
  const int bpp = b->BytesPerPixel();
  for (size_t i = 0; i < pixels.size(); ++i) std::memcpy(b->ScanLine(0) + i * bpp, pixels[i].data(), bpp);
  return b;
}

std::array<uint8_t, 4> At(const TBitmap &b, int x) {
  std::array<uint8_t, 4> p;
  std::memcpy(p.data(), b.ScanLine(0) + x * 4, 4);
  return p;
}

TEST(MaskPictures, PicturesBecomeCoverage) {
  using P = std::array<uint8_t, 4>; // B, G, R, A
  // 24-bit grey: white, alpha = brightness, at least 1.
  auto grey = MaskBitmapOf(*Picture(pf::R8G8B8(), {{0, 0, 0, 0}, {100, 100, 100, 0}, {255, 255, 255, 0}}));
  ASSERT_EQ(grey->PixelFormat(), pf::A8R8G8B8());
  EXPECT_EQ(At(*grey, 0), (P{255, 255, 255, 1}));
  EXPECT_EQ(At(*grey, 1), (P{255, 255, 255, 100}));
  EXPECT_EQ(At(*grey, 2), (P{255, 255, 255, 255}));
  // 24-bit colour: alpha the largest channel, the colour divided by it.
  auto colour = MaskBitmapOf(*Picture(pf::R8G8B8(), {{50, 100, 200, 0}, {0, 0, 0, 0}}));
  EXPECT_EQ(At(*colour, 0), (P{63, 127, 255, 200}));
  EXPECT_EQ(At(*colour, 1), (P{0, 0, 0, 1}));
  // Opaque 32-bit pictures follow the same rule.
  auto opaque = MaskBitmapOf(*Picture(pf::A8R8G8B8(), {{80, 80, 80, 255}}));
  EXPECT_EQ(At(*opaque, 0), (P{255, 255, 255, 80}));
  // Two alpha levels and one opaque colour: white, alpha kept.
  auto cut = MaskBitmapOf(*Picture(pf::A8R8G8B8(), {{10, 20, 30, 255}, {1, 2, 3, 0}, {10, 20, 30, 255}}));
  EXPECT_EQ(At(*cut, 0), (P{255, 255, 255, 255}));
  EXPECT_EQ(At(*cut, 1), (P{255, 255, 255, 0}));
  // Partial alpha: as it is.
  auto soft = MaskBitmapOf(*Picture(pf::A8R8G8B8(), {{10, 20, 30, 128}, {1, 2, 3, 255}}));
  EXPECT_EQ(At(*soft, 0), (P{10, 20, 30, 128}));
  // Another format is converted, not refused.
  auto y8 = MaskBitmapOf(*Picture(pf::Y8(), {{90, 0, 0, 0}}));
  EXPECT_EQ(y8->PixelFormat(), pf::A8R8G8B8());
  EXPECT_EQ(At(*y8, 0)[3], 90);
  EXPECT_EQ(MakeMaskPicture(u"Mask: Mask: x", [](UStringView) { return TRef<TImage>(); }), nullptr);
}

// ---- viewports on the screen ----

class ViewPorts : public test::GLDrawerTest {
protected:
  void SetUp() override {
    GLDrawerTest::SetUp();
    if (IsSkipped()) return;
    InstallVideoObjectKinds();
    fDir = std::filesystem::temp_directory_path() / ("kel_viewports_" + std::to_string(::getpid()));
    std::filesystem::create_directories(fDir);
    test::TVideoTrack t;
    t.Width = 160;
    t.Height = 120;
    t.Frames = 50;
    const test::TBytes clip = test::EncodeVideo("mp4", t);
    WriteFileBytes((fDir / "clip.mp4").string(), clip.data(), clip.size());
    fSource = MakeRef<TMappedFileSource>();
    fSource->SetSearchFolder(FromUtf8(fDir.string() + "/"));
    fAccessor = std::make_unique<TFileAccessor>(fSource);
    fHost.Accessor = fAccessor.get();
    fHost.Camera = [] { return CameraFor(320, 240); };
    fHost.SectionByName = [this](UStringView name) -> const TCommonIniSection * { return fIni->FindSection(name); };
    fHost.InstallNamedPictures();
  }
  void TearDown() override {
    fSlide.reset();
    GLDrawerTest::TearDown();
    fHost.Named.reset();
    std::error_code ec;
    std::filesystem::remove_all(fDir, ec);
  }
  TPixelBuffer Draw(const std::string &body, double t = 1000) {
    fSlide.reset();
    fIni = test::Project("[Main]\n[Slide1]\n" + body);
    fSlide = std::make_unique<TKelSlide>(&fHost, 0);
    fSlide->Size = {320, 240};
    fSlide->CenterX = 160;
    fSlide->CenterY = 120;
    fSlide->Timing = TSlideInfo{0, 5000, 0, 0, 5000, {}};
    fSlide->ReadKeys(*fIni->FindSection(u"slide1"));
    fSlide->SetTimeAndUpdate(t);
    TPixelBuffer out = Frame(0xFF000000u, [&](T3DDrawer &d) {
      d.StillCapture = true;
      d.DrawItem(*fSlide);
    });
    fSlide->AfterDrawn(*fDrawer);
    return out;
  }

  std::filesystem::path fDir;
  TRef<TMappedFileSource> fSource;
  std::unique_ptr<TFileAccessor> fAccessor;
  TKelSlideHost fHost;
  std::unique_ptr<TIniFile> fIni;
  std::unique_ptr<TKelSlide> fSlide;
};

// The frame number in the green channel of the middle rows.
int ShownNumberGreen(const TPixelBuffer &out) {
  std::vector<uint8_t> green(320 * 160);
  for (int y = 40; y < 200; ++y)
    for (int x = 0; x < 320; ++x) green[(y - 40) * 320 + x] = (out.Pixel(x, y) >> 8) & 0xFF;
  return test::ReadFrameNumber(green.data(), 320, 320, 160);
}

const char *kRedContent = "  object content:Box\n    Size=320,240\n    Color1=255,0,0\n  end\n";

TEST_F(ViewPorts, PictureMaskClipsTheContent) {
  // A hard white mask over the left half of the viewport.
  TPixelBuffer out = Draw(std::string("object vp:ViewPort\n  Size=320,240\n") + kRedContent +
                          "  object m:Mask\n    ImageName=PresetedMask:160:240:0:0:0\n"
                          "    object kp:keypoint\n      Position=-50,0\n    end\n  end\nend\n");
  auto *vp = dynamic_cast<TKelViewPort *>(fSlide->Children[0].get());
  ASSERT_NE(vp, nullptr);
  ASSERT_EQ(vp->Masks.size(), 1u);
  auto *mask = dynamic_cast<TKelMask *>(vp->Masks[0]);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->Size, (TIntSize{160, 240}));
  EXPECT_FALSE(mask->Antialiased);
  EXPECT_TRUE(ColorNear(out.Pixel(40, 120), 0xFFFF0000u, 3));
  EXPECT_TRUE(ColorNear(out.Pixel(150, 20), 0xFFFF0000u, 3));
  EXPECT_TRUE(ColorNear(out.Pixel(170, 120), 0xFF000000u, 3));
  EXPECT_TRUE(ColorNear(out.Pixel(300, 220), 0xFF000000u, 3));
}

TEST_F(ViewPorts, SoftEllipseMaskFadesAtItsRadii) {
  // An ellipse over the whole viewport, 240 × 240 in the middle, softness 10 %: full
  // inside 95.5 from the centre, nothing beyond 119.5.
  TPixelBuffer out = Draw(std::string("object vp:ViewPort\n  Size=320,240\n") + kRedContent +
                          "  object m:Mask\n    ImageName=PresetedMask:240:240:1:10:0\n  end\nend\n");
  EXPECT_TRUE(ColorNear(out.Pixel(160, 120), 0xFFFF0000u, 3));
  EXPECT_TRUE(ColorNear(out.Pixel(160 + 80, 120), 0xFFFF0000u, 3));
  EXPECT_TRUE(ColorNear(out.Pixel(160 + 125, 120), 0xFF000000u, 3));
  const int graded = (out.Pixel(160 + 110, 120) >> 16) & 0xFF;
  EXPECT_GT(graded, 20);
  EXPECT_LT(graded, 235);
  EXPECT_TRUE(ColorNear(out.Pixel(30, 20), 0xFF000000u, 3)); // a corner of the viewport
}

TEST_F(ViewPorts, InvisibleMasksShowNothing) {
  // The mask appears only after 3 s: before that neither it nor the content shows.
  const std::string body = std::string("object vp:ViewPort\n  Size=320,240\n") + kRedContent +
                           "  object m:Mask\n    ImageName=PresetedMask:320:240:0:0:0\n    DeltaTime1=3000\n"
                           "  end\nend\n";
  TPixelBuffer before = Draw(body, 1000);
  EXPECT_TRUE(ColorNear(before.Pixel(160, 120), 0xFF000000u, 3));
  EXPECT_FALSE(fSlide->Children[0]->IsChanged());
  TPixelBuffer after = Draw(body, 3500);
  EXPECT_TRUE(ColorNear(after.Pixel(160, 120), 0xFFFF0000u, 3));
  // A viewport without any mask shows nothing either.
  TPixelBuffer none = Draw(std::string("object vp:ViewPort\n  Size=320,240\n") + kRedContent + "end\n");
  EXPECT_TRUE(ColorNear(none.Pixel(160, 120), 0xFF000000u, 3));
}

TEST_F(ViewPorts, VideoMaskCoverageFollowsTheFrame) {
  // White content seen through the clip's luminance: frame 5 (bits 0 and 2) at 200 ms.
  const std::string white = "  object content:Box\n    Size=320,240\n    Color1=255,255,255\n  end\n";
  const std::string mask = "  object m:VideoMask\n    FileName=clip.mp4\n";
  TPixelBuffer out = Draw("object vp:ViewPort\n  Size=320,240\n" + white + mask + "  end\nend\n", 200);
  EXPECT_EQ(ShownNumberGreen(out), 5);
  TPixelBuffer inverted = Draw("object vp:ViewPort\n  Size=320,240\n" + white + mask + "    Invert=1\n  end\nend\n", 200);
  EXPECT_EQ(ShownNumberGreen(inverted), ~5 & 1023);
  auto *vp = dynamic_cast<TKelViewPort *>(fSlide->Children[0].get());
  auto *video = dynamic_cast<TKelVideoMask *>(vp->Masks.at(0));
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->Invert);
  EXPECT_FALSE(video->Held) << "the mask's frame went back after the draw";
  EXPECT_EQ(video->Extractor->HoldCount(), 0);
}

} // namespace
} // namespace kel
