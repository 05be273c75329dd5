// Pixel tests of the drawer on the real GL back end (offscreen, Mesa llvmpipe): every
// expected value is computed from the drawing rules; tolerances are stated per case.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/exceptions.h"
#include "image/sys_bitmap_store.h"
#include "render/bitmap_bridge.h"
#include "render/texture_pools.h"
#include "render_fixture.h"

namespace kel::test {
namespace {

constexpr uint32_t kBlack = 0xFF000000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

using DrawerPixels = GLDrawerTest;

TEST_F(DrawerPixels, PictureDrawnOneToOneIsTexelExactAcrossTiles) {
  auto pic = PatternPicture(300, 200);
  TRenderImage image(pic);
  for (bool smooth : {true, false}) {
    TImageDrawParams p;
    p.Smooth = smooth;
    TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) {
      d.DrawImage(image, {10 + 150, 20 + 100, 0}, {150, 0, 0}, {0, 100, 0}, p);
    });
    int bad = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x)
        if (out.Pixel(10 + x, 20 + y) != pic->Pixel(x, y) && bad++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << (smooth ? " smooth" : " point");
    EXPECT_EQ(bad, 0);
    // Nothing outside the picture's rectangle.
    EXPECT_EQ(out.Pixel(9, 20), kBlack);
    EXPECT_EQ(out.Pixel(310, 20), kBlack);
    EXPECT_EQ(out.Pixel(10, 19), kBlack);
    EXPECT_EQ(out.Pixel(10, 220), kBlack);
  }
  // Two tiles: 256 × 256 for the first 254 columns, 64 × 256 for the rest.
  ASSERT_EQ(image.TextureStores.size(), 1u);
}

TEST_F(DrawerPixels, OnePixelPictureFillsItsWholeTile) {
  auto pic = SolidPicture(1, 1, 0xFF3366CC);
  TRenderImage image(pic);
  TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) {
    d.DrawImage(image, {100, 100, 0}, {32, 0, 0}, {0, 32, 0}, {});
  });
  // Bilinear filtering reads the replicated border: every covered pixel is the colour.
  for (int y = 68; y < 132; ++y)
    for (int x = 68; x < 132; ++x) ASSERT_EQ(out.Pixel(x, y), 0xFF3366CCu) << x << "," << y;
}

TEST_F(DrawerPixels, OpacityFiftyBlendsHalf) {
  TRenderImage image(SolidPicture(40, 40, 0xFFFF0000));
  TImageDrawParams p;
  p.Opacity = 50;
  TPixelBuffer out = Frame(kBlue, [&](T3DDrawer &d) {
    d.DrawImage(image, {50, 50, 0}, {20, 0, 0}, {0, 20, 0}, p);
  });
  // A tile set uses round(50 × 2.55) = 128.
  EXPECT_TRUE(ColorNear(out.Pixel(50, 50), Blend(0xFFFF0000, kBlue, 128 / 255.0), 1));
  // A box at opacity 50 halves its colour's alpha.
  TBoxParams box;
  box.Color1 = 0xFFFF0000;
  box.Opacity = 50;
  out = Frame(kBlue, [&](T3DDrawer &d) { d.DrawBox({50, 50, 0}, {20, 0, 0}, {0, 20, 0}, box); });
  EXPECT_TRUE(ColorNear(out.Pixel(50, 50), Blend(0xFFFF0000, kBlue, 128 / 255.0), 1));
}

// The camera: c + (p − c)·H/(z + H), c the area centre, H the area height.
TScreenPoint ProjectRule(TPoint3 p, float w, float h) {
  const float k = h / (p.Z + h);
  return {w / 2 + (p.X - w / 2) * k, h / 2 + (p.Y - h / 2) * k};
}

TEST_F(DrawerPixels, TiltedQuadIsProjectedInPerspective) {
  const float angle = 60 * 3.14159265f / 180;
  const TPoint3 centre{160, 120, 0}, ex{80 * std::cos(angle), 0, 80 * std::sin(angle)}, ey{0, 60, 0};
  TBoxParams box;
  box.Color1 = kWhite;
  TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) { d.DrawBox(centre, ex, ey, box); });
  const TPoint3 c3[4] = {centre - ex - ey, centre + ex - ey, centre + ex + ey, centre - ex + ey};
  TScreenPoint c[4];
  for (int i = 0; i < 4; ++i) c[i] = ProjectRule(c3[i], 320, 240);
  // The left edge is nearer the camera: taller than the right one.
  ASSERT_GT(c[3].Y - c[0].Y, (c[2].Y - c[1].Y) * 1.5f);
  int inside = 0, outside = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      float minDist = 1e9f;
      for (int i = 0; i < 4; ++i) {
        const TScreenPoint a = c[i], b = c[(i + 1) % 4];
        const float ex2 = b.X - a.X, ey2 = b.Y - a.Y, len = std::hypot(ex2, ey2);
        // Clockwise on screen (y down): inside is to the right of each edge.
        minDist = std::min(minDist, ((px - a.X) * ey2 - (py - a.Y) * ex2) / len * -1);
      }
      if (minDist > 1.0f) {
        ++inside;
        ASSERT_EQ(out.Pixel(x, y), kWhite) << x << "," << y;
      } else if (minDist < -1.0f) {
        ++outside;
        ASSERT_EQ(out.Pixel(x, y), kBlack) << x << "," << y;
      }
    }
  EXPECT_GT(inside, 5000);
  EXPECT_GT(outside, 30000);
}

