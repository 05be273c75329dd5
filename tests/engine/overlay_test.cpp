/*
 * Checks the show overlay's parts: PlaceLogo's sizing and placement arithmetic, dialog fading, the
 * classic navigation bar and TApplication's queue of posted events. The overlay reads time through
 * an injected Now function, so tests move a plain double forward and call SetTime to let fades
 * advance in exact steps. Fades only start after a frame is drawn or a pointer event arrives, so
 * tests draw with a recording drawer or send moves before they time anything. The panel tests
 * first write the classic skin's pictures and ini file to disk, because the bar is built from a
 * skin file named in the project text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <filesystem>
#include <fstream>

#include "engine/overlay.h"
#include "engine_fixture.h"
#include "image/png_writer.h"
#include "ui/nav_fixtures.h"

namespace kel::test {
namespace {

TEST(PlaceLogo, HalvesUntilLessThanTwiceTheShownSize) {
  // The shown height is 10 % of 1080, which is 108, and the width follows the picture's 2:1 ratio,
  // 216. Halving stops at 250 x 125, the first size under twice 216 x 108.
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
  // The logo is 216 x 108 in a 1920 x 1080 rectangle. Centring gives (1920 − 216) / 2 = 852 and
  // (1080 − 108) / 2 = 486, and the far edges give 1704 and 972.
  for (const TCase &c : cases) {
    TLogoPlacement p = PlaceLogo({2000, 1000}, {0, 0, 1920, 1080}, 10, c.position, c.offset, 1);
    EXPECT_FLOAT_EQ(p.Rect.Left, c.left) << "position " << c.position << " offset " << c.offset;
    EXPECT_FLOAT_EQ(p.Rect.Top, c.top) << "position " << c.position << " offset " << c.offset;
  }
}

TEST(PlaceLogo, DegenerateInputGivesNoLogo) {
  // A zero picture side, a negative or NaN size and a zero size all give an empty rectangle
  // instead of a placement.
  EXPECT_EQ(PlaceLogo({0, 100}, {0, 0, 640, 480}, 10, 4, 0, 1).Rect.Width(), 0);
  EXPECT_EQ(PlaceLogo({100, 100}, {0, 0, 640, 480}, -5, 4, 0, 1).Rect.Width(), 0);
  EXPECT_EQ(PlaceLogo({4000, 3000}, {0, 0, 640, 480}, 0, 4, 0, 1).Rect.Width(), 0); // the halving ends
  EXPECT_EQ(PlaceLogo({100, 100}, {0, 0, 640, 480}, std::nan(""), 4, 0, 1).Rect.Width(), 0);
}

class OverlayTest : public ::testing::Test {
protected:
  void SetUp() override {
    fAccessor = MemoryAccessor();
    // The overlay has no project text, so it holds only what the tests add; its clock is the
    // fixture's fNow, which starts at 1000.
    fOverlay = std::make_unique<TShowOverlay>(fAccessor.get(), nullptr, TIntRect{0, 0, 640, 480},
                                              TShowOverlay::TCallbacks{}, TIntSize{640, 480}, TIntSize{640, 480}, 1.0f,
                                              10000);
    fOverlay->Now = [this] { return fNow; };
  }
  std::unique_ptr<TKelDialog> Dialog(const char16_t *name, bool pause = false) {
    auto d = std::make_unique<TKelDialog>(nullptr, 0);
    d->DialogName = name;
    d->DialogPause = pause;
    return d;
  }
  // Drawing the overlay once counts as the first frame that the dialog fade waits for.
  void Frame() { fDrawer.DrawItem(*fOverlay); }
  // MasterOpacity runs from 0 to 100 over a fade.
  double Level(size_t i) { return fOverlay->Dialog(i)->MasterOpacity; }

  double fNow = 1000;
  std::unique_ptr<TFileAccessor> fAccessor;
  std::unique_ptr<TShowOverlay> fOverlay;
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
  // 100 of the 200 ms have passed, so the level is half of 100.
  EXPECT_NEAR(Level(0), 50, 0.01);
  EXPECT_TRUE(fOverlay->NeedsDrawing());
  fNow += 150;
  fOverlay->SetTime(0);
  // 250 ms is past the end of the fade, so the level stops at 100.
  EXPECT_EQ(Level(0), 100);

  // Showing the open dialog again closes it with a fade; a new dialog meanwhile is dropped.
  fOverlay->ShowDialog(Dialog(u"help"));
  // Reopening the same name adds no dialog; it starts the open one fading out.
  EXPECT_EQ(fOverlay->DialogCount(), 1u);
  fOverlay->SetTime(0);
  fOverlay->ShowDialog(Dialog(u"other"));
  EXPECT_EQ(fOverlay->DialogCount(), 1u);
  fNow += 100;
  fOverlay->SetTime(0);
  // The fade-out also takes 200 ms: 50 after 100 ms and 0 after 200 ms.
  EXPECT_NEAR(Level(0), 50, 0.01);
  fNow += 100;
  fOverlay->SetTime(0);
  EXPECT_EQ(Level(0), 0);
  // The dialog is removed by the SetTime after the one that brought it to 0.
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
  // 300 ms outlasts the 200 ms fade, and this second SetTime removes the dialog that reached 0.
  fOverlay->SetTime(0);
  ASSERT_EQ(fOverlay->DialogCount(), 1u);
  EXPECT_FALSE(fOverlay->IsPausingDialogOpen());
}

TEST_F(OverlayTest, MissingLogoFileShowsThePlaceholder) {
  // opt_logo_size=20 asks for 20 % of the 480-pixel height, which is 96, and opt_logo_pos=7 puts
  // the logo in the right-bottom corner. No logo.png is provided.
  auto text = ProjectText("[Main]\nopt_logo=1\nopt_logo_fn=logo.png\nopt_logo_size=20\nopt_logo_pos=7\n");
  TShowOverlay overlay(fAccessor.get(), text.get(), {0, 0, 640, 480}, {}, {640, 480}, {640, 480}, 1, 1000);
  ASSERT_GE(overlay.LogoIndex(), 0);
  const TOverlayItem &logo = overlay.Items()[static_cast<size_t>(overlay.LogoIndex())];
  // A placeholder picture is still set, so the slot has something to draw.
  ASSERT_TRUE(logo.Picture);
  EXPECT_FLOAT_EQ(logo.Rect.Height(), 96);
  EXPECT_FLOAT_EQ(logo.Rect.Bottom, 480);
  EXPECT_FLOAT_EQ(logo.Rect.Right, 640);
}

TEST(Application, DeliversInOrderAndDropsEventsOfGoneHandlers) {
  TApplication app;
  std::vector<int32_t> seen;
  // Handler a records 1 for a paused event and 0 otherwise; handler b records 7.
  int32_t a = app.RegisterHandler([&](TEventData &d) { seen.push_back(static_cast<TModeData &>(d).Paused ? 1 : 0); });
  int32_t b = app.RegisterHandler([&](TEventData &) { seen.push_back(7); });
  int wakes = 0;
  // Wake runs once per Post, so the loop can be woken for each event.
  app.Wake = [&] { ++wakes; };
  app.Post(a, std::make_unique<TModeData>(true));
  app.Post(b, std::make_unique<TModeData>(false));
  app.Post(a, std::make_unique<TModeData>(false));
  EXPECT_EQ(wakes, 3);
  app.UnregisterHandler(b);
  app.Post(b, std::make_unique<TModeData>(false));
  // Unregistering b drops its queued event as well as the one posted afterwards. Only a's two
  // events are delivered, in the order they were posted.
  EXPECT_EQ(app.ProcessPosted(), 2);
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(app.Pending(), 0u);
}

} // namespace
} // namespace kel::test

namespace kel::test {
namespace {

// A show with the classic bar at the bottom, hidden until the pointer moves.
class OverlayPanelTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = std::filesystem::temp_directory_path() /
           ("kel_overlay_panel_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(fDir);
    std::filesystem::create_directories(fDir / "skin");
    TPictureShelf shelf;
    // The classic skin's pictures are written as PNG files beside classic.ini, so the panel loads
    // them from disk like a real skin.
    ClassicPictures(shelf, u"");
    for (const auto &[name, picture] : shelf.pictures)
      ASSERT_TRUE(WritePngFile(*picture, (fDir / "skin" / ToUtf8(name)).string()));
    std::ofstream(fDir / "skin/classic.ini", std::ios::binary) << ClassicSkinText();
    // A file accessor over mapped files reads the skin from the real folder.
    fAccessor = std::make_unique<TFileAccessor>(MakeRef<TMappedFileSource>());
  }
  void TearDown() override { std::filesystem::remove_all(fDir); }

  std::unique_ptr<TShowOverlay> Overlay(const std::string &keys, std::function<double()> now = {}) {
    // opt_fcp=1 turns the panel on and opt_cp=bottom puts the bar at the bottom. Two buttons are
    // listed, forward then home, and keys adds per-test options.
    auto text = ProjectText("[Main]\nopt_fcp=1\nopt_nav_inifile=" + (fDir / "skin/classic.ini").string() +
                            "\nopt_cp=bottom\nopt_newnavbuttons_count=2\nopt_newnavbutton1=forward\n"
                            "opt_newnavbutton2=home\n" + keys);
    TShowOverlay::TCallbacks callbacks;
    callbacks.IsPlayingRequested = [] { return true; };
    callbacks.Now = std::move(now);
    auto overlay = std::make_unique<TShowOverlay>(fAccessor.get(), text.get(), TIntRect{0, 0, 640, 480}, callbacks,
                                                  TIntSize{640, 480}, TIntSize{640, 480}, 1.0f, 10000);
    return overlay;
  }

  std::filesystem::path fDir;
  std::unique_ptr<TFileAccessor> fAccessor;
};

TEST_F(OverlayPanelTest, TheBarShowsOnAMoveAndItsButtonsAct) {
  double now = 100000;
  // The bar hides itself, starts hidden, hides again after 2 s without movement and fades in over
  // 400 ms.
  auto overlay = Overlay("opt_hidenavbar=1\nopt_nav_hideonstartup=1\nopt_nav_hideinterval=2\nopt_nav_fadein=400\n",
                         [&now] { return now; });
  TNavPanel *panel = overlay->Panel();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->Bar(), nullptr);
  ASSERT_GE(panel->BarSlot(), 0);
  const TOverlayItem &bar = overlay->Items()[static_cast<size_t>(panel->BarSlot())];
  // 48 pixels high (10 % of 480), 10 + 54 + 12 wide at 29 high, at the bottom centre.
  EXPECT_FLOAT_EQ(bar.Rect.Height(), 48);
  EXPECT_FLOAT_EQ(bar.Rect.Width(), std::nearbyint(48.0 * 76 / 29));
  EXPECT_FLOAT_EQ(bar.Rect.Bottom, 480);
  EXPECT_EQ(bar.Params.Opacity, 0); // hidden at the start
  // Time passing on its own does not show the bar.
  for (int i = 0; i < 3; ++i, now += 100) overlay->SetTime(0);
  EXPECT_EQ(overlay->Items()[static_cast<size_t>(panel->BarSlot())].Params.Opacity, 0);
  EXPECT_EQ(overlay->NavPanelState(), 0);
  EXPECT_TRUE(overlay->AutoHide()->Hidden());

  // A move of 6 pixels: the bar fades in over 400 ms.
  TKelObject *object = nullptr;
  TKelActionInfo action;
  // Two moves 6 pixels apart count as movement and start the fade-in.
  overlay->PointerEvent(0, 10, 10, 0, kPointerMove, object, action);
  overlay->PointerEvent(0, 16, 10, 0, kPointerMove, object, action);
  // State 1 is the bar shown without the pointer on it, 2 (below) is the pointer over it, and 0 is
  // hidden.
  EXPECT_EQ(overlay->NavPanelState(), 1);
  overlay->SetTime(0);
  now += 200;
  overlay->SetTime(0);
  // 200 of the 400 ms have passed, so the opacity is half.
  EXPECT_NEAR(overlay->Items()[static_cast<size_t>(panel->BarSlot())].Params.Opacity, 50, 0.01);
  EXPECT_TRUE(overlay->NeedsDrawing());
  now += 300;
  overlay->SetTime(0);
  EXPECT_EQ(overlay->Items()[static_cast<size_t>(panel->BarSlot())].Params.Opacity, 100);

  // A click on the forward button (the first, 14 pixels into the 76-pixel bar).
  const int32_t x = static_cast<int32_t>(bar.Rect.Left + (14 + 10) * bar.Rect.Width() / 76);
  const int32_t y = 480 - 24;
  EXPECT_TRUE(overlay->PointerEvent(0, x, y, 0, kPointerMove, object, action));
  // Hovering over the bar already returns true and reports the panel as used.
  EXPECT_EQ(action.Kind, kActPanelUsed);
  EXPECT_EQ(overlay->NavPanelState(), 2);
  overlay->PointerEvent(kModLeftHeld, x, y, 1, kPointerPress, object, action);
  // The release over the same button becomes the forward button's action, going to the next slide,
  // with no slide object involved.
  EXPECT_TRUE(overlay->PointerEvent(0, x, y, 1, kPointerRelease, object, action));
  EXPECT_EQ(action.Kind, kActNextSlide);
  EXPECT_EQ(object, nullptr);
  // Away from the bar: the slides' event again.
  EXPECT_FALSE(overlay->PointerEvent(0, 300, 100, 0, kPointerMove, object, action));
  EXPECT_TRUE(action.Empty());
  // After two seconds of rest it fades out again.
  now += 2100;
  overlay->SetTime(0);
  // 2100 ms passes the 2 s interval, and the further time lets the fade-out finish.
  now += 1000;
  for (int i = 0; i < 3; ++i, now += 100) overlay->SetTime(0);
  EXPECT_EQ(overlay->Items()[static_cast<size_t>(panel->BarSlot())].Params.Opacity, 0);
  EXPECT_EQ(overlay->NavPanelState(), 0);
  EXPECT_TRUE(overlay->AutoHide()->Hidden());
  EXPECT_EQ(overlay->NavPanelState(), 0);
}

TEST_F(OverlayPanelTest, ASkinThatCannotBeReadGivesNoBar) {
  // A skin path that does not exist and an empty one both leave the panel without a bar and
  // without any overlay item. Pointer events then fall through, and SetTime has nothing to fade.
  for (const std::string &keys : {std::string("opt_nav_inifile=") + (fDir / "nowhere.ini").string() + "\n",
                                  std::string("opt_nav_inifile=\n")}) {
    auto overlay = Overlay(keys);
    ASSERT_NE(overlay->Panel(), nullptr);
    EXPECT_EQ(overlay->Panel()->Bar(), nullptr);
    EXPECT_TRUE(overlay->Items().empty());
    TKelObject *object = nullptr;
    TKelActionInfo action;
    EXPECT_FALSE(overlay->PointerEvent(0, 320, 470, 0, kPointerMove, object, action));
    overlay->SetTime(0);
  }
  // Without opt_fcp there is no panel at all.
  auto text = ProjectText("[Main]\nopt_nav_inifile=" + (fDir / "skin/classic.ini").string() + "\n");
  TShowOverlay plain(fAccessor.get(), text.get(), {0, 0, 640, 480}, {}, {640, 480}, {640, 480}, 1, 1000);
  EXPECT_EQ(plain.Panel(), nullptr);
  EXPECT_EQ(plain.NavPanelState(), 0);
}

} // namespace
} // namespace kel::test
