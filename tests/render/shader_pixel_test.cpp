// The named pixel shaders and the passes built on them, drawn on llvmpipe and compared
// with a model of the same rules computed here in floating point.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/exceptions.h"
#include "render_fixture.h"

namespace kel::test {
namespace {

constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

// A float RGBA image with texture-style sampling (clamp to edge).
struct TFloatImage {
  int W = 0, H = 0;
  std::vector<std::array<double, 4>> P;
  TFloatImage(int w, int h) : W(w), H(h), P(static_cast<size_t>(w) * h, {0, 0, 0, 0}) {}
  std::array<double, 4> &At(int x, int y) { return P[static_cast<size_t>(y) * W + x]; }
  std::array<double, 4> Texel(int x, int y) const {
    x = std::clamp(x, 0, W - 1);
    y = std::clamp(y, 0, H - 1);
    return P[static_cast<size_t>(y) * W + x];
  }
  // Bilinear at texel coordinates (pixel centres at +0.5).
  std::array<double, 4> Sample(double u, double v) const {
    const double x = u - 0.5, y = v - 0.5;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    std::array<double, 4> r{};
    for (int c = 0; c < 4; ++c)
      r[c] = (Texel(x0, y0)[c] * (1 - fx) + Texel(x0 + 1, y0)[c] * fx) * (1 - fy) +
             (Texel(x0, y0 + 1)[c] * (1 - fx) + Texel(x0 + 1, y0 + 1)[c] * fx) * fy;
    return r;
  }
};

std::array<double, 4> Channels(uint32_t c) {
  return {ChannelR(c) / 255.0, ChannelG(c) / 255.0, ChannelB(c) / 255.0, ChannelA(c) / 255.0};
}

uint32_t ToColor(const std::array<double, 4> &c) {
  auto q = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return MakeArgb(q(c[3]), q(c[0]), q(c[1]), q(c[2]));
}

// The blur of a full-area opaque picture by radius r, by the rules: the picture in a
// full-size target A, its half-scale copy B, then either the cross-fade (1e-5 ≤ t < 1)
// or the 7-tap passes.
TFloatImage ModelBlur(const TPixelBuffer &pic, double r) {
  const int w = pic.Width, h = pic.Height;
  TFloatImage A(NextPowerOfTwo(w), NextPowerOfTwo(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) A.At(x, y) = Channels(pic.Pixel(x, y));
  const int hw = (w + 1) / 2, hh = (h + 1) / 2;
  TFloatImage B(NextPowerOfTwo(hw), NextPowerOfTwo(hh));
  for (int y = 0; y < hh; ++y)
    for (int x = 0; x < hw; ++x) B.At(x, y) = A.Sample(2 * x + 1.0, 2 * y + 1.0);
  TFloatImage out(w, h);
  const double t = r / 2;
  if (t >= 1e-5 && t < 1) {
    const double mix = (t - 1e-5) / 0.99999;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto a = A.Texel(x, y), b = B.Sample((x + 0.5) / 2, (y + 0.5) / 2);
        for (int c = 0; c < 4; ++c) out.At(x, y)[c] = a[c] + mix * (b[c] - a[c]);
      }
    return out;
  }
  int n = 0;
  double s = 0;
  if (t > 7) {
    const double u = std::log2(t / 7);
    n = static_cast<int>(u);
    s = u - n;
    if (s > 0)
      ++n;
    else
      s = 1;
  } else {
    s = t > 1 ? (t - 1) / 6 : 0;
  }
  auto weight = [](double b, int k) {
    const double w[4] = {0.294544 * b + (1 - b), 0.17865 * b, 0.108356 * b, 0.065722 * b};
    return w[std::abs(k)];
  };
  auto pass = [&](const TFloatImage &src, double b, int d, bool vertical) {
    TFloatImage dst(src.W, src.H);
    const int x1 = std::min(dst.W, hw + 7 * d), y1 = std::min(dst.H, hh + 7 * d);
    for (int y = 0; y < y1; ++y)
      for (int x = 0; x < x1; ++x)
        for (int k = -3; k <= 3; ++k) {
          const auto p = vertical ? src.Texel(x, y + k * d) : src.Texel(x + k * d, y);
          for (int c = 0; c < 4; ++c) dst.At(x, y)[c] += weight(b, k) * p[c];
        }
    return dst;
  };
  int d = 1;
  for (int i = 0; i < n; ++i, d *= 2) B = pass(pass(B, 1, d, false), 1, d, true);
  TFloatImage C = pass(B, s, d, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = -3; k <= 3; ++k) {
        const double v = std::clamp((y + 0.5) / 2 + k * d, 0.0, static_cast<double>(C.H));
        const auto p = C.Sample((x + 0.5) / 2, v);
        for (int c = 0; c < 4; ++c) out.At(x, y)[c] += weight(s, k) * p[c];
      }
  return out;
}

struct PictureItem : TDrawItem {
  TRenderImage &Image;
  float W, H;
  PictureItem(TRenderImage &image, float w, float h) : Image(image), W(w), H(h) {}
  void Draw(TDeviceDrawer &d) override {
    static_cast<T3DDrawer &>(d).DrawImage(Image, {W / 2, H / 2, 0}, {W / 2, 0, 0}, {0, H / 2, 0}, {});
  }
};

class BlurRadii : public GLDrawerTest, public ::testing::WithParamInterface<double> {};

TEST_P(BlurRadii, MatchesTheModelOfThePasses) {
  const double r = GetParam();
  // Smooth content: the model and the device then agree up to 8-bit rounding per pass.
  auto pic = std::make_shared<TPixelBuffer>(320, 240);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      pic->SetPixel(x, y, ((x / 16 + y / 16) & 1) ? 0xFFE0C020 : 0xFF2040A0);
  TRenderImage image(pic);
  PictureItem item(image, 320, 240);
  TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) { d.BlurItem(item, r); });
  const TFloatImage model = ModelBlur(*pic, r);
  int worst = 0;
  // Away from the area's border, where the cleared rest of the targets bleeds in.
  const int margin = r > 2 ? 40 : 4;
  for (int y = margin; y < 240 - margin; ++y)
    for (int x = margin; x < 320 - margin; ++x) {
      const uint32_t e = ToColor(model.P[static_cast<size_t>(y) * 320 + x]) | 0xFF000000u;
      const uint32_t a = out.Pixel(x, y);
      for (int s = 0; s < 24; s += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((e >> s) & 0xFF)));
    }
  // Each pass rounds to 8 bits once.
  EXPECT_LE(worst, 4) << "radius " << r;
  // The pictures differ from the input as much as the radius says.
  if (r >= 30) {
    EXPECT_NE(out.Pixel(160, 120), pic->Pixel(160, 120));
  }
}

