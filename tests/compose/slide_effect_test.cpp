// Custom transitions from effect slides: choosing and loading the entry, the effect time,
// the background rule, and frames drawn through the placeholders.
#include <gtest/gtest.h>

#include <set>

#include "compose/effect_runner.h"
#include "compose/slide_effect_buffer.h"
#include "core/random.h"
#include "core/stream.h"
#include "model/named_pictures.h"
#include "render/render_fixture.h"
#include "show/file_accessor.h"
#include "show/file_source.h"
#include "transition_test_util.h"

namespace kel {
namespace {

using test::Blend;
using test::ColorNear;

// B (placeholder 2) grows from half size to full; A (placeholder 1) fades out above it, over
// a green background of the effect slide's own, from 0 to 1000 ms.
std::string FadeEntry(const std::string &extra = "") {
  // FadeEntry returns a one-slide show of 400 × 300 that ends at 1000 ms. The `extra` text goes
  // right after the [Slide1] header, so its lines become keys of the slide itself and not of
  // either object. Both objects have keypoints at 0 and 1000 ms, spanning the slide's whole time.
  return "[Main]\nopt_slidescount=1\nopt_scr_width=400\nopt_scr_height=300\nopt_synchpos1=1000\n"
         "opt_bstyle=1\nopt_bname=65280\n[Slide1]\n" + extra +
         "object b:Image\n  ReplaceWithEffectBuffer=2\n  object kp:keypoint\n    Time=0\n    ScaleX=50\n    ScaleY=50\n  end\n"
         "  object kp:keypoint\n    Time=1000\n  end\nend\n"
         "object a:Image\n  ReplaceWithEffectBuffer=1\n  object kp:keypoint\n    Time=0\n  end\n"
         "  object kp:keypoint\n    Time=1000\n    Opacity=0\n  end\nend\n";
}

// The fixture serves effect entries from memory, so no show file is read from disk.
class SlideEffect : public ::testing::Test {
protected:
  SlideEffect() : fAccessor(MakeRef<TMappedFileSource>()) {
    // Names the mapped file source cannot find are looked up here in fEntries. An unknown name
    // gives nullptr, and that is the way "missing.kel" and "gone.kel" fail to load.
    fAccessor.SetFallbackOpener([this](UStringView name) -> std::unique_ptr<TStream> {
      auto it = fEntries.find(ToUtf8(name));
      if (it == fEntries.end()) return nullptr;
      return std::make_unique<TMemoryStream>(it->second);
    });
    // The three entries have the same text, so a random pick among them can be told apart only by
    // EntryName.
    fEntries["fade.kel"] = FadeEntry();
    fEntries["other.kel"] = FadeEntry();
    fEntries["third.kel"] = FadeEntry();
  }
  // Build always uses a 400 × 300 area at the origin; only the custom text varies.
  std::unique_ptr<TDrawFilter> Build(const std::string &custom) {
    return BuildSlideEffect(&fAccessor, FromUtf8(custom), {0, 0, 400, 300});
  }
  // fEntries is declared before fAccessor, so it is built first and destroyed last, and it
  // outlives the opener that reads it. Entries added later inside a test are found too, because
  // the lookup happens at open time.
  std::map<std::string, std::string> fEntries;
  TFileAccessor fAccessor;
};

TEST_F(SlideEffect, ChoosingTheEntry) {
  // An empty text and a text made only of separators name no entry, so nothing is built.
  EXPECT_EQ(Build(""), nullptr);
  EXPECT_EQ(Build("||"), nullptr);
  EXPECT_EQ(Build("missing.kel"), nullptr);
  fEntries["noslides.kel"] = "[Main]\nopt_slidescount=0\n";
  EXPECT_EQ(Build("noslides.kel"), nullptr);
  // The explicit length of 10 keeps the embedded NUL byte in the string. These bytes do not load
  // as a show, so no filter is built.
  fEntries["garbage.kel"] = std::string("\xff\xfe\x00garbage", 10);
  EXPECT_EQ(Build("garbage.kel"), nullptr);
  // An area of no size has no effect slide to show (its scale would be 0).
  EXPECT_EQ(BuildSlideEffect(&fAccessor, u"fade.kel", {0, 0, 0, 0}), nullptr);
  // An area only 0.2 wide also gives no effect, as does the empty one above.
  EXPECT_EQ(BuildSlideEffect(&fAccessor, u"fade.kel", {10, 10, 10.2, 300}), nullptr);
  // Leading and trailing separators are ignored, and the single name between them is used.
  auto f = Build("|fade.kel|");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Kind(), TFilterKind::Custom);
  EXPECT_EQ(dynamic_cast<TSlideEffFilter &>(*f).EntryName, u"fade.kel");
  // Several names: one of them at random each time.
  RandomSeed(7);
  std::set<UString> seen;
  for (int i = 0; i < 24; ++i) {
    auto g = Build("fade.kel|other.kel|third.kel");
    ASSERT_NE(g, nullptr);
    seen.insert(dynamic_cast<TSlideEffFilter &>(*g).EntryName);
  }
  EXPECT_GE(seen.size(), 2u);
  for (const UString &name : seen) EXPECT_TRUE(name == u"fade.kel" || name == u"other.kel" || name == u"third.kel");
  // Through the builder: a custom text that finds nothing is a cross-fade, which draws
  // as one (dispatch goes by the object built, not by the class number).
  TEffectParams p = test::NoEdge();
  p.Custom = u"missing.kel";
  // The hook returns nullptr for the missing entry, so BuildTransition falls back to a mask
  // filter. That filter still reports class 18.
  auto fade = BuildTransition({0, 0, 400, 300}, 18, 0, p, 1000, [this](const TEffectParams &params, const TAreaRect &a) {
    return BuildSlideEffect(&fAccessor, params.Custom, a);
  });
  EXPECT_EQ(fade->Kind(), TFilterKind::Mask);
  EXPECT_EQ(fade->Class, 18);
}

TEST_F(SlideEffect, SlideKeysTimeAndBackground) {
  // The three keys go on the slide through `extra`, and the filter reads them back as CoverMode,
  // TransparentBg and BackgroundMode.
  fEntries["keys.kel"] = FadeEntry("CoverMode=1\nTransparentBg=1\nCustomEffBg=3\n");
  auto f = Build("keys.kel");
  ASSERT_NE(f, nullptr);
  auto &e = dynamic_cast<TSlideEffFilter &>(*f);
  EXPECT_EQ(e.CoverMode, 1);
  EXPECT_TRUE(e.TransparentBg);
  EXPECT_EQ(e.BackgroundMode, 3);
  ASSERT_NE(e.EffectSlide(), nullptr);
  const double start = e.EffectSlide()->Timing.Start, end = e.EffectSlide()->Timing.End;
  EXPECT_LT(start, end);
  // SetEffectProgress maps progress p to start + p·(end − start) and returns that time. For
  // example, 0.5 gives the midpoint. A NaN progress falls back to start.
  EXPECT_DOUBLE_EQ(e.SetEffectProgress(0), start);
  EXPECT_DOUBLE_EQ(e.SetEffectProgress(1), end) << "at the end the effect slide shows its end time";
  EXPECT_DOUBLE_EQ(e.SetEffectProgress(0.5), start + (end - start) / 2);
  EXPECT_DOUBLE_EQ(e.SetEffectProgress(std::nan("")), start);
  // Mode 3 half-way: A's background under B's at weight ½.
  TKelSlideHost host;
  // Two bare slides on one host stand in for A and B: A's first background layer is red, B's is
  // blue.
  TKelSlide a(&host, 0), b(&host, 0);
  a.Background[0].ColorA.r = 255;
  b.Background[0].ColorA.b = 255;
  // Mode 3 copies A's background into layer 0 and B's into layer 1, and sets SecondWeight to the
  // progress passed in.
  e.ApplyBackground(&a, &b, 0.5);
  EXPECT_EQ(e.EffectSlide()->Background[0].ColorA.r, 255);
  EXPECT_EQ(e.EffectSlide()->Background[1].ColorA.b, 255);
  EXPECT_FLOAT_EQ(e.EffectSlide()->SecondWeight, 0.5f);
  // Mode 2 takes B's background alone with no second weight. Mode 0 puts back the effect slide's
  // own background.
  e.BackgroundMode = 2;
  e.ApplyBackground(&a, &b, 0.5);
  EXPECT_EQ(e.EffectSlide()->Background[0].ColorA.b, 255);
  EXPECT_FLOAT_EQ(e.EffectSlide()->SecondWeight, 0);
  e.BackgroundMode = 0;
  e.ApplyBackground(&a, &b, 0.5);
  EXPECT_EQ(e.EffectSlide()->Background[0].ColorA.g, 255) << "its own green again";
}

// The picture text must be "SlideEffectBufferN, w, h" with N only 1 or 2. Both sizes must be
// numbers within bounds: 1 is accepted, while 0 and 99999 are rejected. A missing field fails too.
TEST(EffectBufferPicture, OnlyTheTwoSlidesAndSaneSizes) {
  auto one = MakeEffectBufferPicture(u"SlideEffectBuffer1, 640, 480");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->Width(), 640);
  EXPECT_EQ(one->Height(), 480);
  EXPECT_TRUE(MakeEffectBufferPicture(u"SlideEffectBuffer2, 1, 1"));
  for (const char16_t *bad : {u"SlideEffectBuffer3, 640, 480", u"SlideEffectBuffer0, 640, 480",
                              u"SlideEffectBuffer-1, 640, 480", u"SlideEffectBuffer1, 0, 480",
                              u"SlideEffectBuffer1, 640, 99999", u"SlideEffectBuffer1, 640", u"SlideEffectBuffer1",
                              u"SlideEffectBuffer1, a, b", u"SlideEffectBuffer12, 640, 480"})
    EXPECT_FALSE(MakeEffectBufferPicture(bad)) << ToUtf8(bad);
}