struct GradientCase {
  int Type;
  uint32_t TopLeft, TopRight, BottomRight, BottomLeft;
};

class DrawerGradients : public GLDrawerTest, public ::testing::WithParamInterface<GradientCase> {};

constexpr uint32_t kC1 = 0xFFFF0000, kC2 = 0xFF0000FF, kMean = 0xFF7F007F;

TEST_P(DrawerGradients, CornersTakeTheirColours) {
  const GradientCase g = GetParam();
  TBoxParams box;
  box.Color1 = kC1;
  box.Color2 = kC2;
  box.Gradient = g.Type;
  const auto colors = BoxCornerColors(box);
  EXPECT_EQ(colors[0], g.TopLeft);
  EXPECT_EQ(colors[1], g.TopRight);
  EXPECT_EQ(colors[2], g.BottomRight);
  EXPECT_EQ(colors[3], g.BottomLeft);
  TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) {
    d.DrawBox({160, 120, 0}, {100, 0, 0}, {0, 100, 0}, box);
  });
  // One pixel in from each corner of a 200-pixel box: within 2 × 255/200 of the corner.
  EXPECT_TRUE(ColorNear(out.Pixel(60, 20), g.TopLeft, 4));
  EXPECT_TRUE(ColorNear(out.Pixel(259, 20), g.TopRight, 4));
  EXPECT_TRUE(ColorNear(out.Pixel(259, 219), g.BottomRight, 4));
  EXPECT_TRUE(ColorNear(out.Pixel(60, 219), g.BottomLeft, 4));
}

INSTANTIATE_TEST_SUITE_P(
    AllTypes, DrawerGradients,
    // 0 top-left to bottom-right and 1 top-right to bottom-left (diagonals), then the
    // straight kinds; each type turns its pattern one corner further.
    ::testing::Values(GradientCase{0, kC1, kMean, kC2, kMean}, GradientCase{1, kMean, kC1, kMean, kC2},
                      GradientCase{2, kC2, kMean, kC1, kMean}, GradientCase{3, kMean, kC2, kMean, kC1},
                      GradientCase{4, kC1, kC1, kC2, kC2}, GradientCase{5, kC2, kC1, kC1, kC2},
                      GradientCase{6, kC2, kC2, kC1, kC1}, GradientCase{7, kC1, kC2, kC2, kC1},
                      GradientCase{8, kC1, kC1, kC1, kC1}));

TEST_F(DrawerPixels, UnknownGradientTypeFailsAnAssertion) {
  TBoxParams box;
  box.Gradient = 9;
  EXPECT_THROW(BoxCornerColors(box), EAssertion);
}

TEST_F(DrawerPixels, BoxWithOnlyItsLeftEdgeFlaggedFadesOverOnePixel) {
  TBoxParams box;
  box.Color1 = kWhite;
  box.Edges = {true, false, false, false};
  TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) {
    d.DrawBox({150, 100, 0}, {50, 0, 0}, {0, 50, 0}, box); // x 100…200, y 50…150
  });
  const int row = 100;
  EXPECT_EQ(out.Pixel(98, row), kBlack);
  // Pixel 99's centre lies half way along the one-pixel fade.
  EXPECT_TRUE(ColorNear(out.Pixel(99, row), Blend(kWhite, kBlack, 0.5), 26));
  EXPECT_EQ(out.Pixel(100, row), kWhite);
  // The other edges are hard.
  EXPECT_EQ(out.Pixel(199, row), kWhite);
  EXPECT_EQ(out.Pixel(200, row), kBlack);
  EXPECT_EQ(out.Pixel(150, 49), kBlack);
  EXPECT_EQ(out.Pixel(150, 50), kWhite);
  EXPECT_EQ(out.Pixel(150, 149), kWhite);
  EXPECT_EQ(out.Pixel(150, 150), kBlack);
}

TEST_F(DrawerPixels, AntialiasedPictureWithoutSmoothingKeepsHardEdges) {
  TRenderImage image(SolidPicture(50, 50, kWhite));
  TImageDrawParams p;
  p.Antialias = true;
  p.Smooth = false;
  TPixelBuffer hard = Frame(kBlack, [&](T3DDrawer &d) {
    d.DrawImage(image, {125, 125, 0}, {25, 0, 0}, {0, 25, 0}, p);
  });
  EXPECT_EQ(hard.Pixel(99, 120), kBlack);
  EXPECT_EQ(hard.Pixel(100, 120), kWhite);
  p.Smooth = true;
  TPixelBuffer soft = Frame(kBlack, [&](T3DDrawer &d) {
    d.DrawImage(image, {125, 125, 0}, {25, 0, 0}, {0, 25, 0}, p);
  });
  EXPECT_TRUE(ColorNear(soft.Pixel(99, 120), Blend(kWhite, kBlack, 0.5), 26));
  EXPECT_TRUE(ColorNear(soft.Pixel(150, 120), Blend(kWhite, kBlack, 0.5), 26));
}

} // namespace
} // namespace kel::test

