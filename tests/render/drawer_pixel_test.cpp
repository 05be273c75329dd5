// Pixel tests of the drawer on the real GL back end (offscreen, Mesa llvmpipe): every
// expected value is computed from the drawing rules; tolerances are stated per case.
#include <gtest/gtest.h>

#include <cmath>

#include "core/exceptions.h"
#include "render/bitmap_bridge.h"
#include "render/texture_manager6.h"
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
    ::testing::Values(GradientCase{0, kC1, kC1, kC2, kC2}, GradientCase{1, kC2, kC1, kC1, kC2},
                      GradientCase{2, kC2, kC2, kC1, kC1}, GradientCase{3, kC1, kC2, kC2, kC1},
                      GradientCase{4, kC1, kMean, kC2, kMean}, GradientCase{5, kMean, kC1, kMean, kC2},
                      GradientCase{6, kC2, kMean, kC1, kMean}, GradientCase{7, kMean, kC2, kMean, kC1},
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
