// Transitions drawn through the GL back end offscreen: A red, B blue, the screen read back
// and compared with the mix the rules give at chosen points.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "compose/effect_runner.h"
#include "render/render_fixture.h"
#include "transition_test_util.h"

namespace kel {
namespace {

using test::Blend;
using test::ColorNear;

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

// A slide stand-in: one picture over the whole drawing area (it follows camera shifts).
class TPictureItem : public TDrawItem {
public:
  TPictureItem(std::shared_ptr<TPixelBuffer> pixels) : Image(std::move(pixels)) {}
  void Draw(TDeviceDrawer &d) override {
    auto &drawer = static_cast<T3DDrawer &>(d);
    const float w = static_cast<float>(drawer.DrawingArea().Width()), h = static_cast<float>(drawer.DrawingArea().Height());
    TImageDrawParams p;
    p.Smooth = false;
    drawer.DrawImage(Image, {w / 2, h / 2, 0}, {w / 2, 0, 0}, {0, h / 2, 0}, p);
    ++Draws;
  }
  TRenderImage Image;
  int Draws = 0;
};

class TransitionPixels : public test::GLDrawerTest {
protected:
  void SetUp() override {
    Open(400, 300);
    if (IsSkipped()) return;
    A = std::make_unique<TPictureItem>(test::SolidPicture(400, 300, kRed));
    B = std::make_unique<TPictureItem>(test::SolidPicture(400, 300, kBlue));
  }
  TPixelBuffer Run(TKelFilter &f, double elapsed) {
    f.Elapsed = elapsed;
    return Frame(0xFF00FF00, [&](T3DDrawer &d) { d.DrawTransition(A.get(), B.get(), f); });
  }
  static std::unique_ptr<TKelFilter> Filter(int c, int k, const TEffectParams &params = test::NoEdge()) {
    auto f = std::make_unique<TKelFilter>();
    f->EffectClass = c;
    f->EffectType = k;
    f->Duration = 1000;
    f->Params = params;
    return f;
  }
  // One frame of `f` at `elapsed` between two items, with what the transition alone cost
  // the device.
  TPixelBuffer RunCounted(TKelFilter &f, TDrawItem &a, TDrawItem &b, double elapsed, TRenderStats &stats) {
    f.Elapsed = elapsed;
    T3DRenderer *renderer = fDrawer->Screen().Renderer();
    return Frame(0xFF000000, [&](T3DDrawer &d) {
      if (renderer) renderer->BeginStats();
      d.DrawTransition(&a, &b, f);
      if (renderer) stats = renderer->EndStats();
    });
  }
  // A frame without a transition: every kept target goes back to the pool.
  void ExpectTargetsBackAfterAPlainFrame() {
    Frame(0xFF000000, [&](T3DDrawer &d) { d.DrawItem(*A); });
    EXPECT_EQ(fDrawer->KeptCount(), 0u);
    EXPECT_EQ(fDrawer->FullPool().FreeCount(), fDrawer->FullPool().Count());
  }
  std::unique_ptr<TPictureItem> A, B;
};

struct TPixelCase {
  int cls, type;
  double p;
  int x, y;
  double b; // share of B at the pixel
};

// From the rules on a 400 × 300 area (pixel centres at +0.5).
const TPixelCase kCases[] = {
    {2, 0, 0, 200, 150, 0},        {2, 0, 0.25, 10, 10, 64 / 255.0}, {2, 0, 0.5, 200, 150, 128 / 255.0},
    {2, 0, 0.75, 399, 299, 191 / 255.0},
    {4, 2, 0.5, 300, 150, 1},      {4, 2, 0.5, 340, 150, 0},          {4, 1, 0.5, 320, 150, 0}, // closing: A inside
    {4, 1, 0.5, 395, 5, 1},        {5, 2, 0.5, 280, 230, 1},          {5, 2, 0.5, 300, 240, 0},
    {6, 2, 0.5, 290, 220, 1},      {6, 2, 0.5, 290, 230, 0},          {7, 2, 0.25, 240, 10, 1},
    {7, 2, 0.25, 260, 10, 0},      {7, 4, 0.5, 10, 220, 1},           {8, 2, 0.5, 190, 150, 1},
    {8, 2, 0.5, 210, 150, 0},      {9, 1, 0.5, 190, 150, 1},          {9, 1, 0.5, 210, 150, 0},
    {9, 4, 0.25, 200, 230, 1},     {9, 4, 0.25, 200, 220, 0},         {10, 2, 0.5, 330, 150, 1},
    {10, 2, 0.5, 20, 10, 0},       {1, 0, 0.5, 200, 150, 128 / 255.0}, {13, 1, 0.25, 90, 150, 1},
    {13, 1, 0.25, 110, 150, 0},    {13, 4, 0.5, 200, 160, 1},         {13, 4, 0.5, 200, 140, 0},
    {12, 1, 0.25, 90, 150, 1},     {12, 1, 0.25, 110, 150, 0},        {7, 5, 0.5, 5, 5, 128 / 255.0},
    {99, 1, 0.25, 5, 5, 64 / 255.0},
    // Clock: a quarter turn shows B in the upper right; type 2 turns the other way.
    {3, 1, 0.25, 300, 50, 1},      {3, 1, 0.25, 100, 100, 0},         {3, 1, 0.25, 300, 250, 0},
    {3, 2, 0.25, 100, 50, 1},      {3, 2, 0.25, 300, 50, 0},          {3, 1, 0.5, 300, 200, 1},
    {3, 1, 0.75, 100, 250, 1},     {3, 1, 0.75, 100, 50, 0},
    // Broom about the right edge's middle: half-way the lower half is swept; type 10 plays
    // it backwards with A going through.
    {11, 2, 0.5, 200, 200, 1},     {11, 2, 0.5, 200, 100, 0},         {11, 1, 0.5, 300, 150, 1},
    {11, 1, 0.5, 100, 150, 0},     {11, 10, 0.25, 200, 200, 0},       {11, 10, 0.25, 380, 20, 1},
};

TEST_F(TransitionPixels, MixesFollowTheRules) {
  for (const TPixelCase &c : kCases) {
    auto fp = Filter(c.cls, c.type);
    TKelFilter &f = *fp;
    TPixelBuffer out = Run(f, c.p * 1000);
    EXPECT_TRUE(ColorNear(out.Pixel(c.x, c.y), Blend(kBlue, kRed, c.b), 3))
        << "class " << c.cls << " type " << c.type << " at " << c.p << " (" << c.x << ", " << c.y << ")";
  }
}

TEST_F(TransitionPixels, RawTimeDecidesTheEnds) {
  auto fp = Filter(4, 2);
    TKelFilter &f = *fp;
  EXPECT_TRUE(ColorNear(Run(f, -1).Pixel(200, 150), kRed, 0));
  EXPECT_TRUE(ColorNear(Run(f, 1000).Pixel(5, 5), kBlue, 0));
  EXPECT_TRUE(ColorNear(Run(f, 5000).Pixel(5, 5), kBlue, 0));
  f.Duration = 0;
  EXPECT_TRUE(ColorNear(Run(f, 0).Pixel(5, 5), kBlue, 0));
  f.Duration = -5;
  EXPECT_TRUE(ColorNear(Run(f, 10).Pixel(5, 5), kBlue, 0));
}

TEST_F(TransitionPixels, SoftEdgeMixesAlongTheCurve) {
  TEffectParams p = test::NoEdge();
  p.Smoothline = 0.1f; // 40 pixels
  auto fp = Filter(9, 1, p);
    TKelFilter &f = *fp;
  TPixelBuffer out = Run(f, 500); // solid to 180, curve to 220
  EXPECT_TRUE(ColorNear(out.Pixel(170, 150), kBlue, 1));
  EXPECT_TRUE(ColorNear(out.Pixel(225, 150), kRed, 1));
  // Half-way through the edge the curve is at its middle.
  EXPECT_TRUE(ColorNear(out.Pixel(200, 150), Blend(kBlue, kRed, 127 / 255.0), 6));
  // Monotonic from B to A across the edge.
  int previous = 256;
  for (int x = 176; x < 224; ++x) {
    const int blue = out.Pixel(x, 150) & 0xFF;
    EXPECT_LE(blue, previous + 1) << x;
    previous = blue;
  }
}

TEST_F(TransitionPixels, ReverseDrawsBPlainAndAThrough) {
  auto fp = Filter(5, 1);
    TKelFilter &f = *fp; // closing rhombus: A inside the shrinking shape
  Run(f, 250);
  EXPECT_EQ(A->Draws, 1);
  EXPECT_EQ(B->Draws, 1);
  TPixelBuffer out = Run(f, 750); // a = 87.5
  EXPECT_TRUE(ColorNear(out.Pixel(200, 150), kRed, 1));
  EXPECT_TRUE(ColorNear(out.Pixel(200 + 100, 150), kBlue, 1));
}

TEST_F(TransitionPixels, PoolTargetsComeBackAndTheScreenIsRestored) {
  auto fp = Filter(2, 0);
    TKelFilter &f = *fp;
  for (int i = 0; i < 20; ++i) Run(f, i * 50);
  EXPECT_EQ(fDrawer->FullPool().FreeCount(), 1u);
  EXPECT_EQ(fDrawer->Screen().RenderTargetDepth(), 1u);
  // An item that throws while it is rendered still gives its target back.
  struct TThrows : TDrawItem {
    void Draw(TDeviceDrawer &) override { throw std::runtime_error("broken slide"); }
  } broken;
  f.Elapsed = 500;
  Frame(0xFF000000, [&](T3DDrawer &d) {
    try {
      d.DrawTransition(A.get(), &broken, f);
    } catch (const std::exception &) {
    }
  });
  EXPECT_EQ(fDrawer->FullPool().FreeCount(), 1u);
  EXPECT_EQ(fDrawer->Screen().RenderTargetDepth(), 1u);
}

TEST_F(TransitionPixels, InsideSharpeningTheTargetIsKept) {
  if (fDrawer->ShaderLevel() < 2) GTEST_SKIP() << "no sharpening shaders";
  auto fp = Filter(2, 0);
    TKelFilter &f = *fp;
  f.Elapsed = 500;
  TPixelBuffer out = Frame(0xFF000000, [&](T3DDrawer &d) {
    d.BeginSharpen();
    d.DrawTransition(A.get(), B.get(), f);
    d.EndSharpen(0, 0.0001);
  });
  EXPECT_TRUE(ColorNear(out.Pixel(200, 150), Blend(kBlue, kRed, 128 / 255.0), 3));
}

TEST_F(TransitionPixels, AResizedAreaRebuildsTheTransition) {
  auto fp = Filter(9, 1);
    TKelFilter &f = *fp;
  Run(f, 500);
  ASSERT_TRUE(f.Built);
  EXPECT_EQ(f.Built->Area.Right, 400);
  fDrawer->SetLogicalViewport({0, 0, 200, 300}, 0, 0);
  TPixelBuffer out = Run(f, 500);
  EXPECT_EQ(f.Built->Area.Right, 200);
  EXPECT_TRUE(ColorNear(out.Pixel(90, 150), kBlue, 1));
  EXPECT_TRUE(ColorNear(out.Pixel(110, 150), kRed, 1));
}

// A slide stand-in that tells its changes, as the show's slides do; `Same` is what it
// says, `Colour` picks which of two pictures it draws.
class TTrackedItem : public TDrawItem {
public:
  TTrackedItem(uint32_t first, uint32_t second)
      : Images{TRenderImage(test::SolidPicture(400, 300, first)), TRenderImage(test::SolidPicture(400, 300, second))} {}
  bool TellsChanges() const override { return true; }
  bool SameAsLastDraw() const override { return Same; }
  void Draw(TDeviceDrawer &d) override {
    TImageDrawParams p;
    p.Smooth = false;
    static_cast<T3DDrawer &>(d).DrawImage(Images[Colour], {200, 150, 0}, {200, 0, 0}, {0, 150, 0}, p);
    ++Draws;
  }
  TRenderImage Images[2];
  int Colour = 0, Draws = 0;
  bool Same = true;
};

constexpr uint32_t kGreen = 0xFF00FF00;

// The incoming slide of a cross-fade is rendered once while it stays the same; anything
// that could change its pixels renders it again, and the frames always show the right mix.
TEST_F(TransitionPixels, AnUnchangedSlideIsRenderedOnce) {
  TTrackedItem b(kBlue, kGreen);
  auto fp = Filter(2, 0);
  TKelFilter &f = *fp;
  auto run = [&](double t) {
    f.Elapsed = t;
    return Frame(0xFF000000, [&](T3DDrawer &d) { d.DrawTransition(A.get(), &b, f); });
  };
  for (int i = 1; i <= 5; ++i) {
    TPixelBuffer out = run(i * 100);
    EXPECT_TRUE(ColorNear(out.Pixel(200, 150), Blend(kBlue, kRed, std::round(i * 0.1 * 255) / 255), 3)) << i;
  }
  EXPECT_EQ(b.Draws, 1);
  EXPECT_EQ(fDrawer->KeptCount(), 1u);

  struct TCase {
    const char *what;
    std::function<void()> change, undo;
  };
  const TCase cases[] = {
      {"the slide changed", [&] { b.Same = false; }, [&] { b.Same = true; }},
      {"the clip moved", [&] { fDrawer->SetClipRect({0, 0, 300, 300}); }, [&] { fDrawer->SetClipRect({}); }},
      {"the camera shifted", [&] { fDrawer->SetCameraShift(10, 0); }, [&] { fDrawer->SetCameraShift(0, 0); }},
      {"a frame without it came between", [&] { Frame(0xFF000000, [&](T3DDrawer &d) { d.DrawItem(*A); }); }, [] {}},
  };
  for (const TCase &c : cases) {
    b.Colour = 1; // only a new rendering shows green
    c.change();
    const int before = b.Draws;
    TPixelBuffer out = run(500);
    c.undo();
    EXPECT_EQ(b.Draws, before + 1) << c.what;
    EXPECT_TRUE(ColorNear(out.Pixel(100, 150), Blend(kGreen, kRed, 128 / 255.0), 3)) << c.what;
    b.Colour = 0;
    b.Same = false;
    run(500);
    b.Same = true;
  }
  // A frame without a transition gives the kept target back.
  Frame(0xFF000000, [&](T3DDrawer &d) { d.DrawItem(*A); });
  EXPECT_EQ(fDrawer->KeptCount(), 0u);
  EXPECT_EQ(fDrawer->FullPool().FreeCount(), fDrawer->FullPool().Count());
}

// A cross-fade between two slides that tell their changes: both are rendered once for the
// whole transition, and each frame mixes them in one pass that shades every pixel of the
// area once, with the mix of the rules; a letterboxed area takes the layered way.
TEST_F(TransitionPixels, ACrossFadeOfUnchangedSlidesShadesEachPixelOnce) {
  TTrackedItem a(kRed, kGreen), b(kBlue, kGreen);
  auto fp = Filter(2, 0);
  for (int i = 1; i <= 9; ++i) {
    TRenderStats stats;
    TPixelBuffer out = RunCounted(*fp, a, b, i * 100, stats);
    const double share = std::round(i * 0.1 * 255) / 255;
    for (auto [x, y] : {std::pair{0, 0}, {200, 150}, {399, 299}})
      EXPECT_TRUE(ColorNear(out.Pixel(x, y), Blend(kBlue, kRed, share), 1)) << i << " at " << x << "," << y;
    if (i == 1) continue; // the first frame renders both slides
    EXPECT_EQ(stats.Triangles, 2u) << i;
    EXPECT_EQ(stats.ClearedPixels, 0u) << i;
    if (stats.SamplesPassed >= 0) EXPECT_EQ(stats.SamplesPassed, 400 * 300) << i;
  }
  EXPECT_EQ(a.Draws, 1);
  EXPECT_EQ(b.Draws, 1);
  EXPECT_EQ(fDrawer->KeptCount(), 2u);
  // A changed slide is rendered again, and only that one.
  b.Colour = 1;
  b.Same = false;
  fp->Elapsed = 500;
  TPixelBuffer out = Frame(0xFF000000, [&](T3DDrawer &d) { d.DrawTransition(&a, &b, *fp); });
  EXPECT_TRUE(ColorNear(out.Pixel(100, 150), Blend(kGreen, kRed, 128 / 255.0), 1));
  EXPECT_EQ(a.Draws, 1);
  EXPECT_EQ(b.Draws, 2);
  b.Same = true;
  // A lower slide that moves is drawn straight onto the screen, the upper one over it.
  a.Same = false;
  out = Frame(0xFF000000, [&](T3DDrawer &d) { d.DrawTransition(&a, &b, *fp); });
  EXPECT_TRUE(ColorNear(out.Pixel(100, 150), Blend(kGreen, kRed, 128 / 255.0), 1));
  EXPECT_EQ(a.Draws, 2);
  EXPECT_EQ(b.Draws, 2);
  a.Same = true;
  // Letterboxed: the slides are drawn as layers, with the same mix.
  b.Colour = 0;
  fDrawer->SetLogicalViewport({100, 0, 300, 300}, 0, 0);
  out = Frame(0xFF000000, [&](T3DDrawer &d) { d.DrawTransition(&a, &b, *fp); });
  EXPECT_TRUE(ColorNear(out.Pixel(200, 150), Blend(kBlue, kRed, 128 / 255.0), 1));
  fDrawer->SetLogicalViewport({}, 0, 0);
  ExpectTargetsBackAfterAPlainFrame();
}

// Under a wipe, a still slide A comes from its kept target as B does: both are rendered
// once for the whole transition, and the frames show the band where the rules put it.
TEST_F(TransitionPixels, AStillSlideUnderAWipeIsDrawnFromItsTarget) {
  TTrackedItem a(kRed, kGreen), b(kBlue, kGreen);
  auto fp = Filter(9, 1);
  for (double t : {100.0, 300.0, 500.0}) {
    TRenderStats stats;
    TPixelBuffer out = RunCounted(*fp, a, b, t, stats);
    const int edge = static_cast<int>(t / 1000 * 400);
    EXPECT_TRUE(ColorNear(out.Pixel(edge - 10, 150), kBlue, 1)) << t;
    EXPECT_TRUE(ColorNear(out.Pixel(edge + 10, 150), kRed, 1)) << t;
    if (t > 100) EXPECT_EQ(stats.ClearedPixels, 0u) << t; // nothing rendered again
  }
  EXPECT_EQ(a.Draws, 1);
  EXPECT_EQ(b.Draws, 1);
  EXPECT_EQ(fDrawer->KeptCount(), 2u);
  // When A moves it is drawn straight, every frame.
  a.Same = false;
  fp->Elapsed = 500;
  TPixelBuffer out = Frame(0xFF000000, [&](T3DDrawer &d) { d.DrawTransition(&a, &b, *fp); });
  EXPECT_TRUE(ColorNear(out.Pixel(210, 150), kRed, 1));
  EXPECT_EQ(a.Draws, 2);
  EXPECT_EQ(b.Draws, 1);
  ExpectTargetsBackAfterAPlainFrame();
}

// Swap renders both slides through targets: both are kept, and both come back.
TEST_F(TransitionPixels, BothSlidesOfASwapAreKept) {
  TTrackedItem a(kRed, kGreen), b(kBlue, kGreen);
  auto fp = Filter(17, 1);
  for (double t : {200.0, 300.0, 600.0, 700.0}) {
    fp->Elapsed = t;
    Frame(0xFF000000, [&](T3DDrawer &d) { d.DrawTransition(&a, &b, *fp); });
  }
  EXPECT_EQ(a.Draws, 1);
  EXPECT_EQ(b.Draws, 1);
  EXPECT_EQ(fDrawer->KeptCount(), 2u);
  // The window grows between two frames: the pool changes size under the kept targets.
  fContext->SetSize(1100, 700);
  fDevice->UpdateBounds();
  fp->Elapsed = 800;
  Frame(0xFF000000, [&](T3DDrawer &d) { d.DrawTransition(&a, &b, *fp); });
  EXPECT_EQ(fDrawer->FullPool().Width(), 2048);
  EXPECT_EQ(a.Draws, 2) << "a new size renders both again";
  EXPECT_EQ(b.Draws, 2);
  Frame(0xFF000000, [&](T3DDrawer &d) { d.DrawItem(b); });
  EXPECT_EQ(fDrawer->KeptCount(), 0u);
  EXPECT_EQ(fDrawer->FullPool().FreeCount(), fDrawer->FullPool().Count());
}

} // namespace
} // namespace kel