namespace kel::test {
namespace {

TEST_F(DrawerPixels, ScreenshotsComeBackAsBitmaps) {
  TBoxParams box;
  box.Color1 = 0xFF336699;
  TPixelBuffer shown = Frame(kBlack, [&](T3DDrawer &d) {
    d.DrawBox({40, 30, 0}, {40, 0, 0}, {0, 30, 0}, box);
  });
  // The frame is still in the back buffer: read it as a new "R8G8B8" bitmap and into a
  // given "A8R8G8B8" one.
  std::unique_ptr<TBitmap> rgb = fDrawer->ScreenshotImage();
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->PixelFormat(), pf::R8G8B8());
  EXPECT_EQ(rgb->Width(), 320);
  EXPECT_EQ(rgb->Height(), 240);
  auto back = PixelsFromBitmap(*rgb);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Pixel(10, 10), 0xFF336699u);
  EXPECT_EQ(back->Pixel(100, 100), kBlack);
  TDirectBitmap argb(320, 240, pf::A8R8G8B8());
  ASSERT_TRUE(fDrawer->Screenshot(argb));
  uint32_t px = 0;
  argb.GetPixels32(&px, 1, 1, 10, 10, 0);
  EXPECT_EQ(px, shown.Pixel(10, 10));
}

} // namespace
} // namespace kel::test

namespace kel::test {
namespace {

using DrawerOperations = GLDrawerTest;

TEST_F(DrawerOperations, RectanglesFramesQuadsAndLetterboxBars) {
  constexpr uint32_t red = 0xFFFF0000, green = 0xFF00FF00;
  TBoxParams white;
  white.Color1 = kWhite;
  TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) {
    d.FillRect({10, 10, 30, 20}, red);
    d.DrawFrame({50, 50, 150, 100}, 4, white); // a 4-pixel border
    d.DrawSolidQuad({200, 20, 0}, {260, 60, 0}, green);
  });
  EXPECT_EQ(out.Pixel(10, 10), red);
  EXPECT_EQ(out.Pixel(29, 19), red);
  EXPECT_EQ(out.Pixel(30, 19), kBlack);
  for (auto [x, y] : {std::pair{50, 50}, {149, 99}, {53, 75}, {146, 75}, {100, 96}})
    EXPECT_EQ(out.Pixel(x, y), kWhite) << x << "," << y;
  for (auto [x, y] : {std::pair{54, 75}, {145, 75}, {100, 54}, {100, 95}, {150, 75}})
    EXPECT_EQ(out.Pixel(x, y), kBlack) << x << "," << y;
  EXPECT_EQ(out.Pixel(200, 20), green);
  EXPECT_EQ(out.Pixel(259, 59), green);
  EXPECT_EQ(out.Pixel(260, 59), kBlack);
  // A drawing area inset in the device: the bars around it take the colour.
  fDrawer->SetLogicalViewport({40, 20, 280, 220}, 240, 200);
  out = Frame(kBlack, [&](T3DDrawer &d) {
    d.FillBars(red);
    d.DrawSolidQuad({0, 0, 0}, {240, 200, 0}, green); // the whole logical area
  });
  EXPECT_EQ(out.Pixel(0, 0), red);
  EXPECT_EQ(out.Pixel(39, 100), red);
  EXPECT_EQ(out.Pixel(40, 20), green);
  EXPECT_EQ(out.Pixel(279, 219), green);
  EXPECT_EQ(out.Pixel(280, 100), red);
  EXPECT_EQ(out.Pixel(100, 239), red);
  EXPECT_EQ(fDrawer->DirtyRect(), (TRect{40, 20, 280, 220}));
  fDrawer->SetLogicalViewport({}, 0, 0);
  // A slide clipped to its rectangle inside the whole area: the bars lie around the clip,
  // and the clip holds again after them.
  fDrawer->SetClipRect({60, 0, 260, 240});
  out = Frame(kBlack, [&](T3DDrawer &d) {
    d.FillBars(red);
    d.DrawSolidQuad({0, 0, 0}, {320, 240, 0}, green);
  });
  fDrawer->SetClipRect({});
  for (auto [x, y] : {std::pair{0, 0}, {59, 239}, {260, 0}, {319, 120}}) EXPECT_EQ(out.Pixel(x, y), red) << x << "," << y;
  for (auto [x, y] : {std::pair{60, 0}, {259, 239}, {160, 120}}) EXPECT_EQ(out.Pixel(x, y), green) << x << "," << y;
}

