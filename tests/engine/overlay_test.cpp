#include <gtest/gtest.h>

#include <cmath>

#include "engine/third_slide.h"
#include "engine_fixture.h"

namespace kel::test {
namespace {

TEST(PlaceLogo, HalvesUntilLessThanTwiceTheShownSize) {
  TLogoPlacement p = PlaceLogo({2000, 1000}, {0, 0, 1920, 1080}, 10, 4, 0, 1);
  EXPECT_EQ(p.Halvings, 3) << "2000 x 1000 → 1000 x 500 → 500 x 250 → 250 x 125";
  EXPECT_FLOAT_EQ(p.Rect.Height(), 108);
  EXPECT_FLOAT_EQ(p.Rect.Width(), 216);
}

TEST(PlaceLogo, PositionsInTheSlideRectangle) {
  struct TCase {
    int32_t position;
    double offset;
    float left, top;
  } cases[] = {
      {4, 0, 852, 486},   // centre
      {9, 0, 852, 486},   // any value above 8 centres too
      {7, 0, 1704, 972},  // right-bottom
      {5, 0, 0, 0},       // left-top
      {5, 10, 96, 54},    // left-top, 10 % of half the rectangle inwards
      {0, 0, 0, 486},     // left
      {3, 0, 852, 972},   // bottom
  };
  for (const TCase &c : cases) {
    TLogoPlacement p = PlaceLogo({2000, 1000}, {0, 0, 1920, 1080}, 10, c.position, c.offset, 1);
    EXPECT_FLOAT_EQ(p.Rect.Left, c.left) << "position " << c.position << " offset " << c.offset;
    EXPECT_FLOAT_EQ(p.Rect.Top, c.top) << "position " << c.position << " offset " << c.offset;
  }
}

TEST(PlaceLogo, DegenerateInputGivesNoLogo) {
  EXPECT_EQ(PlaceLogo({0, 100}, {0, 0, 640, 480}, 10, 4, 0, 1).Rect.Width(), 0);
  EXPECT_EQ(PlaceLogo({100, 100}, {0, 0, 640, 480}, -5, 4, 0, 1).Rect.Width(), 0);
  EXPECT_EQ(PlaceLogo({100, 100}, {0, 0, 640, 480}, std::nan(""), 4, 0, 1).Rect.Width(), 0);
}

class OverlayTest : public ::testing::Test {
protected:
  void SetUp() override {
    fAccessor = MemoryAccessor();
    fOverlay = std::make_unique<TThirdSlide>(fAccessor.get(), nullptr, TIntRect{0, 0, 640, 480}, TThirdSlide::TCallbacks{},
                                             TIntSize{640, 480}, TIntSize{640, 480}, 1.0f, 10000);
    fOverlay->Now = [this] { return fNow; };
  }
  std::unique_ptr<TKelDialog> Dialog(const char16_t *name, bool pause = false) {
    auto d = std::make_unique<TKelDialog>(nullptr, 0);
    d->DialogName = name;
    d->DialogPause = pause;
    return d;
  }
  void Frame() { fDrawer.DrawItem(*fOverlay); }
  double Level(size_t i) { return fOverlay->Dialog(i)->MasterOpacity; }