namespace kel {
namespace {

class GeometricPixels : public TransitionPixels {};

// White over white stays white to the last pixel: the render targets hold premultiplied
// colour cleared to transparent black, so partly covered edge pixels mix exactly (a grey
// clear colour would bleed in there).
TEST_F(GeometricPixels, EdgesMixExactly) {
  A = std::make_unique<TPictureItem>(test::SolidPicture(400, 300, 0xFFFFFFFF));
  B = std::make_unique<TPictureItem>(test::SolidPicture(400, 300, 0xFFFFFFFF));
  TEffectParams p = test::NoEdge();
  p.Smoothline = 0.05f;
  p.RollDiameter = 0.1f;
  for (auto [c, k] : {std::pair{2, 0}, {4, 2}, {3, 1}, {11, 6}, {13, 2}, {12, 3}, {1, 0}})
    for (double t : {130.0, 500.0, 870.0}) {
      auto fp = Filter(c, k, p);
      TPixelBuffer out = Run(*fp, t);
      for (int x = 0; x < 400; ++x)
        for (int y : {0, 1, 150, 298, 299})
          ASSERT_TRUE(ColorNear(out.Pixel(x, y), 0xFFFFFFFF, 1)) << c << "/" << k << " at " << t << " (" << x << ", " << y << ")";
      for (int y = 0; y < 300; ++y)
        for (int x : {0, 399})
          ASSERT_TRUE(ColorNear(out.Pixel(x, y), 0xFFFFFFFF, 1)) << c << "/" << k << " at " << t << " (" << x << ", " << y << ")";
    }
}

// Geometry that comes at the camera is held in front of it: the frame is drawn, finite.
TEST_F(GeometricPixels, VerticesNearOrBehindTheCamera) {
  TEffectParams p = test::NoEdge();
  p.FlipCurving = 50;     // the card's near edge passes the camera
  p.SwapDepth = -20;      // the slides come forward instead of receding
  p.Roll3D = true;
  p.RollCurving = 40;
  p.RollDiameter = 0.5f;
  for (auto [c, k] : {std::pair{16, 1}, {16, 4}, {17, 1}, {17, 3}, {14, 2}, {15, 1}})
    for (double t : {100.0, 300.0, 500.0, 700.0}) {
      auto fp = Filter(c, k, p);
      TPixelBuffer out = Run(*fp, t);
      EXPECT_EQ(out.Width, 400);
    }
  EXPECT_EQ(fDrawer->FullPool().FreeCount(), 1u);
}

TEST_F(GeometricPixels, OverturnShowsACardOverBlack) {
  TEffectParams p = test::NoEdge();
  p.FlipSmooth = false;
  p.FlipCenter = true;
  auto fp = Filter(16, 1, p);
  // A quarter: A on a card of half-width 200·cos(π/4), shaded round(cos(π/4)·155 + 100).
  TPixelBuffer out = Run(*fp, 250);
  const uint32_t shadedRed = 0xFF000000u | (210u << 16);
  EXPECT_TRUE(ColorNear(out.Pixel(200, 150), shadedRed, 3));
  EXPECT_TRUE(ColorNear(out.Pixel(3, 150), 0xFF000000, 0)) << "behind the card: black";
  EXPECT_TRUE(ColorNear(out.Pixel(396, 150), 0xFF000000, 0));
  // Three quarters: B, the right way round.
  out = Run(*fp, 750);
  EXPECT_TRUE(ColorNear(out.Pixel(200, 150), 0xFF0000D2, 3));
  // Half-way the card is edge-on: black nearly everywhere.
  out = Run(*fp, 500);
  EXPECT_TRUE(ColorNear(out.Pixel(100, 150), 0xFF000000, 0));
  EXPECT_TRUE(ColorNear(out.Pixel(300, 150), 0xFF000000, 0));
}

TEST_F(GeometricPixels, SwapKeepsTheFrontSlideOnTop) {
  auto fp = Filter(17, 3);
  // Near the start A is almost at rest in front; near the end B is.
  EXPECT_TRUE(ColorNear(Run(*fp, 10).Pixel(200, 150), kRed, 0));
  EXPECT_TRUE(ColorNear(Run(*fp, 990).Pixel(200, 150), kBlue, 0));
  // Half-way both have receded: the corners show the black behind them.
  TPixelBuffer out = Run(*fp, 500);
  EXPECT_TRUE(ColorNear(out.Pixel(2, 2), 0xFF000000, 0));
  EXPECT_TRUE(ColorNear(out.Pixel(397, 297), 0xFF000000, 0));
  EXPECT_EQ(A->Draws, 3);
  EXPECT_EQ(B->Draws, 3);
}

TEST_F(GeometricPixels, PageRollUnrollsB) {
  auto fp = Filter(14, 1);
  // Half-way the line is at 199: beyond it A; before it the back of B's rolled part (B,
  // shaded full at half a turn) lies folded over the flat part.
  TPixelBuffer out = Run(*fp, 500);
  EXPECT_TRUE(ColorNear(out.Pixel(300, 150), kRed, 0));
  EXPECT_TRUE(ColorNear(out.Pixel(100, 150), kBlue, 3));
  TEffectParams p = test::NoEdge();
  p.RollUseBackColor = true;
  p.RollBackColor = TBgr{0, 255, 0};
  auto back = Filter(14, 1, p);
  out = Run(*back, 500);
  EXPECT_TRUE(ColorNear(out.Pixel(100, 150), 0xFF00FE00, 3)) << "the back in its colour";
  EXPECT_TRUE(ColorNear(out.Pixel(300, 150), kRed, 0));
  // Type 5 plays backwards: B lies plain and A rolls up towards +x, its line at
  // 400 − (400 + 2)·0.9 from the right; the folded part lies beyond the right edge.
  auto reverse = Filter(14, 5);
  out = Run(*reverse, 900);
  EXPECT_TRUE(ColorNear(out.Pixel(100, 150), kBlue, 0));
  EXPECT_TRUE(ColorNear(out.Pixel(390, 150), kRed, 0));
}

TEST_F(GeometricPixels, ThreeDimensionalRollAndPoolStayBounded) {
  TEffectParams p = test::NoEdge();
  p.Roll3D = true;
  p.RollCurving = 0.5f;
  p.RollDiameter = 0.1f;
  for (int c : {14, 15})
    for (int k = 1; k <= 8; ++k) {
      auto fp = Filter(c, k, p);
      for (double t : {1.0, 250.0, 500.0, 999.0}) Run(*fp, t);
    }
  EXPECT_EQ(fDrawer->FullPool().FreeCount(), 1u);
  EXPECT_EQ(fDrawer->Screen().RenderTargetDepth(), 1u);
}

} // namespace
} // namespace kel