INSTANTIATE_TEST_SUITE_P(ZeroOneThirty, BlurRadii, ::testing::Values(0.0, 1.0, 30.0, 10.0));

TEST_F(GLDrawerTest, UnsharpSharpensByTheKernelAboveTheThreshold) {
  // A vertical step from grey 100 to grey 200.
  auto pic = std::make_shared<TPixelBuffer>(320, 240);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) pic->SetPixel(x, y, x < 160 ? 0xFF646464 : 0xFFC8C8C8);
  TRenderImage image(pic);
  struct TCase {
    int Threshold;
    double Amount;
  };
  for (TCase c : {TCase{0, 100}, TCase{0, 50}, TCase{40, 100}}) {
    TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) {
      d.BeginSharpen();
      d.DrawImage(image, {160, 120, 0}, {160, 0, 0}, {0, 120, 0}, {});
      d.EndSharpen(c.Threshold, c.Amount);
    });
    for (int x = 150; x < 170; ++x) {
      const double centre = pic->Pixel(x, 100) & 0xFF;
      const double left = pic->Pixel(x - 1, 100) & 0xFF, right = pic->Pixel(x + 1, 100) & 0xFF;
      // Rows are equal: the 3 × 3 kernel reduces to (left + 2·centre + right)/4.
      const double blur = (left + 2 * centre + right) / 4;
      const double diff = (centre - blur) / 255;
      double expect = centre / 255;
      if (std::fabs(diff) >= c.Threshold / 256.0) expect += c.Amount / 100 * diff;
      const int e = static_cast<int>(std::lround(std::clamp(expect, 0.0, 1.0) * 255));
      EXPECT_NEAR(static_cast<int>(out.Pixel(x, 100) & 0xFF), e, 1)
          << "x " << x << " threshold " << c.Threshold << " amount " << c.Amount;
    }
  }
}