  double fNow = 1000;
  std::unique_ptr<TFileAccessor> fAccessor;
  std::unique_ptr<TThirdSlide> fOverlay;
  TRecordingController::TNoDrawer fDrawer;
};

TEST_F(OverlayTest, DialogFadesInAndOutIn200Ms) {
  fOverlay->ShowDialog(Dialog(u"help"));
  ASSERT_EQ(fOverlay->DialogCount(), 1u);
  EXPECT_TRUE(fOverlay->IsDialogOpen());
  fOverlay->SetTime(0);
  EXPECT_EQ(Level(0), 0) << "the fade waits for the dialog's first frame";
  Frame();
  fOverlay->SetTime(0); // the fade starts now
  fNow += 100;
  fOverlay->SetTime(0);
  EXPECT_NEAR(Level(0), 50, 0.01);
  EXPECT_TRUE(fOverlay->NeedsDrawing());
  fNow += 150;
  fOverlay->SetTime(0);
  EXPECT_EQ(Level(0), 100);

  // Showing the open dialog again closes it with a fade; a new dialog meanwhile is dropped.
  fOverlay->ShowDialog(Dialog(u"help"));
  EXPECT_EQ(fOverlay->DialogCount(), 1u);
  fOverlay->SetTime(0);
  fOverlay->ShowDialog(Dialog(u"other"));
  EXPECT_EQ(fOverlay->DialogCount(), 1u);
  fNow += 100;
  fOverlay->SetTime(0);
  EXPECT_NEAR(Level(0), 50, 0.01);
  fNow += 100;
  fOverlay->SetTime(0);
  EXPECT_EQ(Level(0), 0);
  fOverlay->SetTime(0);
  EXPECT_EQ(fOverlay->DialogCount(), 0u) << "removed once below 1";
  EXPECT_FALSE(fOverlay->IsDialogOpen());
}

TEST_F(OverlayTest, NavigationClosesPausingDialogs) {
  fOverlay->ShowDialog(Dialog(u"a", true));
  fOverlay->ShowDialog(Dialog(u"b", false));
  fOverlay->ShowDialog(Dialog(u"c", true));
  EXPECT_TRUE(fOverlay->IsPausingDialogOpen());
  fOverlay->CloseDialogsOnNavigation();
  // "a" goes at once; "c" (the topmost pausing one) fades out.
  ASSERT_EQ(fOverlay->DialogCount(), 2u);
  EXPECT_EQ(fOverlay->Dialog(0)->DialogName, u"b");
  EXPECT_EQ(fOverlay->TopDialog()->DialogName, u"c");
  Frame();
  fOverlay->SetTime(0);
  fNow += 300;
  fOverlay->SetTime(0);
  fOverlay->SetTime(0);
  ASSERT_EQ(fOverlay->DialogCount(), 1u);
  EXPECT_FALSE(fOverlay->IsPausingDialogOpen());
}

TEST_F(OverlayTest, MissingLogoFileShowsThePlaceholder) {
  auto text = ProjectText("[Main]\nopt_logo=1\nopt_logo_fn=logo.png\nopt_logo_size=20\nopt_logo_pos=7\n");
  TThirdSlide overlay(fAccessor.get(), text.get(), {0, 0, 640, 480}, {}, {640, 480}, {640, 480}, 1, 1000);
  ASSERT_GE(overlay.LogoIndex(), 0);
  const TOverlayItem &logo = overlay.Items()[static_cast<size_t>(overlay.LogoIndex())];
  ASSERT_TRUE(logo.Picture);
  EXPECT_FLOAT_EQ(logo.Rect.Height(), 96);
  EXPECT_FLOAT_EQ(logo.Rect.Bottom, 480);
  EXPECT_FLOAT_EQ(logo.Rect.Right, 640);
}

TEST(Application, DeliversInOrderAndDropsEventsOfGoneHandlers) {
  TApplication app;
  std::vector<int32_t> seen;
  int32_t a = app.RegisterHandler([&](TEventData &d) { seen.push_back(static_cast<TModeData &>(d).Paused ? 1 : 0); });
  int32_t b = app.RegisterHandler([&](TEventData &) { seen.push_back(7); });
  int wakes = 0;
  app.Wake = [&] { ++wakes; };
  app.Post(a, std::make_unique<TModeData>(true));
  app.Post(b, std::make_unique<TModeData>(false));
  app.Post(a, std::make_unique<TModeData>(false));
  EXPECT_EQ(wakes, 3);
  app.UnregisterHandler(b);
  app.Post(b, std::make_unique<TModeData>(false));
  EXPECT_EQ(app.ProcessPosted(), 2);
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(app.Pending(), 0u);
}

} // namespace
} // namespace kel::test
