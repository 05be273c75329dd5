// The screen's life cycle, pools, eviction order and camera on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/log.h"
#include "render/3d_drawer.h"
#include "render/null_device.h"

namespace kel::test {
namespace {

// Collects the log while alive.
struct LogCapture {
  // Each log line received while this object lives, in order. Has matches a whole line exactly.
  std::vector<std::string> Lines;
  LogCapture() {
    TKelLog::Instance().OpenSink([this](std::string_view l) { Lines.emplace_back(l); });
  }
  // Closes the sink opened by the constructor, so the lambda holding this is not called after
  // destruction.
  ~LogCapture() { TKelLog::Instance().Close(); }
  bool Has(const std::string &line) const {
    return std::find(Lines.begin(), Lines.end(), line) != Lines.end();
  }
};

class ScreenTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDevice.Bounds = {0, 0, 1000, 600};
    fScreen.AssignDevice(&fDevice);
    ASSERT_TRUE(fScreen.CanDraw());
  }
  // Counts the recorded engine calls that start with prefix. rfind(prefix, 0) == 0 is a prefix
  // test.
  int Count(const std::string &prefix) const {
    return static_cast<int>(std::count_if(fEngine->State().Calls.begin(), fEngine->State().Calls.end(),
                                          [&](const std::string &c) { return c.rfind(prefix, 0) == 0; }));
  }
  std::shared_ptr<TNullEngine> fEngine = std::make_shared<TNullEngine>();
  TDrawDevice fDevice;
  // Declared after fEngine and fDevice, so it is built from an engine that already exists and is
  // destroyed before the device it is bound to.
  T3DScreen fScreen{fEngine};
};

// A managed texture with something to fill.
class FilledTexture : public TCustomTexture {
public:
  FilledTexture(T3DScreen &s, int w, int h) : TCustomTexture(s, TTextureKind::Managed, w, h) {}
  // Raised on every Fill, so the tests can see a texture refilled after it was released or lost.
  int Fills = 0;

protected:
  void Fill(T3DTexture &t) override {
    ++Fills;
    // A zeroed RGBA buffer with a pitch of Width × 4 bytes, uploaded over the whole texture.
    std::vector<uint8_t> px(static_cast<size_t>(Width()) * Height() * 4);
    t.Upload(px.data(), static_cast<size_t>(Width()) * 4, 0, 0, Width(), Height());
  }
};

TEST_F(ScreenTest, AssigningTheSameDeviceTwiceDoesNothing) {
  LogCapture log;
  // The screen already holds this device, so it only logs and creates no second renderer.
  fScreen.AssignDevice(&fDevice);
  EXPECT_TRUE(log.Has("T3DScreen.AssignDevice, Exit By Same FullScreen Or Same Windowed"));
  EXPECT_EQ(fEngine->State().RenderersCreated, 1);
  // The inner catch checks the assertion's text, then rethrows so that EXPECT_THROW still sees an
  // EAssertion.
  EXPECT_THROW(
      {
        try {
          fScreen.AssignDevice(nullptr);
        } catch (const EAssertion &e) {
          EXPECT_EQ(e.Text(), "DrawDevice=nil");
          throw;
        }
      },
      EAssertion);
}

TEST_F(ScreenTest, InitialisationFailuresLeaveTheScreenUnableToDraw) {
  struct Case {
    bool FailInit, FailMode;
    TRect Bounds;
    const char *Line;
  };
  // Each case makes one stage of AssignDevice fail: engine init, the display mode, or an empty
  // window. The logged line names the failing stage, and afterwards every drawing call is refused
  // or does nothing.
  for (Case c : {Case{true, false, {0, 0, 1000, 600}, "Can't init"},
                 Case{false, true, {0, 0, 1000, 600}, "Can't GetDisplayMode"},
                 Case{false, false, {0, 0, 0, 0}, "No window to draw"}}) {
    auto engine = std::make_shared<TNullEngine>();
    engine->State().FailInit = c.FailInit;
    engine->State().FailDisplayMode = c.FailMode;
    TDrawDevice device; // outlives the screen bound to it
    device.Bounds = c.Bounds;
    T3DScreen screen(engine);
    LogCapture log;
    screen.AssignDevice(&device);
    EXPECT_TRUE(log.Has(c.Line)) << c.Line;
    EXPECT_FALSE(screen.BeginScene());
    EXPECT_FALSE(screen.Present());
    screen.Clear(0xFF000000); // does nothing, does not crash
    FilledTexture t(screen, 64, 64);
    EXPECT_EQ(t.GetTexture(), nullptr);
  }
}