// Y′ = (Y − 0.0625)·255/219 and the standard conversion of the "yuv_lum" registers.
uint32_t YuvRule(int Y, int U, int V) {
  const double y = (Y / 255.0 - 0.0625) * 1.1643835, u = U / 255.0 - 0.5, v = V / 255.0 - 0.5;
  return ToColor({y + 1.596 * v, y - 0.813 * v - 0.391 * u, y + 2.018 * u, 1.0});
}

void FillPlane(T3DYUV &t, int plane, const std::function<int(int x, int y)> &value) {
  int pitch = 0;
  uint8_t *p = t.Lock(plane, pitch);
  ASSERT_NE(p, nullptr);
  TVideoPlaneTexture *tex = t.Plane(plane);
  for (int y = 0; y < tex->PlaneHeight(); ++y)
    for (int x = 0; x < tex->PlaneWidth(); ++x) p[y * pitch + x] = static_cast<uint8_t>(value(x, y));
  t.Unlock(plane);
}

struct YuvCase {
  int Y, U, V;
};

class YuvColours : public GLDrawerTest, public ::testing::WithParamInterface<YuvCase> {};

TEST_P(YuvColours, ConvertByTheRule) {
  const YuvCase c = GetParam();
  T3DYUV *t = fDrawer->CreateYUV(32, 16, false, false);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->HasYUV());
  FillPlane(*t, T3DYUV::kPlaneY, [&](int, int) { return c.Y; });
  FillPlane(*t, T3DYUV::kPlaneU, [&](int, int) { return c.U; });
  FillPlane(*t, T3DYUV::kPlaneV, [&](int, int) { return c.V; });
  TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) {
    d.DrawVideo(*t, {100, 100, 0}, {32, 0, 0}, {0, 16, 0}, {});
  });
  EXPECT_TRUE(ColorNear(out.Pixel(100, 100), YuvRule(c.Y, c.U, c.V), 2));
  EXPECT_TRUE(ColorNear(out.Pixel(69, 85), YuvRule(c.Y, c.U, c.V), 2));
  fDrawer->ReleaseYUV(t);
}

INSTANTIATE_TEST_SUITE_P(KnownColours, YuvColours,
                         ::testing::Values(YuvCase{81, 90, 240}, YuvCase{145, 54, 34},
                                           YuvCase{41, 240, 110}, YuvCase{235, 128, 128},
                                           YuvCase{16, 128, 128}, YuvCase{126, 128, 128}));

TEST_F(GLDrawerTest, DeinterlaceTakesTheSelectedField) {
  T3DYUV *t = fDrawer->CreateYUV(64, 64, false, false);
  ASSERT_NE(t, nullptr);
  FillPlane(*t, T3DYUV::kPlaneY, [](int, int y) { return y % 2 ? 200 : 50; });
  FillPlane(*t, T3DYUV::kPlaneU, [](int, int) { return 128; });
  FillPlane(*t, T3DYUV::kPlaneV, [](int, int) { return 128; });
  for (int mode : {0, 1, 2}) {
    TVideoDrawParams p;
    p.Deinterlace = mode;
    TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) {
      d.DrawVideo(*t, {100, 100, 0}, {32, 0, 0}, {0, 32, 0}, p);
    });
    for (int y = 80; y < 120; ++y) {
      const int expectY = mode == 1 ? 50 : mode == 2 ? 200 : ((y - 68) % 2 ? 200 : 50);
      ASSERT_TRUE(ColorNear(out.Pixel(100, y), YuvRule(expectY, 128, 128), 2)) << "mode " << mode << " row " << y;
    }
  }
  TVideoDrawParams bad;
  bad.Deinterlace = 3;
  EXPECT_THROW(fDrawer->DrawVideo(*t, {100, 100, 0}, {32, 0, 0}, {0, 32, 0}, bad), EAssertion);
}

