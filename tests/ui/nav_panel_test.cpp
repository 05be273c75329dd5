/*
 * Tests the navigation panel: where anchors put a bar, how a classic or video skin is loaded and
 * laid out through a recording host, how mouse presses become actions, and how the idle detector
 * drives the auto-hide fade. THostRecord stands in for the host, serving skin texts as streams and
 * pictures from a shelf while recording each picture put, seek and volume call. The Panel fixture
 * fills the shelf and files before each test, and Classic sets placement and button names before
 * calling LoadSkin.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/nav_bar.h"
#include "ui/nav_panel.h"
#include "ui/video_nav_bar.h"
#include "nav_fixtures.h"

namespace kel {
namespace {

// Worked example for Center: an 800 × 600 area at (10, 20) and a 100 × 50 bar give left 10 + 700 /
// 2 = 360 and top 20 + 550 / 2 = 295. The offsets, read from the expected values, move the bar in
// by that percentage of half the area: 10 gives 40 pixels across 800 and 30 pixels across 600, and
// 5 gives 25 pixels across 1000.
TEST(NavPlacement, PositionsAnchorsAndRounding) {
  struct Case {
    const char16_t *name;
    double offset;
    TRect area;
    int64_t w, h;
    TRect expected;
  } cases[] = {
      {u"Center", 0, {10, 20, 810, 620}, 100, 50, {360, 295, 460, 345}},
      {u"LEFT-TOP", 0, {10, 20, 810, 620}, 100, 50, {10, 20, 110, 70}},
      {u"right-bottom", 0, {10, 20, 810, 620}, 100, 50, {710, 570, 810, 620}},
      {u"Right", 10, {10, 20, 810, 620}, 100, 50, {670, 295, 770, 345}},
      {u"Top", 10, {10, 20, 810, 620}, 100, 50, {360, 50, 460, 100}},
      {u"Left-Bottom", 0, {0, 0, 800, 600}, 80, 40, {0, 560, 80, 600}},
      {u"Left", 0, {0, 0, 800, 600}, 80, 40, {0, 280, 80, 320}},
      {u"Right-Top", 0, {0, 0, 800, 600}, 80, 40, {720, 0, 800, 40}},
      {u"nowhere", 0, {0, 0, 5, 5}, 1, 3, {2, 0, 3, 3}}, // halves round to even
      {u"bottom", 5, {0, 100, 400, 1100}, 200, 30, {100, 1045, 300, 1075}}, // bottom edge at top + 975
  };
  for (const Case &c : cases) {
    TAnchorPoint a, p;
    NavAnchor(NavPositionIndex(c.name), c.offset, a, p);
    EXPECT_EQ(PlaceByAnchor(a, p, c.area, c.w, c.h), c.expected) << ToUtf8(c.name);
  }
  EXPECT_EQ(NavPositionIndex(u"Bottom"), 5);
  EXPECT_EQ(NavPositionIndex(u""), 8);
}

struct THostRecord {
  struct TPut {
    int32_t slot;
    TRect rect;
    bool picture;
  };
  std::map<UString, std::string> files;
  test::TPictureShelf shelf;
  std::vector<TPut> puts;
  // Counter for new slot numbers: a put with a negative slot gets the next one, so the first such
  // put gets 0.
  int32_t slots = 0;
  // What IsPlaying reports; it stays true in these tests.
  bool playing = true;
  std::vector<double> seeks;
  std::vector<float> volumes;

  TNavPanel::THost Host() {
    TNavPanel::THost h;
    h.OpenFile = [this](const UString &name) -> std::unique_ptr<TStream> {
      auto it = files.find(name);
      if (it == files.end()) return nullptr;
      // The stream starts with the UTF-8 byte-order mark, as test::Skin's does.
      return std::make_unique<TMemoryStream>("\xEF\xBB\xBF" + it->second);
    };
    h.LoadPicture = shelf.Loader();
    h.PutPicture = [this](TRef<TImage> picture, int32_t slot, const TRect &rect) {
      // Only whether a picture was passed is kept, not the picture itself.
      puts.push_back({slot, rect, picture != nullptr});
      return slot < 0 ? slots++ : slot;
    };
    h.IsPlaying = [this] { return playing; };
    h.Seek = [this](double ms) { seeks.push_back(ms); };
    h.Volume = [this](float v) { volumes.push_back(v); };
    return h;
  }
};

class Panel : public ::testing::Test {
protected:
  void SetUp() override {
    test::ClassicPictures(fHost.shelf);
    test::VideoPictures(fHost.shelf);
    fHost.files[u"skin/classic.ini"] = test::ClassicSkinText();
    fHost.files[u"video/video.ini"] = test::VideoSkinText();
  }
  std::unique_ptr<TNavPanel> Classic(double viewScale = 10) {
    auto panel = std::make_unique<TNavPanel>(fHost.Host());
    TAnchorPoint a, p;
    // Position 5 is what NavPositionIndex gives for Bottom.
    NavAnchor(5, 0, a, p);
    panel->Place(a, p, {0, 0, 800, 600}, viewScale);
    // Matched without regard to case; "nothing" names no action.
    panel->ButtonNames = {u"Forward", u"home", u"nothing", u"pause"};
    panel->LoadSkin(u"skin/classic.ini", false, true, 1, 60000);
    return panel;
  }
  THostRecord fHost;
};

TEST_F(Panel, PlacesTheClassicBarScaledToTheViewScale) {
  auto panel = Classic();
  ASSERT_NE(panel->Bar(), nullptr);
  EXPECT_FALSE(panel->VideoStyle());
  EXPECT_EQ(panel->Bar()->Buttons(), (std::vector<int32_t>{2, 0, 1})); // unknown names skipped
  // 60 pixels high (10 % of 600), as wide as the 96 × 29 picture allows, at the bottom centre.
  ASSERT_FALSE(fHost.puts.empty());
  EXPECT_EQ(fHost.puts.front().slot, -1);
  // The picture is 96 × 29, so 60 high makes it 96 × 60 / 29 ≈ 198.6, rounded to 199 wide; (800 −
  // 199) / 2 = 300.5 puts the left edge at 300 and the top at 600 − 60.
  EXPECT_EQ(panel->BarRect(), (TRect{300, 540, 499, 600}));
  EXPECT_EQ(panel->BarSlot(), 0);
  // Each put either asks for a new slot or reuses slot 0, so the bar never uses a second slot.
  for (const auto &put : fHost.puts) EXPECT_EQ(put.slot == -1 ? 0 : put.slot, 0);
  EXPECT_TRUE(panel->HitTest(300, 540));
  // Right and top edges are exclusive: 499 is the Right value itself, and 539 is one row above the
  // bar.
  EXPECT_FALSE(panel->HitTest(499, 540));
  EXPECT_FALSE(panel->HitTest(350, 539));
}

TEST_F(Panel, ClicksBecomeActions) {
  auto panel = Classic();
  struct Case {
    int32_t barX;
    int32_t kind, number;
  } cases[] = {{20, kActNextSlide, 0}, {40, kActGotoSlide, 0}, {65, kActPause, 0}, {5, kActPanelUsed, 0}};
  for (const Case &c : cases) {
    // Screen pixels that fall on the bar pixel (the picture is drawn 199 / 96 as wide).
    const int32_t x = 300 + static_cast<int32_t>(std::lround(c.barX * 199.0 / 96));
    EXPECT_EQ(panel->MouseMove(x, 560, 0, 0).Kind, kActPanelUsed);
    EXPECT_EQ(panel->MouseDown(x, 560, 1, kModLeftHeld).Kind, kActPanelUsed);
    // Moving over and pressing only mark the panel as used; the action comes with the release.
    TKelActionInfo a = panel->MouseUp(x, 560, 1, 0);
    EXPECT_EQ(a.Kind, c.kind) << c.barX;
    EXPECT_EQ(a.Number, c.number) << c.barX;
  }
  // Away from the panel: nothing, and the panel lets go.
  EXPECT_TRUE(panel->MouseMove(100, 100, 0, 0).Empty());
  EXPECT_FALSE(panel->WasOver());
  // A press on a button, dragged away and released elsewhere: no action.
  const int32_t x = 300 + 41;
  panel->MouseMove(x, 560, 0, 0);
  panel->MouseDown(x, 560, 1, kModLeftHeld);
  panel->MouseMove(100, 100, 0, kModLeftHeld);
  EXPECT_TRUE(panel->MouseUp(100, 100, 1, 0).Empty());
  // The right button over the panel: the panel's, without an action.
  EXPECT_EQ(panel->MouseDown(x, 560, 4, kModRightHeld).Kind, kActPanelUsed);
  EXPECT_EQ(panel->MouseUp(x, 560, 4, 0).Kind, kActPanelUsed);
}

TEST_F(Panel, SkinsThatFailGiveNoBar) {
  struct Case {
    const char16_t *name;
    std::string text;
  } cases[] = {
      {u"skin/missing.ini", ""},
      {u"skin/bad.ini", "[Common]\nColsCount=1\nRowsCount=1\n[CellWithObjects]\nCell=1\n"},
      {u"", ""},
  };
  for (const Case &c : cases) {
    // The first and third cases have no file, so OpenFile returns null for them.
    if (!c.text.empty()) fHost.files[c.name] = c.text;
    TNavPanel panel(fHost.Host());
    TAnchorPoint a, p;
    panel.Place(a, p, {0, 0, 800, 600}, 10);
    EXPECT_FALSE(panel.LoadSkin(c.name, false, true, 1, 1000)) << ToUtf8(c.name);
    EXPECT_EQ(panel.Bar(), nullptr);
    EXPECT_TRUE(panel.MouseDown(400, 300, 1, kModLeftHeld).Empty());
    EXPECT_FALSE(panel.HitTest(400, 300));
  }
  // With no bar, nothing is ever put on screen.
  EXPECT_TRUE(fHost.puts.empty());
  // A view scale of nothing: a bar, but no picture on screen.
  auto flat = Classic(0);
  ASSERT_NE(flat->Bar(), nullptr);
  EXPECT_TRUE(fHost.puts.empty());
  EXPECT_FALSE(flat->HitTest(400, 599));
  // A skin beyond the size any skin has is not read.
  fHost.files[u"skin/huge.ini"] = std::string(TNavPanel::kMaxSkinBytes + 1, ';');
  TNavPanel huge(fHost.Host());
  EXPECT_FALSE(huge.LoadSkin(u"skin/huge.ini", false, false, 1, 0));
}

TEST_F(Panel, TheVideoBarSitsAtTheBottomWithItsExitButtonAtTheTopRight) {
  TNavPanel panel(fHost.Host());
  TAnchorPoint a, p;
  NavAnchor(0, 0, a, p); // the position is the video bar's own
  panel.Place(a, p, {0, 0, 800, 600}, 10);
  panel.ButtonNames = {u"backward", u"forward"};
  ASSERT_TRUE(panel.LoadSkin(u"video/video.ini", false, true, 0.5f, 60000));
  EXPECT_TRUE(panel.VideoStyle());
  // The bar spans the whole width at the bottom, 40 pixels high as BarSize says, and the exit
  // square is 40 × 40 in the top right corner.
  EXPECT_EQ(panel.BarRect(), (TRect{0, 560, 800, 600}));
  EXPECT_EQ(panel.ExitRect(), (TRect{760, 0, 800, 40}));
  EXPECT_TRUE(panel.HitTest(790, 10));
  // The play button pauses, the exit button exits.
  EXPECT_EQ(panel.MouseDown(5 + 15, 580, 1, kModLeftHeld).Kind, kActPause);
  panel.MouseUp(5 + 15, 580, 1, 0);
  EXPECT_EQ(panel.MouseDown(780, 20, 1, kModLeftHeld).Kind, kActExit);
  panel.MouseUp(780, 20, 1, 0);
  // The configured buttons: backward, forward.
  EXPECT_EQ(panel.MouseDown(5 + 30 + 15, 580, 1, kModLeftHeld).Kind, kActPrevSlide);
  panel.MouseUp(5 + 30 + 15, 580, 1, 0);
  EXPECT_EQ(panel.MouseDown(5 + 60 + 15, 580, 1, kModLeftHeld).Kind, kActNextSlide);
  panel.MouseUp(5 + 60 + 15, 580, 1, 0);
  // Without the exit button there is no exit picture.
  TNavPanel noExit(fHost.Host());
  noExit.Place(a, p, {0, 0, 800, 600}, 10);
  // With the third LoadSkin argument false, the same skin yields no exit rectangle or picture.
  ASSERT_TRUE(noExit.LoadSkin(u"video/video.ini", false, false, 0.5f, 60000));
  EXPECT_TRUE(noExit.ExitRect().Empty());
  EXPECT_EQ(noExit.Bar()->ExitPicture(), nullptr);
}

TEST(MouseMoveDetector, MovesOfSixPixelsCount) {
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> points;
    std::vector<bool> moves;
  } cases[] = {
      {{{10, 10}, {13, 12}, {15, 10}}, {false, false, false}}, // 5, then 5 from the recorded point
      {{{10, 10}, {16, 10}, {16, 16}}, {false, true, true}},
      {{{10, 10}, {7, 7}, {4, 4}}, {false, true, true}},
      {{{0, 0}, {1000, 0}}, {false, true}},
  };
  for (const Case &c : cases) {
    TMouseMoveDetector d(1000);
    std::vector<bool> got;
    // From the first case, the distance is |dx| + |dy|: (13, 12) is 3 + 2 = 5 from (10, 10). A
    // move counts at 6 or more and then becomes the new reference point. The first touch never
    // counts.
    for (auto [x, y] : c.points) got.push_back(d.Touch(x, y, 0));
    EXPECT_EQ(got, c.moves);
  }
  TMouseMoveDetector d(1000);
  d.Restart(true, 5000);
  EXPECT_TRUE(d.IsIdle(5000)); // resting at once
  d.Restart(false, 5000);
  // The rest is timed from this first look at 5500, and idle needs more than 1000 ms, so 6500 is
  // not idle but 6501 is.
  EXPECT_FALSE(d.IsIdle(5500)); // the rest starts at the next look
  EXPECT_FALSE(d.IsIdle(6500));
  EXPECT_TRUE(d.IsIdle(6501));
  d.Touch(0, 0, 6600);
  // A move of 9 pixels, so the rest restarts at 7000 and idle comes only after 8000.
  d.Touch(0, 9, 7000);
  EXPECT_FALSE(d.IsIdle(7900));
  EXPECT_TRUE(d.IsIdle(8001));
}

TEST(NavAutoHide, FadesInOnAMoveOutAfterARestAndReversesSmoothly) {
  TMouseMoveDetector detector(2000);
  detector.Restart(true, 0); // hidden at the start
  // From the steps below, a fade-in takes 500 ms and a fade-out 1000 ms. Step returns true only on
  // calls where the opacity has changed.
  TNavAutoHide hide(true, 500, 1000);
  EXPECT_TRUE(hide.Hidden());
  EXPECT_EQ(hide.Opacity(), 0);
  EXPECT_FALSE(hide.Step(100, false, detector));
  detector.Touch(100, 100, 200);
  detector.Touch(103, 102, 300); // 5 pixels: still hidden
  EXPECT_FALSE(hide.Step(400, false, detector));
  EXPECT_TRUE(hide.Hidden());
  detector.Touch(106, 100, 500); // 6 pixels: the fade-in starts
  EXPECT_FALSE(hide.Step(500, false, detector));
  EXPECT_FALSE(hide.Hidden());
  EXPECT_TRUE(hide.Step(750, false, detector));
  // 250 ms of a 500 ms fade-in gives 50.
  EXPECT_DOUBLE_EQ(hide.Opacity(), 50);
  EXPECT_TRUE(hide.Step(1000, false, detector));
  EXPECT_DOUBLE_EQ(hide.Opacity(), 100);
  // After two seconds of rest it fades out over a second.
  EXPECT_FALSE(hide.Step(2500, false, detector));
  // The last move was at 500 and the detector rests after 2000 ms, so the fade-out starts after
  // 2500.
  EXPECT_FALSE(hide.Step(2600, false, detector));
  EXPECT_TRUE(hide.Hidden());
  EXPECT_TRUE(hide.Step(3200, false, detector));
  // 600 ms of a 1000 ms fade-out removes 60, leaving 40.
  EXPECT_DOUBLE_EQ(hide.Opacity(), 40);
  // A move half-way: the fade-in goes on from 40 %, with no jump.
  detector.Touch(120, 100, 3200);
  EXPECT_FALSE(hide.Step(3200, false, detector));
  EXPECT_TRUE(hide.Step(3210, false, detector));
  // 10 ms of 500 adds 2 to the 40 it had reached.
  EXPECT_NEAR(hide.Opacity(), 42, 1e-9);
  // Resting over the panel never hides it.
  for (double t = 4000; t < 20000; t += 1000) hide.Step(t, true, detector);
  EXPECT_FALSE(hide.Hidden());
  EXPECT_DOUBLE_EQ(hide.Opacity(), 100);
}

} // namespace
} // namespace kel