TEST_F(DrawerOperations, ClipRectangleAndCameraShift) {
  TBoxParams white;
  white.Color1 = kWhite;
  Frame(kBlack, [](T3DDrawer &) {});
  // Everything of the next frame, its clearing included, stays inside the clip.
  fDrawer->SetClipRect({100, 100, 200, 150});
  TPixelBuffer out = Frame(0xFF0000FF, [&](T3DDrawer &d) {
    d.DrawBox({160, 120, 0}, {160, 0, 0}, {0, 120, 0}, white);
  });
  EXPECT_EQ(out.Pixel(100, 100), kWhite);
  EXPECT_EQ(out.Pixel(199, 149), kWhite);
  EXPECT_EQ(out.Pixel(99, 120), kBlack);
  EXPECT_EQ(out.Pixel(150, 150), kBlack);
  fDrawer->SetClipRect({});
  fDrawer->SetCameraShift(15, -5);
  EXPECT_TRUE(fDrawer->HasCameraShift);
  out = Frame(kBlack, [&](T3DDrawer &d) { d.DrawBox({50, 50, 0}, {10, 0, 0}, {0, 10, 0}, white); });
  EXPECT_EQ(out.Pixel(55, 35), kWhite); // x 55…75, y 35…55
  EXPECT_EQ(out.Pixel(74, 54), kWhite);
  EXPECT_EQ(out.Pixel(54, 40), kBlack);
  EXPECT_EQ(out.Pixel(60, 55), kBlack);
  fDrawer->SetCameraShift(0, 0);
}

// A texture the picture brings along: drawn directly, its alpha truncated.
class SolidTexture : public TCustomTexture {
public:
  SolidTexture(T3DScreen &s, uint32_t c) : TCustomTexture(s, TTextureKind::Managed, 16, 16), fColor(c) {}

protected:
  void Fill(T3DTexture &t) override {
    std::vector<uint32_t> px(16 * 16, fColor);
    t.Upload(reinterpret_cast<const uint8_t *>(px.data()), 64, 0, 0, 16, 16);
  }

private:
  uint32_t fColor;
};

TEST_F(DrawerOperations, DirectTextureAlphaIsTruncatedTileSetAlphaRounded) {
  TRenderImage picture(SolidPicture(16, 16, kWhite));
  SolidTexture texture(fDrawer->Screen(), kWhite);
  TImageDrawParams p;
  p.Opacity = 50; // 127.5
  TPixelBuffer tiles = Frame(kBlack, [&](T3DDrawer &d) { d.DrawImage(picture, {30, 30, 0}, {8, 0, 0}, {0, 8, 0}, p); });
  picture.DirectTexture = &texture;
  TPixelBuffer direct = Frame(kBlack, [&](T3DDrawer &d) { d.DrawImage(picture, {30, 30, 0}, {8, 0, 0}, {0, 8, 0}, p); });
  EXPECT_EQ(tiles.Pixel(30, 30) & 0xFF, 128u);
  EXPECT_EQ(direct.Pixel(30, 30) & 0xFF, 127u);
  // With the antialias flag the direct texture gets soft edges on all four sides.
  p.Opacity = 100;
  p.Antialias = true;
  TPixelBuffer soft = Frame(kBlack, [&](T3DDrawer &d) { d.DrawImage(picture, {30, 30, 0}, {8, 0, 0}, {0, 8, 0}, p); });
  EXPECT_EQ(soft.Pixel(30, 30), kWhite);
  EXPECT_TRUE(ColorNear(soft.Pixel(21, 30), Blend(kWhite, kBlack, 0.5), 26));
  EXPECT_TRUE(ColorNear(soft.Pixel(30, 38), Blend(kWhite, kBlack, 0.5), 26));
  picture.DirectTexture = nullptr;
}

TEST_F(DrawerOperations, PicturesPreparedHereOrQueuedFromAnotherThread) {
  auto image = std::make_shared<TRenderImage>(PatternPicture(100, 80));
  std::thread loader([&] { fDrawer->QueuePrepare(image); });
  loader.join();
  EXPECT_EQ(fDrawer->QueuedPrepares(), 1u);
  EXPECT_FALSE(image->TexturesUploaded);
  TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &) {});
  EXPECT_EQ(fDrawer->QueuedPrepares(), 0u);
  EXPECT_TRUE(image->TexturesUploaded);
  ASSERT_EQ(image->TextureStores.size(), 1u);
  TTileSet *set = image->TextureStores[0]->Find("L0/1x1")->Textures.get();
  EXPECT_TRUE(set->Uploaded());
  // Mip level 1 is its own texture set of half the size.
  TImageDrawParams p;
  p.MipLevel = 1;
  out = Frame(kBlack, [&](T3DDrawer &d) { d.DrawImage(*image, {25, 20, 0}, {25, 0, 0}, {0, 20, 0}, p); });
  const auto level1 = image->GetMipLevel(1);
  EXPECT_EQ(out.Pixel(10, 10), level1->Pixel(10, 10));
  EXPECT_EQ(image->TextureStores[0]->Count(), 2u);
  fDrawer->ReleaseImage(*image);
  EXPECT_TRUE(image->TextureStores.empty());
}