// Open may skip the test when no GL device is available; SetUp then returns before building the
// accessor, which serves only fade.kel.
class SlideEffectPixels : public test::GLDrawerTest {
protected:
  void SetUp() override {
    Open(400, 300);
    if (IsSkipped()) return;
    fAccessor = std::make_unique<TFileAccessor>(MakeRef<TMappedFileSource>());
    fAccessor->SetFallbackOpener([](UStringView name) -> std::unique_ptr<TStream> {
      if (name != u"fade.kel") return nullptr;
      return std::make_unique<TMemoryStream>(FadeEntry());
    });
  }
  void TearDown() override {
    // The drawer fixture is torn down first, and the accessor is released after it.
    test::GLDrawerTest::TearDown();
    fAccessor.reset();
  }
  std::unique_ptr<TFileAccessor> fAccessor;
};

class TSolid : public TDrawItem {
public:
  TSolid(uint32_t color) : Image(test::SolidPicture(400, 300, color)) {}
  void Draw(TDeviceDrawer &d) override {
    TImageDrawParams p;
    p.Smooth = false;
    // The quad is centred at (200, 150) with half-extent vectors (200, 0) and (0, 150), so it
    // covers the whole 400 × 300 area.
    static_cast<T3DDrawer &>(d).DrawImage(Image, {200, 150, 0}, {200, 0, 0}, {0, 150, 0}, p);
  }
  TRenderImage Image;
};

