// The drawer's frame bracket, nesting, sharpness passes and fall-backs, checked on the
// recording device (no GL).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/exceptions.h"
#include "core/log.h"
#include "render/3d_drawer.h"
#include "render/null_device.h"

namespace kel::test {
namespace {

// A draw item that logs into the shared call list when drawn, reports Sharpness through Number(),
// may draw a child through the drawer, and may throw after drawing.
struct RecordingItem : TDrawItem {
  std::vector<std::string> *Calls;
  double Sharpness = 0;
  bool Throw = false;
  TDrawItem *Child = nullptr;
  explicit RecordingItem(std::vector<std::string> *calls) : Calls(calls) {}
  double Number() const override { return Sharpness; }
  void Draw(TDeviceDrawer &d) override {
    Calls->push_back("item draws");
    // Drawing the child through d inside the parent's Draw makes a nested draw, which must stay in
    // the parent's frame.
    if (Child) d.DrawItem(*Child);
    // Throws after any child has drawn, so the test can check the cleanup that follows a failed
    // draw.
    if (Throw) throw std::runtime_error("draw failed");
  }
};

class DrawerOrder : public ::testing::Test {
protected:
  void SetUp() override {
    fDevice.Bounds = {0, 0, 1000, 600};
    // Frame callback codes go into the same list as the engine calls, so their order around
    // BeginScene and EndScene can be checked.
    fDrawer.FrameCallback = [this](int code, TDrawItem *) { Calls().push_back("frame " + std::to_string(code)); };
  }
  void Init() { fDrawer.Init(&fDevice); }
  // The recording engine's list; the engine, the items and the frame callback all append to it.
  std::vector<std::string> &Calls() { return fEngine->State().Calls; }
  std::vector<std::string> Matching(const std::string &prefix) {
    std::vector<std::string> out;
    for (auto &c : Calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  // The position of the first equal call, or Calls().size() when it is absent, so the EXPECT_LT
  // chain ending at 600 also proves that each call was found.
  size_t IndexOf(const std::string &call) {
    return std::find(Calls().begin(), Calls().end(), call) - Calls().begin();
  }
  std::shared_ptr<TNullEngine> fEngine = std::make_shared<TNullEngine>();
  TDrawDevice fDevice;
  // Declared after fEngine so the engine already exists when the drawer is built from it.
  T3DDrawer fDrawer{fEngine};
};

TEST_F(DrawerOrder, OperationsBeforeInitFail) {
  // Without Init, each entry point throws EAssertion.
  EXPECT_THROW(fDrawer.BeginDraw(), EAssertion);
  EXPECT_THROW(fDrawer.DrawBox({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {}), EAssertion);
  RecordingItem item(&Calls());
  EXPECT_THROW(fDrawer.DrawItem(item), EAssertion);
}

TEST_F(DrawerOrder, TopLevelItemOpensDrawsClosesAndPresents) {
  Init();
  RecordingItem child(&Calls()), item(&Calls());
  item.Child = &child;
  int after = 0;
  item.AfterDraw = [&] { ++after; };
  // Clears what Init recorded, so the indices below count only this draw.
  Calls().clear();
  EXPECT_TRUE(fDrawer.DrawItem(item));
  const size_t begin = IndexOf("BeginScene"), f0 = IndexOf("frame 0"), draw = IndexOf("item draws"),
               f3 = IndexOf("frame 3"), end = IndexOf("EndScene"), present = IndexOf("Present");
  EXPECT_LT(begin, f0);
  EXPECT_LT(f0, draw);
  EXPECT_LT(draw, f3);
  EXPECT_LT(f3, end);
  EXPECT_LT(end, present);
  EXPECT_LT(present, Calls().size());
  // The nested item drew inside the same frame.
  EXPECT_EQ(Matching("item draws").size(), 2u);
  EXPECT_EQ(Matching("BeginScene").size(), 1u);
  EXPECT_EQ(after, 1);
  // A failing draw still closes the frame and runs the after-draw hook.
  item.Child = nullptr;
  item.Throw = true;
  Calls().clear();
  EXPECT_THROW(fDrawer.DrawItem(item), std::runtime_error);
  EXPECT_EQ(after, 2);
  EXPECT_EQ(fDrawer.DrawCounter, 0);
  // The frame is still closed exactly once after the throw.
  EXPECT_EQ(Matching("frame 3").size(), 1u);
}

TEST_F(DrawerOrder, StillCaptureEndsTheSceneWithoutPresenting) {
  Init();
  RecordingItem item(&Calls());
  fDrawer.StillCapture = true;
  Calls().clear();
  EXPECT_TRUE(fDrawer.DrawItem(item));
  EXPECT_EQ(Matching("EndScene").size(), 1u);
  EXPECT_EQ(Matching("Present").size(), 0u);
}

// Strength and step of each 7-tap pass, read back from the recorded constants.
struct BlurPass {
  double Strength, Step;
};
// Reads each "SetShaderConstants 0 2:" line; substr(23) skips that 23-character prefix. The
// strength is the first constant divided by 0.065722, so that constant reads as 1, and the step is
// the fifth constant.
std::vector<BlurPass> BlurPasses(const std::vector<std::string> &calls) {
  std::vector<BlurPass> out;
  for (auto &c : calls) {
    if (c.rfind("SetShaderConstants 0 2:", 0) != 0) continue;
    std::istringstream in(c.substr(23));
    double v[8];
    for (double &x : v) in >> x;
    out.push_back({v[0] / 0.065722, v[4]});
  }
  return out;
}

TEST_F(DrawerOrder, BlurPassesFollowTheRadius) {
  Init();
  fDrawer.SetLogicalViewport({}, 1000, 600);
  struct Case {
    double Radius;
    std::vector<double> Strengths; // per pass
    std::vector<int> Steps;        // in texels
  };
  // The partial strengths expected for radii 30 and 10: log2(15/7) − 1 ≈ 0.0995 and (5 − 1)/6 ≈
  // 0.667.
  const double s15 = std::log2(15.0 / 7) - 1;
  const double s10 = (5.0 - 1) / 6;
  // Passes come in pairs: radius 10 gives one pair at partial strength, 28 gives two full-strength
  // pairs at steps 1 and 2, and 30 adds a third pair at step 4 with partial strength.
  for (const Case &c : {Case{0, {0, 0}, {1, 1}}, Case{10, {s10, s10}, {1, 1}},
                        Case{30, {1, 1, 1, 1, s15, s15}, {1, 1, 2, 2, 4, 4}},
                        Case{28, {1, 1, 1, 1}, {1, 1, 2, 2}}}) {
    RecordingItem item(&Calls());
    Calls().clear();
    if (c.Radius == 0) {
      // A sharpness of 0 is no blur at all; the blur of radius 0 itself still runs its
      // two passes at strength 0.
      fDrawer.DrawItem(item);
      EXPECT_TRUE(BlurPasses(Calls()).empty());
      fDrawer.BeginDraw();
      fDrawer.BlurItem(item, 0);
      fDrawer.EndDraw();
    } else {
      item.Sharpness = c.Radius; // radius = v / 1000 × W with W = 1000
      fDrawer.DrawItem(item);
    }
    const auto passes = BlurPasses(Calls());
    ASSERT_EQ(passes.size(), c.Strengths.size()) << "radius " << c.Radius;
    for (size_t i = 0; i < passes.size(); ++i) {
      EXPECT_NEAR(passes[i].Strength, c.Strengths[i], 1e-4) << "radius " << c.Radius << " pass " << i;
      // Half-size targets of 512 × 512 (the pool of 500 × 300 rounded up).
      EXPECT_NEAR(passes[i].Step * 512, c.Steps[i], 1e-4) << "radius " << c.Radius << " pass " << i;
    }
    // The sharpness callback runs only for a nonzero sharpness.
    EXPECT_EQ(Matching("frame 1").size(), c.Radius == 0 ? 0u : 1u);
    // At radius 0 the item is drawn twice: once by DrawItem and once by BlurItem.
    EXPECT_EQ(Matching("item draws").size(), c.Radius == 0 ? 2u : 1u);
  }
  // Radius 1: one cross-fade with alpha (0.5 − 1e-5)/0.99999.
  RecordingItem item(&Calls());
  item.Sharpness = 1;
  Calls().clear();
  fDrawer.DrawItem(item);
  // Radius 1 runs no 7-tap pass, only one cross-fade.
  EXPECT_TRUE(BlurPasses(Calls()).empty());
  const auto mix = Matching("SetShaderConstants 0 1:");
  ASSERT_EQ(mix.size(), 1u);
  // substr(24) skips the 23-character prefix and the separator after it; the alpha expected is
  // (0.5 − 1e-5)/0.99999 ≈ 0.499995.
  EXPECT_NEAR(std::stod(mix[0].substr(24)), (0.5 - 1e-5) / 0.99999, 1e-5);
  // Every target went back to its pool.
  EXPECT_EQ(fDrawer.FullPool().FreeCount(), 1u);
  EXPECT_EQ(fDrawer.HalfPool().FreeCount(), 2u);
}

TEST_F(DrawerOrder, NegativeSharpnessSharpensWhereShadersAllow) {
  std::vector<std::string> lines;
  // Log lines are captured so the unsharp message can be checked.
  TKelLog::Instance().OpenSink([&](std::string_view l) { lines.emplace_back(l); });
  Init();
  fDrawer.SetLogicalViewport({}, 1000, 600);
  RecordingItem item(&Calls());
  item.Sharpness = -2; // amount = 2/100 × 1000
  fDrawer.DrawItem(item);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "apply unsharp, amount= 20"), lines.end());
  // The unsharp pass sets its constants once.
  EXPECT_EQ(Matching("SetShaderConstants 0 3:").size(), 1u);
  // Shader level 1 (version 2 on the vendor 32902): sharpening is skipped, the item drawn.
  auto engine = std::make_shared<TNullEngine>();
  engine->State().Vendor = 32902;
  engine->State().PixelShaderVersion = 2.0;
  T3DDrawer weak(engine);
  weak.Init(&fDevice);
  weak.SetLogicalViewport({}, 1000, 600);
  RecordingItem item2(&engine->State().Calls);
  item2.Sharpness = -2;
  lines.clear();
  weak.DrawItem(item2);
  // The item is still drawn once, and the unsharp message is absent.
  EXPECT_EQ(std::count(engine->State().Calls.begin(), engine->State().Calls.end(), "item draws"), 1);
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "apply unsharp, amount= 20"), lines.end());
  // The sink's lambda refers to the local lines, so it is closed before lines goes out of scope.
  TKelLog::Instance().Close();
}

TEST_F(DrawerOrder, InitAfterCloseKeepsTheShaders) {
  std::vector<std::string> lines;
  TKelLog::Instance().OpenSink([&](std::string_view l) { lines.emplace_back(l); });
  Init();
  TShader *unsharp = fDrawer.FindShader("unsharp");
  fDrawer.Close();
  Init();
  // The same pointer shows that Close kept the shader and the second Init did not make a new one.
  EXPECT_EQ(fDrawer.FindShader("unsharp"), unsharp);
  // Init logs on every call, Close on each of its calls.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "T3DDrawer.Init"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "T3DDrawer.Close"), 1);
  TKelLog::Instance().Close();
}

TEST_F(DrawerOrder, VideoTargetsFollowTheShaderLevel) {
  Init();
  struct Case {
    bool Grey, Rgba;
    int Plane;
  };
  for (Case c : {Case{false, false, T3DYUV::kPlaneY}, Case{true, false, T3DYUV::kPlaneGrey},
                 Case{false, true, T3DYUV::kPlaneRGBA}}) {
    T3DYUV *t = fDrawer.CreateYUV(720, 576, c.Grey, c.Rgba);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->Plane(c.Plane), nullptr);
    fDrawer.ReleaseYUV(t);
  }
  // Too large for the device, or empty: no target.
  EXPECT_EQ(fDrawer.CreateYUV(5000, 10, false, false), nullptr);
  // A zero width gives no target, as does a width of 5000, which is too large for the device.
  EXPECT_EQ(fDrawer.CreateYUV(0, 10, false, false), nullptr);
  // A locked target cannot be released.
  T3DYUV *t = fDrawer.CreateYUV(64, 64, false, false);
  int pitch;
  t->Lock(T3DYUV::kPlaneY, pitch);
  // Releasing a locked target throws; once it is unlocked, the release succeeds.
  EXPECT_THROW(fDrawer.ReleaseYUV(t), EAssertion);
  t->Unlock(T3DYUV::kPlaneY);
  fDrawer.ReleaseYUV(t);
  // No shaders: one grey plane, drawn as an ordinary texture.
  auto engine = std::make_shared<TNullEngine>();
  engine->State().PixelShaderVersion = 1.4;
  T3DDrawer plain(engine);
  plain.Init(&fDevice);
  T3DYUV *g = plain.CreateYUV(64, 64, false, false);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Plane(T3DYUV::kPlaneY), nullptr);
  EXPECT_NE(g->Plane(T3DYUV::kPlaneGrey), nullptr);
  plain.BeginDraw();
  // Cleared after BeginDraw, so the counts below cover only DrawVideo.
  engine->State().Calls.clear();
  plain.DrawVideo(*g, {32, 32, 0}, {32, 0, 0}, {0, 32, 0}, {});
  EXPECT_EQ(std::count(engine->State().Calls.begin(), engine->State().Calls.end(), "SetShader"), 0);
  // The grey plane is drawn with no SetShader call and a single "DrawTriangles 6" call.
  EXPECT_EQ(std::count(engine->State().Calls.begin(), engine->State().Calls.end(), "DrawTriangles 6"), 1);
}

} // namespace
} // namespace kel::test