TEST_F(DrawerOperations, RepeatedPictureAndTilePatternBehindMasks) {
  // A 2 × 2 checker repeated 3 × 2 times.
  auto cell = std::make_shared<TPixelBuffer>(2, 2);
  cell->SetPixel(0, 0, kWhite);
  cell->SetPixel(1, 1, kWhite);
  cell->SetPixel(1, 0, kBlack);
  cell->SetPixel(0, 1, kBlack);
  TRenderImage checker(cell);
  TImageDrawParams p;
  p.RepeatX = 3;
  p.RepeatY = 2;
  p.Smooth = false;
  TPixelBuffer out = Frame(0xFF0000FF, [&](T3DDrawer &d) { d.DrawImage(checker, {3, 2, 0}, {3, 0, 0}, {0, 2, 0}, p); });
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(out.Pixel(x, y), (x + y) % 2 ? kBlack : kWhite) << x << "," << y;
  EXPECT_EQ(out.Pixel(6, 0), 0xFF0000FFu);
  // The pattern fills the content target on its own grid; a fully opaque mask shows it.
  TRenderImage mask(SolidPicture(20, 20, kWhite));
  struct Nothing : TDrawItem {
    void Draw(TDeviceDrawer &) override {}
  } nothing;
  TMaskRecord m;
  m.Picture = &mask;
  m.Origin = {100, 100, 0};
  m.EdgeX = {20, 0, 0};
  m.EdgeY = {0, 20, 0};
  out = Frame(0xFF0000FF, [&](T3DDrawer &d) { d.DrawStacked(nothing, {m}, &checker); });
  EXPECT_EQ(out.Pixel(100, 100), kWhite);
  EXPECT_EQ(out.Pixel(101, 100), kBlack);
  EXPECT_EQ(out.Pixel(99, 100), 0xFF0000FFu);
}

TEST_F(DrawerOperations, TopLevelItemAndDefaultTransition) {
  struct Red : TDrawItem {
    void Draw(TDeviceDrawer &d) override { static_cast<T3DDrawer &>(d).Clear(0xFFFF0000); }
  } red;
  struct Both : TDrawItem {
    TDrawItem *To;
    void Draw(TDeviceDrawer &d) override {
      TFilterParams filter;
      d.DrawTransition(nullptr, To, filter);
    }
  } both;
  both.To = &red;
  fDrawer->StillCapture = true;
  EXPECT_TRUE(fDrawer->DrawItem(both));
  TPixelBuffer out;
  ASSERT_TRUE(fDrawer->Screenshot(out));
  EXPECT_EQ(out.Pixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(fDrawer->DeviceState(), 0);
  fDrawer->Close();
  EXPECT_EQ(fDrawer->DeviceState(), 1);
  // The next frame makes the renderer again.
  EXPECT_TRUE(fDrawer->DrawItem(red));
  EXPECT_EQ(fDrawer->DeviceState(), 0);
}

} // namespace
} // namespace kel::test


namespace kel::test {
namespace {

TEST_F(DrawerOperations, PicturesOfThePictureStoreKeepTheirTexturesAttached) {
  // An "R8G8B8" picture: the drawer converts it to "A8R8G8B8" on the way.
  auto bitmap = std::make_unique<TDirectBitmap>(40, 30, pf::R8G8B8());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t *p = bitmap->RowAddress(x, y);
      p[0] = static_cast<uint8_t>(x * 6); // blue
      p[1] = static_cast<uint8_t>(y * 8);
      p[2] = static_cast<uint8_t>(200);
    }
  auto store = MakeRef<TWrapperBitmapStore>(UString(u"picture"), TGetPostHook{}, std::move(bitmap));
  auto image = MakeRef<TImage>(TRef<TBitmapStore>(store.Get()));
  TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) {
    d.DrawImage(*image, {20, 15, 0}, {20, 0, 0}, {0, 15, 0}, {});
  });
  for (int y = 0; y < 30; y += 3)
    for (int x = 0; x < 40; x += 3)
      ASSERT_EQ(out.Pixel(x, y), MakeArgb(255, 200, y * 8, x * 6)) << x << "," << y;
  EXPECT_EQ(image->Attached().Count(), 1u);
  // Level 1 comes from the store.
  TImageDrawParams p;
  p.MipLevel = 1;
  out = Frame(kBlack, [&](T3DDrawer &d) { d.DrawImage(*image, {10, 7.5f, 0}, {10, 0, 0}, {0, 7.5f, 0}, p); });
  auto level1 = PixelsFromBitmap(*image->GetMipLevel(1, pf::A8R8G8B8()));
  ASSERT_NE(level1, nullptr);
  EXPECT_EQ(out.Pixel(5, 5), level1->Pixel(5, 5));
  fDrawer->ReleaseImage(*image);
  EXPECT_EQ(image->Attached().Count(), 0u);
}

// A box drawn as a slide's content.
struct TBoxItem : TDrawItem {
  TFloatRect Rect;
  uint32_t Color;
  TBoxItem(TFloatRect r, uint32_t c) : Rect(r), Color(c) {}
  void Draw(TDeviceDrawer &d) override {
    TBoxParams box;
    box.Color1 = Color;
    const float cx = (Rect.Left + Rect.Right) / 2, cy = (Rect.Top + Rect.Bottom) / 2;
    static_cast<T3DDrawer &>(d).DrawBox({cx, cy, 0}, {(Rect.Right - Rect.Left) / 2, 0, 0},
                                        {0, (Rect.Bottom - Rect.Top) / 2, 0}, box);
  }
};