TEST_F(GLDrawerTest, ChromaKeyFadesNearTheKeyColour) {
  // Left third on the key, middle third near it, right third far from it.
  T3DYUV *t = fDrawer->CreateYUV(48, 16, false, false);
  ASSERT_NE(t, nullptr);
  FillPlane(*t, T3DYUV::kPlaneY, [](int, int) { return 126; });
  auto chroma = [](int x, int) { return x < 8 ? 128 : x < 16 ? 153 : 230; };
  FillPlane(*t, T3DYUV::kPlaneU, chroma);
  FillPlane(*t, T3DYUV::kPlaneV, chroma);
  TVideoDrawParams p;
  p.ChromaTolerance = 0.2;
  p.KeyU = 128 / 255.0;
  p.KeyV = 128 / 255.0;
  const uint32_t bg = 0xFF00FF00;
  TPixelBuffer out = Frame(bg, [&](T3DDrawer &d) {
    d.DrawVideo(*t, {124, 108, 0}, {24, 0, 0}, {0, 8, 0}, p); // x 100…148
  });
  auto alphaFor = [&](int u) {
    const double e = std::fabs((u - 128) / 255.0 * 2) / 2;
    return e >= 0.2 ? 1.0 : e * e / (0.2 * 0.2);
  };
  for (int u : {128, 153, 230}) {
    const int x = u == 128 ? 106 : u == 153 ? 122 : 140;
    const uint32_t rgb = YuvRule(126, u, u);
    EXPECT_TRUE(ColorNear(out.Pixel(x, 108), Blend(rgb, bg, alphaFor(u)), 3)) << "U = V = " << u;
  }
  fDrawer->ReleaseYUV(t);
}

TEST_F(GLDrawerTest, VideoMaskGivesLuminanceAsCoverage) {
  T3DYUV *t = fDrawer->CreateYUV(16, 16, true, false);
  ASSERT_NE(t, nullptr);
  ASSERT_FALSE(t->HasYUV());
  FillPlane(*t, T3DYUV::kPlaneGrey, [](int, int) { return 150; });
  for (bool invert : {false, true}) {
    TVideoDrawParams p;
    p.InvertMask = invert;
    TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) {
      d.DrawVideo(*t, {50, 50, 0}, {8, 0, 0}, {0, 8, 0}, p);
    });
    double m = (150 / 255.0 - 0.0625) * 1.16438;
    if (invert) m = 1 - m;
    // rgb = m with alpha m over black.
    const int e = static_cast<int>(std::lround(m * m * 255));
    EXPECT_NEAR(static_cast<int>(out.Pixel(50, 50) & 0xFF), e, 2) << (invert ? "inverted" : "plain");
  }
  fDrawer->ReleaseYUV(t);
}