// SetSize rounds each side up to a power of two: 1000 × 600 gives 1024 × 1024, and 300 × 200 gives
// 512 × 256.
TEST_F(ScreenTest, RenderTargetPoolRoundsUpAndReuses) {
  TRenderTargetManager pool(fScreen);
  pool.SetSize(1000, 600);
  TRenderTargetTexture *a = pool.Take();
  EXPECT_EQ(a->Width(), 1024);
  EXPECT_EQ(a->Height(), 1024);
  TRenderTargetTexture *b = pool.Take();
  EXPECT_NE(a, b);
  pool.Return(a);
  pool.Return(b);
  // Free targets are reused last-in, first-out.
  EXPECT_EQ(pool.Take(), b); // the last one returned
  pool.Return(b);
  // The same rounded size keeps the pool, a different one empties it.
  pool.SetSize(1024, 1000);
  EXPECT_EQ(pool.FreeCount(), 2u);
  pool.SetSize(300, 200);
  EXPECT_EQ(pool.FreeCount(), 0u);
  TRenderTargetTexture *c = pool.Take();
  EXPECT_EQ(c->Width(), 512);
  EXPECT_EQ(c->Height(), 256);
  TRenderTargetManager other(fScreen);
  other.SetSize(16, 16);
  TRenderTargetTexture *foreign = other.Take();
  // A target taken from another pool is refused with an assertion.
  EXPECT_THROW(pool.Return(foreign), EAssertion);
}

TEST_F(ScreenTest, RenderTargetRetryReleasesHalvesFromTheTop) {
  std::vector<std::unique_ptr<FilledTexture>> textures;
  for (int i = 0; i < 8; ++i) {
    textures.push_back(std::make_unique<FilledTexture>(fScreen, 64, 64));
    ASSERT_NE(textures.back()->GetTexture(), nullptr);
  }
  // No memory for a render target at all.
  fEngine->State().MemoryLimit = fEngine->State().MemoryUsed;
  LogCapture log;
  TRenderTargetTexture rt(fScreen, 512, 512, nullptr);
  EXPECT_EQ(rt.GetTexture(), nullptr);
  EXPECT_TRUE(log.Has("Rt Create First Attempt Ok= False"));
  EXPECT_TRUE(log.Has("Released Managed Texs from 7 to 4; Rt Create 1nd Attempt Ok= False"));
  EXPECT_TRUE(log.Has("Released Managed Texs from 3 to 2; Rt Create 2nd Attempt Ok= False"));
  EXPECT_TRUE(log.Has("Released Managed Texs from 1 to 1; Rt Create 3nd Attempt Ok= False"));
  EXPECT_TRUE(textures[0]->HasDeviceTexture());
  for (int i = 1; i < 8; ++i) EXPECT_FALSE(textures[i]->HasDeviceTexture()) << i;
}