// Premultiplied layers (0–255 per channel), mixed and put over a straight back-buffer colour.
struct TLayerPixel {
  double R = 0, G = 0, B = 0, A = 0;
};
TLayerPixel Premultiplied(uint32_t c) {
  const double a = ChannelA(c) / 255.0;
  return {ChannelR(c) * a, ChannelG(c) * a, ChannelB(c) * a, static_cast<double>(ChannelA(c))};
}
uint32_t OverBackBuffer(TLayerPixel bottom, TLayerPixel top, double opacity, uint32_t back) {
  const double k = 1 - top.A * opacity / 255;
  TLayerPixel m{top.R * opacity + bottom.R * k, top.G * opacity + bottom.G * k, top.B * opacity + bottom.B * k,
                top.A * opacity + bottom.A * k};
  const double rest = 1 - m.A / 255;
  auto ch = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
  return ch(m.A + ChannelA(back) * rest) << 24 | ch(m.R + ChannelR(back) * rest) << 16 |
         ch(m.G + ChannelG(back) * rest) << 8 | ch(m.B + ChannelB(back) * rest);
}

// The one-pass mix of two slide targets writes without blending over a back buffer that
// holds nothing but opaque black, and blends otherwise: every way it must land as drawing
// the two layers one after the other would.
TEST_F(DrawerPixels, LayersInOnePassLandAsDrawnOneAfterTheOther) {
  const uint32_t halfRed = 0x80FF0000, green = 0xFF00FF00, white = 0xFFFFFFFF;
  struct Case {
    const char *Name;
    uint32_t Back;
    bool DrawnFirst; // something drawn on the back buffer before (in its corner)
    bool TopLayer;
  };
  const Case cases[] = {
      {"over black", kBlack, false, true},
      {"over blue", kBlue, false, true},
      {"over black drawn on", kBlack, true, true},
      {"one layer over black", kBlack, false, false},
      {"one layer over blue", kBlue, false, false},
  };
  TBoxItem lower({0, 0, 160, 240}, halfRed), upper({0, 0, 320, 120}, green);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    bool drawn = false;
    TPixelBuffer out = Frame(c.Back, [&](T3DDrawer &d) {
      TRenderTargetTexture *bottom = d.RenderItemToTarget(lower);
      TRenderTargetTexture *top = c.TopLayer ? d.RenderItemToTarget(upper) : nullptr;
      if (c.DrawnFirst) TBoxItem({0, 0, 4, 4}, white).Draw(d);
      drawn = d.DrawLayerMix(bottom, top, 0.5f, {0, 0, 320, 240});
      d.ReturnTarget(bottom);
      d.ReturnTarget(top);
    });
    ASSERT_TRUE(drawn);
    const TLayerPixel none, red = Premultiplied(halfRed), grn = Premultiplied(green);
    const TLayerPixel up = c.TopLayer ? grn : none;
    struct Probe {
      int X, Y;
      TLayerPixel Bottom, Top;
    };
    const Probe probes[] = {{80, 60, red, up}, {240, 60, none, up}, {80, 180, red, none}, {240, 180, none, none}};
    for (const Probe &p : probes)
      EXPECT_TRUE(ColorNear(out.Pixel(p.X, p.Y), OverBackBuffer(p.Bottom, p.Top, 0.5, c.Back), 2))
          << p.X << "," << p.Y;
  }
}

// A mix over a slide with bars beside it: the upper layer only over the slide, the lower
// one alone around it, each pixel shaded once and landing as the two layers drawn one
// after the other would (over black every piece is written without blending).
TEST_F(DrawerPixels, LayersAroundASmallerAreaShowTheLowerOneAlone) {
  const uint32_t halfRed = 0x80FF0000, green = 0xFF00FF00;
  TBoxItem lower({0, 0, 320, 240}, halfRed), upper({0, 0, 320, 240}, green);
  T3DRenderer *renderer = fDrawer->Screen().Renderer();
  ASSERT_NE(renderer, nullptr);
  for (const uint32_t back : {kBlack, kBlue}) {
    SCOPED_TRACE(back == kBlack ? "over black" : "over blue");
    bool drawn = false;
    TRenderStats stats;
    TPixelBuffer out = Frame(back, [&](T3DDrawer &d) {
      TRenderTargetTexture *bottom = d.RenderItemToTarget(lower);
      TRenderTargetTexture *top = d.RenderItemToTarget(upper);
      renderer->BeginStats();
      drawn = d.DrawLayerMix(bottom, top, 0.5f, {80, 40, 240, 200}, {0, 0, 320, 240});
      stats = renderer->EndStats();
      d.ReturnTarget(bottom);
      d.ReturnTarget(top);
    });
    ASSERT_TRUE(drawn);
    const uint32_t mixed = OverBackBuffer(Premultiplied(halfRed), Premultiplied(green), 0.5, back);
    const uint32_t alone = OverBackBuffer(Premultiplied(halfRed), {}, 0.5, back);
    for (auto [x, y] : {std::pair{80, 40}, {160, 120}, {239, 199}})
      EXPECT_TRUE(ColorNear(out.Pixel(x, y), mixed, 2)) << x << "," << y;
    for (auto [x, y] : {std::pair{0, 0}, {79, 120}, {240, 120}, {160, 39}, {160, 200}, {319, 239}})
      EXPECT_TRUE(ColorNear(out.Pixel(x, y), alone, 2)) << x << "," << y;
    if (stats.SamplesPassed >= 0) EXPECT_EQ(stats.SamplesPassed, 320 * 240);
  }
}