// An antialiased frame fades out over the one device pixel around each edge, as an
// antialiased picture does, whatever planes the target has; inside, every plane (the
// half-size chroma too) is read where the plain quad reads it.
TEST_F(GLDrawerTest, AntialiasedVideoFadesOverOnePixelAroundItsEdges) {
  struct Case {
    const char *Name;
    bool Grey, Rgba;
  } cases[] = {{"Y, U, V", false, false}, {"grey", true, false}, {"RGBA", false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    T3DYUV *t = fDrawer->CreateYUV(50, 50, c.Grey, c.Rgba);
    ASSERT_NE(t, nullptr);
    if (c.Rgba) {
      int pitch = 0;
      uint8_t *p = t->Lock(T3DYUV::kPlaneRGBA, pitch);
      ASSERT_NE(p, nullptr);
      for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
          for (int k = 0; k < 4; ++k)
            p[y * pitch + 4 * x + k] = static_cast<uint8_t>(k == 3 ? 255 : 30 + 3 * x + k * y / 2);
      t->Unlock(T3DYUV::kPlaneRGBA);
    } else if (c.Grey) {
      FillPlane(*t, T3DYUV::kPlaneGrey, [](int x, int y) { return 50 + 3 * x + y; });
    } else {
      FillPlane(*t, T3DYUV::kPlaneY, [](int x, int y) { return 50 + 3 * x + y; });
      // Chroma of four quarters: read at the wrong place, the inside would change colour.
      FillPlane(*t, T3DYUV::kPlaneU, [](int x, int) { return x < 12 ? 60 : 200; });
      FillPlane(*t, T3DYUV::kPlaneV, [](int, int y) { return y < 12 ? 90 : 180; });
    }
    TVideoDrawParams p;
    auto draw = [&](bool antialias) {
      p.Antialias = antialias;
      return Frame(kBlack, [&](T3DDrawer &d) { d.DrawVideo(*t, {125, 125, 0}, {25, 0, 0}, {0, 25, 0}, p); });
    };
    const TPixelBuffer hard = draw(false), soft = draw(true); // x and y 100 … 150
    int differ = 0;
    for (int y = 100; y < 150; ++y)
      for (int x = 100; x < 150; ++x)
        if (auto same = ColorNear(soft.Pixel(x, y), hard.Pixel(x, y), 1); !same && differ++ < 5)
          ADD_FAILURE() << "inside " << x << "," << y << ": " << same.message();
    EXPECT_EQ(differ, 0);
    // Each edge: the pixel beyond it is half the edge pixel over black (hard: black), the
    // next one out is untouched.
    struct Edge {
      int InX, InY, OutX, OutY, FarX, FarY;
    } edges[] = {{100, 120, 99, 120, 98, 120}, {149, 130, 150, 130, 151, 130},
                 {110, 100, 110, 99, 110, 98}, {140, 149, 140, 150, 140, 151}};
    for (const Edge &e : edges) {
      SCOPED_TRACE(testing::Message() << "edge pixel " << e.InX << "," << e.InY);
      EXPECT_EQ(hard.Pixel(e.OutX, e.OutY), kBlack);
      EXPECT_TRUE(ColorNear(soft.Pixel(e.OutX, e.OutY), Blend(hard.Pixel(e.InX, e.InY), kBlack, 0.5), 26));
      EXPECT_NE(soft.Pixel(e.OutX, e.OutY), kBlack);
      EXPECT_EQ(soft.Pixel(e.FarX, e.FarY), kBlack);
    }
    fDrawer->ReleaseYUV(t);
  }
}

// A plain video frame (Y, U, V planes) at full opacity has full alpha everywhere: it
// replaces what lies under it (only its soft edges blend) and shows the same pixels as
// over black. Below full opacity, and for keyed frames, it blends; what follows blends.
TEST_F(GLDrawerTest, OpaqueVideoFramesReplaceWhatLiesUnderThem) {
  T3DYUV *t = fDrawer->CreateYUV(50, 50, false, false);
  ASSERT_NE(t, nullptr);
  FillPlane(*t, T3DYUV::kPlaneY, [](int x, int y) { return 50 + 3 * x + y; });
  FillPlane(*t, T3DYUV::kPlaneU, [](int x, int) { return x < 12 ? 60 : 200; });
  FillPlane(*t, T3DYUV::kPlaneV, [](int, int y) { return y < 12 ? 90 : 180; });
  T3DRenderer *renderer = fDrawer->Screen().Renderer();
  ASSERT_NE(renderer, nullptr);
  TVideoDrawParams p;
  const TPixelBuffer alone = Frame(kBlack, [&](T3DDrawer &d) { d.DrawVideo(*t, {125, 125, 0}, {25, 0, 0}, {0, 25, 0}, p); });
  struct Case {
    const char *Name;
    bool Antialias;
    double Opacity;
    double Desaturation;
    bool Replaces;
  } cases[] = {{"hard edges", false, 100, 0, true},
               {"soft edges", true, 100, 0, true},
               {"at 60 per cent", true, 60, 0, false},
               {"keyed", false, 100, 0.5, false}};
  const uint32_t under = Blend(0xFFFFFFFF, kBlack, 128 / 255.0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    p.Antialias = c.Antialias;
    p.Opacity = c.Opacity;
    p.Desaturation = c.Desaturation;
    TRenderStats stats;
    const TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) {
      TBoxParams box;
      box.Color1 = box.Color2 = 0x80FFFFFF;
      d.DrawBox({160, 120, 0}, {160, 0, 0}, {0, 120, 0}, box);
      renderer->BeginStats();
      d.DrawVideo(*t, {125, 125, 0}, {25, 0, 0}, {0, 25, 0}, p);
      stats = renderer->EndStats();
      box.Color1 = box.Color2 = 0x60FF0000;
      d.DrawBox({135, 125, 0}, {10, 0, 0}, {0, 25, 0}, box); // over x 125 … 145
    });
    ASSERT_GT(stats.Triangles, 0u);
    EXPECT_EQ(stats.BlendedTriangles < stats.Triangles, c.Replaces);
    if (c.Replaces && !c.Antialias) EXPECT_EQ(stats.BlendedTriangles, 0u);
    if (c.Desaturation > 0) continue; // its colours are the keying test's affair
    const double a = std::lround(c.Opacity * 255 / 100) / 255.0;
    for (auto [x, y] : {std::pair{105, 105}, {110, 130}, {115, 140}}) {
      EXPECT_TRUE(ColorNear(out.Pixel(x, y), Blend(alone.Pixel(x, y), under, a), 2)) << x << "," << y;
      const uint32_t right = Blend(alone.Pixel(x + 25, y), under, a);
      EXPECT_TRUE(ColorNear(out.Pixel(x + 25, y), Blend(0xFFFF0000, right, 0x60 / 255.0), 2)) << x + 25 << "," << y;
    }
    EXPECT_TRUE(ColorNear(out.Pixel(160, 120), under, 1)); // beside it: untouched
    if (c.Antialias) EXPECT_TRUE(ColorNear(out.Pixel(99, 120), Blend(alone.Pixel(100, 120), under, a / 2), 26));
  }
  fDrawer->ReleaseYUV(t);
}