TEST_F(ScreenTest, RenderTargetRetryStopsAtTheFirstSuccess) {
  std::vector<std::unique_ptr<FilledTexture>> textures;
  for (int i = 0; i < 8; ++i) {
    textures.push_back(std::make_unique<FilledTexture>(fScreen, 64, 64));
    textures.back()->GetTexture();
  }
  // Room once four 64 × 64 textures are gone.
  fEngine->State().MemoryLimit = fEngine->State().MemoryUsed - 4 * 64 * 64 * 4 + 64 * 64 * 4;
  TRenderTargetTexture rt(fScreen, 64, 64, nullptr);
  EXPECT_NE(rt.GetTexture(), nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(textures[i]->HasDeviceTexture(), i < 4) << i;
  // A released texture comes back, refilled, on its next use.
  const int fills = textures[7]->Fills;
  // SIZE_MAX lifts the limit, so the released texture can be recreated and filled once more.
  fEngine->State().MemoryLimit = SIZE_MAX;
  EXPECT_NE(textures[7]->GetTexture(), nullptr);
  EXPECT_EQ(textures[7]->Fills, fills + 1);
}

TEST_F(ScreenTest, DeviceLossAndResizeRecreateEverythingOnTheNextScene) {
  TShader shader(fScreen, "videomask", "source");
  FilledTexture texture(fScreen, 32, 32);
  ASSERT_TRUE(fScreen.BeginScene());
  ASSERT_NE(shader.Get(), nullptr);
  ASSERT_NE(texture.GetTexture(), nullptr);
  const int fills = texture.Fills;
  int losses = 0;
  fScreen.OnLost = [&] { ++losses; };
  LogCapture log;
  fScreen.SimulateDeviceLoss();
  EXPECT_TRUE(log.Has("T3DRenderer9: DEVICE LOST!"));
  EXPECT_FALSE(fScreen.CanDraw());
  // The lost device is dealt with on the next BeginScene: OnLost runs once and a second renderer
  // is created.
  ASSERT_TRUE(fScreen.BeginScene());
  EXPECT_EQ(losses, 1);
  EXPECT_EQ(fEngine->State().RenderersCreated, 2);
  // The shader was made again by the screen itself; the texture on its next use.
  EXPECT_TRUE(shader.HasDeviceShader());
  EXPECT_TRUE(texture.ContentsLost);
  EXPECT_NE(texture.GetTexture(), nullptr);
  EXPECT_EQ(texture.Fills, fills + 1);
  // A resize: a new renderer, the shader again without being asked.
  fDevice.Bounds = {0, 0, 800, 600};
  // BeginScene notices the new bounds, logs them, and creates a third renderer. The shader is
  // created once for each renderer, three times in all.
  ASSERT_TRUE(fScreen.BeginScene());
  EXPECT_TRUE(log.Has("T3DScreen.BeginScene, R= 0, 0, 800, 600"));
  EXPECT_EQ(fEngine->State().RenderersCreated, 3);
  EXPECT_TRUE(shader.HasDeviceShader());
  EXPECT_EQ(Count("CreateShader videomask"), 3);
  // Monitor change.
  fDevice.Identity = 1;
  ASSERT_TRUE(fScreen.BeginScene());
  EXPECT_EQ(fEngine->State().RenderersCreated, 4);
}

TEST_F(ScreenTest, CameraProjectsAndHitTestingInverts) {
  // The expected values use a scale of 600 / (600 + z). For (800, 100, 300) the scale is 2/3, so X
  // = 500 + 300 · 2/3 = 700 and Y = 300 − 200 · 2/3 ≈ 166.67.
  fScreen.SetViewportAndProjection(0, 0, 1000, 600, 1000, 600);
  // c = (500, 300), H = 600.
  const TScreenPoint p = fScreen.Project({800, 100, 300});
  EXPECT_FLOAT_EQ(p.X, 500 + 300 * 600.0f / 900);
  EXPECT_FLOAT_EQ(p.Y, 300 - 200 * 600.0f / 900);
  // The point of a tilted plane under a screen point, and back.
  const TPoint3 o{200, 100, 50}, u{0.8f, 0, 0.6f}, v{0, 1, 0};
  // ab holds the plane coordinates along u and v. Projecting o + u·a + v·b must land back on the
  // screen point within 1e-3.
  const TScreenPoint ab = fScreen.ScreenToPlane({420, 260}, o, u, v);
  const TScreenPoint back = fScreen.Project(o + u * ab.X + v * ab.Y);
  EXPECT_NEAR(back.X, 420, 1e-3);
  EXPECT_NEAR(back.Y, 260, 1e-3);
  // A plane seen edge-on: the ray lies in it.
  try {
    // The plane y = 300, spanned by x and z, contains the ray through (700, 300), so there is no
    // single point to return and an assertion is raised.
    fScreen.ScreenToPlane({700, 300}, {0, 300, 0}, {1, 0, 0}, {0, 0, 1});
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertion &e) {
    EXPECT_EQ(e.Text(), " Degenerate object ");
  }
  // A projection whose fifth value is 0 makes ScreenToPlane raise the camera assertion.
  fScreen.SetProjection({1000, 600, 500, 300, 0});
  try {
    fScreen.ScreenToPlane({700, 300}, o, u, v);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertion &e) {
    EXPECT_EQ(e.Text(), "  Camera.Z = 0  ");
  }
}

TEST(ShaderLevel, FollowsVendorAndVersion) {
  struct Case {
    double Vendor, Version;
    int Level;
  };
  // Each case gives a vendor number and version, and the level expected for them.
  for (Case c : {Case{0, 1.4, 0}, Case{32902, 2.0, 1}, Case{32902, 2.9, 1}, Case{32902, 3.0, 2},
                 Case{4318, 2.0, 2}, Case{4098, 3.0, 2}, Case{0, 0, 0}})
    EXPECT_EQ(T3DEngine::ShaderLevelFor(c.Vendor, c.Version), c.Level) << c.Vendor << " " << c.Version;
}

class SoftQuadTest : public ScreenTest {
protected:
  std::vector<TVertex3D> Quad(TPoint3 o, TPoint3 u, TPoint3 v, std::array<bool, 4> edges) {
    // Every call sets the same 1000 × 600 viewport. The quad samples the source rectangle 0…100
    // with four corner colours at a size of 100 × 100.
    fScreen.SetViewportAndProjection(0, 0, 1000, 600, 1000, 600);
    return fScreen.SoftQuadVertices(o, u, v, {0, 0, 100, 100}, edges,
                                    {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}, 100, 100);
  }
  // Corners of the grid cells: the distinct positions.
  static std::vector<std::pair<float, float>> Positions(const std::vector<TVertex3D> &v) {
    std::vector<std::pair<float, float>> p;
    // Positions are rounded to a thousandth, so vertices shared by neighbouring cells merge; then
    // they are sorted and deduplicated.
    for (auto &x : v) p.emplace_back(std::round(x.X * 1000) / 1000, std::round(x.Y * 1000) / 1000);
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    return p;
  }
};

TEST_F(SoftQuadTest, OnlyTheFlaggedEdgeGetsARing) {
  const auto v = Quad({100, 100, 0}, {1, 0, 0}, {0, 1, 0}, {true, false, false, false});
  ASSERT_EQ(v.size(), 54u);
  // The corners and, one pixel to the left of the left edge, two ring vertices.
  const auto p = Positions(v);
  const std::vector<std::pair<float, float>> expect = {{99, 100}, {99, 200}, {100, 100},
                                                       {100, 200}, {200, 100}, {200, 200}};
  EXPECT_EQ(p, expect);
  for (auto &x : v)
    if (x.X < 99.5f) {
      EXPECT_EQ(x.Color >> 24, 0u); // the ring fades to transparent
      EXPECT_FLOAT_EQ(x.U0, -0.01f); // and samples just outside the source
    }
}

TEST_F(SoftQuadTest, DiagonalEdgeMovesOnePixelAlongBothAxes) {
  // A square turned by 45°: every screen edge is diagonal.
  const float s = std::sqrt(0.5f);
  // A unit square turned by 45° and scaled by 100. Each ring vertex is offset by 1 pixel along
  // both screen axes, which is why the loop looks for |dx| = |dy| = 1 at the top-left corner.
  const auto v = Quad({500, 200, 0}, {s, s, 0}, {-s, s, 0}, {true, true, true, true});
  // The top-left corner (500, 200) with its two ring neighbours at (±1, ±1) away.
  int neighbours = 0;
  for (auto &x : v)
    if (std::fabs(std::fabs(x.X - 500) - 1) < 1e-3 && std::fabs(std::fabs(x.Y - 200) - 1) < 1e-3) ++neighbours;
  EXPECT_GT(neighbours, 0);
  EXPECT_EQ(Positions(v).size(), 16u);
}

TEST_F(SoftQuadTest, DegenerateQuadsAreNotSoftened) {
  struct Case {
    const char *Name;
    TPoint3 U, V;
  };
  // The cases are: an edge of 0.0005 × 100 = 0.05 pixel, two nearly parallel edges, and a plane
  // seen edge-on. In each, the ring collapses and only four distinct 3D positions remain.
  for (Case c : {Case{"short edge", {0.0005f, 0, 0}, {0, 1, 0}},
                 Case{"oblique", {1, 0, 0}, {0.99f, 0.05f, 0}},
                 Case{"edge-on", {1, 0, 0}, {0, 0, 1}}}) {
    const auto v = Quad({300, 300, 0}, c.U, c.V, {true, true, true, true});
    std::vector<std::array<float, 3>> p;
    for (auto &x : v) p.push_back({x.X, x.Y, x.Z});
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    EXPECT_EQ(p.size(), 4u) << c.Name; // only the corners: every ring cell has zero width
  }
}

} // namespace
} // namespace kel::test