// A box of the one colour the whole back buffer holds changes no pixel: it is not drawn
// (a slide's solid black under the window's black costs no fill); any other box is.
TEST_F(DrawerPixels, OpaqueBoxOfTheBackBuffersOwnColourIsNotDrawn) {
  struct Case {
    const char *Name;
    uint32_t Back, Box;
    bool DrawnFirst;
    bool Shaded;
  };
  const Case cases[] = {
      {"black on black", kBlack, kBlack, false, false},
      {"blue on blue", kBlue, kBlue, false, false},
      {"black on blue", kBlue, kBlack, false, true},
      {"half black on black", kBlack, 0x80000000, false, true},
      {"black on black drawn on", kBlack, kBlack, true, true},
  };
  T3DRenderer *renderer = fDrawer->Screen().Renderer();
  ASSERT_NE(renderer, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TRenderStats stats;
    TPixelBuffer out = Frame(c.Back, [&](T3DDrawer &d) {
      if (c.DrawnFirst) TBoxItem({0, 0, 4, 4}, kWhite).Draw(d);
      renderer->BeginStats();
      TBoxItem({100, 50, 200, 150}, c.Box).Draw(d);
      stats = renderer->EndStats();
    });
    EXPECT_EQ(stats.Triangles > 0, c.Shaded);
    if (stats.SamplesPassed >= 0) {
      EXPECT_EQ(stats.SamplesPassed > 0, c.Shaded);
    }
    const uint32_t expected = ChannelA(c.Box) == 0xFF ? c.Box : Blend(c.Box | 0xFF000000u, c.Back, ChannelA(c.Box) / 255.0);
    EXPECT_TRUE(ColorNear(out.Pixel(150, 100), expected, 1));
    EXPECT_EQ(out.Pixel(99, 100), c.Back);
  }
}

// A picture known to be opaque, at full opacity over the normal blend, replaces what lies
// under it: the same pixels as blending it, without reading them (only its soft edges
// still blend). Scenes with something under and over the picture, drawn both ways.
TEST_F(DrawerPixels, OpaquePicturesReplaceWhatLiesUnderThemWithTheSamePixels) {
  struct Case {
    const char *Name;
    bool Antialias, Smooth;
    float Angle; // degrees, in the screen's plane
    double Opacity;
    bool Tint;
    bool Replaces; // its inner triangles are drawn without blending
  };
  const Case cases[] = {
      {"flat", false, true, 0, 100, false, true},
      {"flat, point sampled", false, false, 0, 100, false, true},
      {"soft edges", true, true, 0, 100, false, true},
      {"soft edges, turned", true, true, 30, 100, false, true},
      {"turned, hard edges", false, true, 30, 100, false, true},
      {"tinted and colour-corrected", true, true, 10, 100, true, true},
      {"at 99 per cent", true, true, 10, 99, false, false},
  };
  auto pic = PatternPicture(300, 150); // two tiles wide
  TRenderImage image(pic);
  T3DRenderer *renderer = fDrawer->Screen().Renderer();
  ASSERT_NE(renderer, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TImageDrawParams p;
    p.Antialias = c.Antialias;
    p.Smooth = c.Smooth;
    p.Opacity = c.Opacity;
    if (c.Tint) {
      p.UseTint = true;
      p.Tint = 0xFF40C080;
      p.ColorCorrection = 0.6;
    }
    const float a = c.Angle * 3.14159265f / 180;
    const TPoint3 ex{110 * std::cos(a), 110 * std::sin(a), 0}, ey{-55 * std::sin(a), 55 * std::cos(a), 0};
    TRenderStats stats[2];
    TPixelBuffer out[2];
    for (int opaque = 0; opaque < 2; ++opaque) {
      p.Opaque = opaque == 1;
      out[opaque] = Frame(kBlue, [&](T3DDrawer &d) {
        TBoxItem({0, 0, 200, 240}, 0x80FFFFFF).Draw(d); // the picture lies half over it
        renderer->BeginStats();
        d.DrawImage(image, {160, 120, 0}, ex, ey, p);
        stats[opaque] = renderer->EndStats();
        TBoxItem({140, 100, 320, 140}, 0x60FF0000).Draw(d); // blends over it
      });
    }
    int differ = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x)
        if (out[0].Pixel(x, y) != out[1].Pixel(x, y) && differ++ < 3)
          ADD_FAILURE() << x << "," << y << ": " << std::hex << out[1].Pixel(x, y) << " blended "
                        << out[0].Pixel(x, y);
    EXPECT_EQ(stats[0].BlendedTriangles, stats[0].Triangles);
    if (c.Replaces) {
      EXPECT_LT(stats[1].BlendedTriangles, stats[1].Triangles);
      // Without soft edges nothing of the picture blends.
      if (!c.Antialias) EXPECT_EQ(stats[1].BlendedTriangles, 0u);
    } else {
      EXPECT_EQ(stats[1].BlendedTriangles, stats[1].Triangles);
    }
  }
}