TEST_F(GLDrawerTest, ColorCorrectionTonesTowardsTheLuminance) {
  const uint32_t src = 0xFFC06030;
  TRenderImage image(SolidPicture(20, 20, src));
  const auto s = Channels(src);
  const double l = 0.2126 * s[0] + 0.7152 * s[1] + 0.0722 * s[2];
  for (double degree : {0.0, 0.5, 1.0}) {
    TImageDrawParams p;
    p.ColorCorrection = degree;
    p.UseTint = true;
    p.Tint = 0xFF808080; // twice this vertex colour is about 1: plain greying
    TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) {
      d.DrawImage(image, {50, 50, 0}, {10, 0, 0}, {0, 10, 0}, p);
    });
    std::array<double, 4> e = s;
    for (int c = 0; c < 3; ++c) {
      if (degree > 0)
        e[c] = s[c] + degree * (2 * l * (128 / 255.0) - s[c]);
      else
        e[c] = s[c] * 128 / 255.0; // tint only
    }
    EXPECT_TRUE(ColorNear(out.Pixel(50, 50), ToColor(e), 2)) << "degree " << degree;
  }
}

// A content item: a green field over the whole area.
struct GreenItem : TDrawItem {
  void Draw(TDeviceDrawer &d) override {
    TBoxParams box;
    box.Color1 = 0xFF00FF00;
    static_cast<T3DDrawer &>(d).DrawBox({160, 120, 0}, {160, 0, 0}, {0, 120, 0}, box);
  }
};

TEST_F(GLDrawerTest, MaskStackInOnePassAndByMaximum) {
  // The mask: opaque white on its left half, transparent on its right half.
  auto maskPic = std::make_shared<TPixelBuffer>(40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) maskPic->SetPixel(x, y, x < 20 ? kWhite : 0x00FFFFFF);
  TRenderImage mask(maskPic);
  GreenItem content;
  const uint32_t bg = 0xFF000080;
  auto record = [&](float x, float y, float z) {
    TMaskRecord m;
    m.Picture = &mask;
    m.Params.Smooth = false;
    m.Origin = {x, y, z};
    m.EdgeX = {40, 0, 0};
    m.EdgeY = {0, 40, 0};
    m.Width = m.Height = 40;
    return m;
  };
  // One flat mask: one pass with the content as a second layer.
  TPixelBuffer one = Frame(bg, [&](T3DDrawer &d) { d.DrawStacked(content, {record(100, 100, 0)}); });
  EXPECT_EQ(one.Pixel(105, 120), 0xFF00FF00u);
  EXPECT_EQ(one.Pixel(125, 120), bg);
  EXPECT_EQ(one.Pixel(95, 120), bg);
  // Two masks: their coverage accumulated by maximum.
  TPixelBuffer two = Frame(bg, [&](T3DDrawer &d) {
    d.DrawStacked(content, {record(100, 100, 0), record(110, 100, 0)});
  });
  EXPECT_EQ(two.Pixel(105, 120), 0xFF00FF00u);
  EXPECT_EQ(two.Pixel(125, 120), 0xFF00FF00u); // the second mask's left half
  EXPECT_EQ(two.Pixel(135, 120), bg);
  EXPECT_EQ(two.Pixel(105, 95), bg);
  // The same single mask off the screen plane takes the accumulating path and agrees.
  TPixelBuffer tilted = Frame(bg, [&](T3DDrawer &d) {
    TMaskRecord m = record(100, 100, 0);
    m.EdgeX.Z = 0.001f;
    d.DrawStacked(content, {m});
  });
  EXPECT_EQ(tilted.Pixel(105, 120), 0xFF00FF00u);
  EXPECT_EQ(tilted.Pixel(125, 120), bg);
}