TEST_F(SlideEffectPixels, PlaceholdersShowTheTwoSlides) {
  TSolid a(0xFFFF0000), b(0xFF0000FF);
  // With class 18 and a CustomHook, DrawTransition builds the filter through the hook on its first
  // draw and stores it in f.Built.
  TKelFilter f;
  f.EffectClass = 18;
  f.Duration = 1000;
  f.Params = test::NoEdge();
  f.Params.Custom = u"fade.kel";
  TFileAccessor *accessor = fAccessor.get();
  f.CustomHook = [accessor](const TEffectParams &p, const TAreaRect &area) {
    return BuildSlideEffect(accessor, p.Custom, area);
  };
  f.Elapsed = 500;
  TPixelBuffer out = Frame(0xFF000000, [&](T3DDrawer &d) { d.DrawTransition(&a, &b, f); });
  ASSERT_TRUE(f.Built);
  EXPECT_EQ(f.Built->Kind(), TFilterKind::Custom);
  // Half-way: B at ¾ size (50…350 × 37.5…262.5) under A at half opacity; outside B the
  // effect slide's green.
  EXPECT_TRUE(ColorNear(out.Pixel(200, 150), Blend(0xFFFF0000, 0xFF0000FF, 0.5), 3));
  EXPECT_TRUE(ColorNear(out.Pixel(10, 10), Blend(0xFFFF0000, 0xFF00FF00, 0.5), 3));
  // After the frame, both pool targets used for the placeholders are free again, and the render
  // target stack is back to the screen alone.
  EXPECT_EQ(fDrawer->FullPool().FreeCount(), 2u) << "both targets came back";
  EXPECT_EQ(fDrawer->Screen().RenderTargetDepth(), 1u);
  // A missing entry: the cross-fade.
  TKelFilter g;
  g.EffectClass = 18;
  g.Duration = 1000;
  g.Params.Custom = u"gone.kel";
  g.CustomHook = f.CustomHook;
  g.Elapsed = 250;
  out = Frame(0xFF000000, [&](T3DDrawer &d) { d.DrawTransition(&a, &b, g); });
  EXPECT_TRUE(ColorNear(out.Pixel(200, 150), Blend(0xFF0000FF, 0xFFFF0000, 64 / 255.0), 3));
}

} // namespace
} // namespace kel