// What "opaque" promises is taken at its word: inside its soft edges the picture is written
// as it is, alpha and all, while the one-pixel edge still fades over what lies under it.
TEST_F(DrawerPixels, PictureTakenForOpaqueIsWrittenAsItIsInsideItsSoftEdge) {
  TRenderImage image(SolidPicture(50, 50, 0x80FF0000));
  TImageDrawParams p;
  p.Antialias = true;
  p.Opaque = true;
  TPixelBuffer out = Frame(kBlue, [&](T3DDrawer &d) { d.DrawImage(image, {125, 125, 0}, {25, 0, 0}, {0, 25, 0}, p); });
  EXPECT_EQ(out.Pixel(125, 125), 0x80FF0000u);
  // The edge's outer pixel: half the picture's alpha over blue.
  EXPECT_TRUE(ColorNear(out.Pixel(99, 120), Blend(0xFFFF0000, kBlue, 0.25), 26));
}

// Whether a level has full alpha throughout: each level is looked at for itself, and any
// level asked for is an answer, none beyond the last level kept apart.
TEST(RenderImageOpaque, EachLevelIsLookedAtAndAnyLevelAnswers) {
  auto holed = SolidPicture(4, 4, 0xFF102030);
  holed->SetPixel(3, 3, 0xFE102030); // level 0 has a pixel short of full alpha
  TRenderImage image(holed);
  EXPECT_FALSE(image.Opaque(0));
  EXPECT_FALSE(image.Opaque(0)); // the kept answer
  // Level 1 averages the pixel into its neighbours: (3 × 255 + 254 + 2) / 4 rounds to 255.
  EXPECT_TRUE(image.Opaque(1));
  // Below 0 is level 0; past the 1 × 1 level, that level.
  for (auto [level, opaque] : {std::pair{-1, false}, {2, true}, {62, true}, {63, true}, {1 << 30, true}})
    EXPECT_EQ(image.Opaque(level), opaque) << level;
  TRenderImage solid(SolidPicture(4, 4, 0xFF102030));
  EXPECT_TRUE(solid.Opaque(0));
}

// Boxes opaque in every corner replace what lies under them too; any see-through corner,
// a lower opacity or soft edges blend. The box over them still blends.
TEST_F(DrawerPixels, OpaqueBoxesReplaceWhatLiesUnderThem) {
  struct Case {
    const char *Name;
    uint32_t Color1, Color2;
    int Gradient;
    double Opacity;
    bool SoftLeft;
    bool Replaces;
  };
  const Case cases[] = {
      {"solid", 0xFF336699, 0xFF336699, 8, 100, false, true},
      {"gradient", 0xFF336699, 0xFF996633, 0, 100, false, true},
      {"gradient to 254", 0xFF336699, 0xFE996633, 0, 100, false, false},
      {"at 99 per cent", 0xFF336699, 0xFF336699, 8, 99, false, false},
      {"soft left edge", 0xFF336699, 0xFF336699, 8, 100, true, false},
  };
  T3DRenderer *renderer = fDrawer->Screen().Renderer();
  ASSERT_NE(renderer, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TBoxParams box;
    box.Color1 = c.Color1;
    box.Color2 = c.Color2;
    box.Gradient = c.Gradient;
    box.Opacity = c.Opacity;
    box.Edges = {c.SoftLeft, false, false, false};
    TRenderStats stats;
    TPixelBuffer out = Frame(kBlue, [&](T3DDrawer &d) {
      TBoxItem({0, 0, 320, 240}, 0x80FFFFFF).Draw(d);
      renderer->BeginStats();
      d.DrawBox({160, 120, 0}, {100, 0, 0}, {0, 60, 0}, box);
      stats = renderer->EndStats();
      TBoxItem({150, 0, 320, 240}, 0x60FF0000).Draw(d);
    });
    ASSERT_GT(stats.Triangles, 0u);
    EXPECT_EQ(stats.BlendedTriangles == 0, c.Replaces);
    const uint32_t under = Blend(kWhite, kBlue, 128 / 255.0);
    if (c.Gradient == 8) {
      const uint32_t boxOver = Blend(c.Color1, under, ChannelA(c.Color1) * std::lround(c.Opacity * 2.55) / 65025.0);
      EXPECT_TRUE(ColorNear(out.Pixel(100, 120), boxOver, 1));
      EXPECT_TRUE(ColorNear(out.Pixel(200, 120), Blend(0xFFFF0000, boxOver, 0x60 / 255.0), 1));
    }
    EXPECT_TRUE(ColorNear(out.Pixel(40, 120), under, 1)); // beside the box: untouched
  }
}

} // namespace
} // namespace kel::test