TEST_F(GLDrawerTest, ForcedDeviceLossRecreatesResources) {
  auto pic = PatternPicture(300, 200);
  TRenderImage image(pic);
  auto draw = [&](T3DDrawer &d) { d.DrawImage(image, {150, 100, 0}, {150, 0, 0}, {0, 100, 0}, {}); };
  TPixelBuffer before = Frame(kBlack, draw);
  ASSERT_TRUE(fDrawer->FindShader("unsharp")->HasDeviceShader());
  fDrawer->Screen().SimulateDeviceLoss();
  EXPECT_FALSE(fDrawer->IsReady());
  TPixelBuffer after = Frame(kBlack, draw);
  EXPECT_TRUE(fDrawer->IsReady());
  // The shaders came back without the drawer asking, the tiles were refilled.
  for (const char *name : {"yuv_lum", "unsharp", "gauss_mix"})
    EXPECT_TRUE(fDrawer->FindShader(name)->HasDeviceShader()) << name;
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 300; x += 5) ASSERT_EQ(after.Pixel(x, y), pic->Pixel(x, y));
  EXPECT_EQ(before.Bytes, after.Bytes);
}

} // namespace
} // namespace kel::test

namespace kel::test {
namespace {

TEST_F(GLDrawerTest, PassesWorkInADrawingAreaInsetInTheDevice) {
  // 256 × 128 at (40, 20): targets sized for the area alone would end at device x = 256.
  fDrawer->SetLogicalViewport({40, 20, 296, 148}, 256, 128);
  constexpr uint32_t green = 0xFF20C040, red = 0xFFE02020;
  struct TwoColours : TDrawItem {
    void Draw(TDeviceDrawer &d) override {
      TBoxParams box;
      box.Color1 = green;
      static_cast<T3DDrawer &>(d).DrawBox({120, 64, 0}, {120, 0, 0}, {0, 64, 0}, box);
      box.Color1 = red; // logical x 240…256: device x 280…296
      static_cast<T3DDrawer &>(d).DrawBox({248, 64, 0}, {8, 0, 0}, {0, 64, 0}, box);
    }
  } item;
  for (double r : {1.0, 20.0}) {
    TPixelBuffer out = Frame(kBlack, [&](T3DDrawer &d) { d.BlurItem(item, r); });
    EXPECT_TRUE(ColorNear(out.Pixel(170, 80), green, 3)) << "radius " << r;
    EXPECT_TRUE(ColorNear(out.Pixel(60, 40), green, 3)) << "radius " << r;
    // Outside the area nothing is drawn, not even the clearing: the fresh back buffer's 0.
    EXPECT_EQ(out.Pixel(310, 120), 0u) << "radius " << r;
    EXPECT_EQ(out.Pixel(20, 10), 0u) << "radius " << r;
    if (r == 1.0) {
      EXPECT_TRUE(ColorNear(out.Pixel(292, 130), red, 3));
    }
  }
  TPixelBuffer sharp = Frame(kBlack, [&](T3DDrawer &d) {
    d.BeginSharpen();
    item.Draw(d);
    d.EndSharpen(0, 100);
  });
  EXPECT_TRUE(ColorNear(sharp.Pixel(292, 130), red, 1));
  EXPECT_TRUE(ColorNear(sharp.Pixel(200, 60), green, 1));
}

} // namespace
} // namespace kel::test
