#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "ui/nav_bar.h"
#include "nav_fixtures.h"

namespace kel {
namespace {

using test::PixelAt;

class ClassicBar : public ::testing::Test {
protected:
  void SetUp() override { test::ClassicPictures(fShelf); }
  // A bar over the fixture skin with `extra` appended, its buttons by offered index.
  std::unique_ptr<TNavBar> Make(const std::vector<int32_t> &buttons, const std::string &extra = "",
                                bool showBackground = false) {
    auto bar = std::make_unique<TNavBar>();
    bar->OnLoadPicture = fShelf.Loader();
    bar->OnChanged = [this](TCustomNavBar &, const TRect &r) { fChanges.push_back(r); };
    bar->OnButtonClick = [this](TCustomNavBar &, int32_t i) { fClicks.push_back(i); };
    bar->OnIsPlaying = [this](TCustomNavBar &) { return fPlaying; };
    bar->ShowBackground = showBackground;
    bar->Load(*test::Skin(test::ClassicSkinText(extra)), u"skin/");
    bar->SetButtons(buttons);
    return bar;
  }

  test::TPictureShelf fShelf;
  std::vector<TRect> fChanges;
  std::vector<int32_t> fClicks;
  bool fPlaying = true;
};

TEST_F(ClassicBar, OffersItsActionsAndLaysOutTheButtons) {
  auto bar = Make({2, 0, 1});
  EXPECT_EQ(bar->Actions(), (std::vector<UString>{u"home", u"pause", u"forward"}));
  EXPECT_DOUBLE_EQ(bar->RecommendedScale, 8);
  // The button cell: 4 + 5 + (20 + 2) + (20 + 3) + (20 + 0) wide, 3 + 2 + 24 high; its row
  // takes that height.
  EXPECT_EQ(bar->BarWidth(), 10 + 74 + 12);
  EXPECT_EQ(bar->BarHeight(), 29);
  struct CellCase {
    int32_t col, x, w, h;
  } cells[] = {{1, 0, 10, 29}, {2, 10, 74, 29}, {3, 84, 12, 29}};
  for (const CellCase &c : cells) {
    const TNavBar::TCell *cell = bar->Cell(c.col, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->X, c.x) << c.col;
    EXPECT_EQ(cell->W, c.w) << c.col;
    EXPECT_EQ(cell->H, c.h) << c.col;
  }
  EXPECT_EQ(bar->Cell(0, 1), nullptr);
  EXPECT_EQ(bar->Cell(4, 1), nullptr);
  const auto &b = bar->ButtonList();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].Name, u"forward");
  EXPECT_EQ(b[0].ActionType, 3);
  EXPECT_EQ(b[1].ActionType, 1);
  EXPECT_TRUE(b[2].HasPlayLook);
  const int32_t xs[] = {14, 36, 59};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(b[i].X, xs[i]) << i;
    EXPECT_EQ(b[i].Y, 3) << i;
  }
  ASSERT_NE(bar->Picture(), nullptr);
  ASSERT_EQ(fChanges.size(), 1u);
  EXPECT_EQ(fChanges[0], (TRect{0, 0, 96, 29}));
  // Without the background the cells stay transparent; a button's background and its
  // centred foreground are drawn.
  const TSysBitmap &p = *bar->Picture();
  EXPECT_EQ(PixelAt(p, 2, 2) >> 24, 0u);
  EXPECT_EQ(PixelAt(p, 14, 3), test::kBackN);
  EXPECT_EQ(PixelAt(p, 16 + 1, 7 + 1), test::kRed);
  EXPECT_EQ(PixelAt(p, 14 + 22 + 2, 7), test::kRed);
  EXPECT_EQ(fShelf.loads, 4); // each picture once
}

TEST_F(ClassicBar, BackgroundHueAndCellOrders) {
  auto bar = Make({0}, "", true);
  const TSysBitmap &p = *bar->Picture();
  EXPECT_EQ(PixelAt(p, 1, 1), test::kCellA);
  EXPECT_EQ(PixelAt(p, 11, 1), test::kCellB); // the button cell repeats its 4-pixel texture
  EXPECT_EQ(PixelAt(p, bar->BarWidth() - 1, 1), test::kCellC);
  // With no room for more than "Count" objects only the first are shown.
  auto counted = std::make_unique<TNavBar>();
  counted->OnLoadPicture = fShelf.Loader();
  std::string text = test::ClassicSkinText();
  text.replace(text.find("[Objects]\nCount=3"), 17, "[Objects]\nCount=1");
  counted->Load(*test::Skin(text), u"skin/");
  counted->SetButtons({2, 0, 1});
  EXPECT_EQ(counted->ButtonList().size(), 1u);
  EXPECT_EQ(counted->BarWidth(), 10 + 4 + 5 + 22 + 12);
  // No buttons: the button cell is just its offsets; the others keep their sizes.
  auto none = Make({});
  EXPECT_EQ(none->Cell(2, 1)->W, 9);
  EXPECT_EQ(none->Cell(2, 1)->H, 5);
  EXPECT_EQ(none->Cell(1, 1)->H, 30);
  EXPECT_EQ(none->BarHeight(), 30);
  // A hue shift turns the red foreground into another colour.
  auto hued = std::make_unique<TNavBar>();
  hued->OnLoadPicture = fShelf.Loader();
  hued->Hue = 120;
  hued->Load(*test::Skin(test::ClassicSkinText()), u"skin/");
  hued->SetButtons({0});
  EXPECT_NE(PixelAt(*hued->Picture(), 17, 8), test::kRed);
  EXPECT_EQ(PixelAt(*hued->Picture(), 17, 8) >> 24, 0xFFu);
}

TEST_F(ClassicBar, MalformedSkins) {
  struct Case {
    std::string from, to, message;
  } cases[] = {
      {"Cell=2,1", "Cell=2", "Incorrect number of parameters in field \"Cell\""},
      {"[Cell(3:1)]\nBounds=14,0,12,30", "[Cell(3:1)]\nBounds=14,0,12", "Incorrect number of parameters in field \"Bounds\" in [Cell(3:1)]"},
  };
  for (const Case &c : cases) {
    std::string text = test::ClassicSkinText();
    text.replace(text.find(c.from), c.from.size(), c.to);
    TNavBar bar;
    bar.OnLoadPicture = fShelf.Loader();
    try {
      bar.Load(*test::Skin(text), u"skin/");
      ADD_FAILURE() << c.to;
    } catch (const EAssertion &e) {
      EXPECT_EQ(e.Text(), c.message);
    }
  }
  // Button bounds are read when the buttons are set.
  std::string text = test::ClassicSkinText();
  text.replace(text.find("BgTextureNormalBounds=0,0,20,24"), 31, "BgTextureNormalBounds=0,0");
  TNavBar bar;
  bar.OnLoadPicture = fShelf.Loader();
  bar.Load(*test::Skin(text), u"skin/");
  EXPECT_THROW(bar.SetButtons({0}), EAssertion);
}

TEST_F(ClassicBar, HostileValuesGiveAClampedBarOrNone) {
  struct Case {
    std::string from, to;
    bool picture;
  } cases[] = {
      {"Cell=2,1", "Cell=7,9", true},             // the button cell outside the grid: cells only
      {"Cell=2,1", "Cell=x,y", true},             // not numbers: column 1, row 1
      {"ColsCount=3", "ColsCount=-3", false},     // no grid, no picture
      {"ColsCount=3", "ColsCount=100000", false}, // cut to the largest grid, but the cells are missing
      {"Bounds=0,0,10,30", "Bounds=0,0,-10,-30", true},
      {"Bounds=10,0,4,30", "Bounds=10,0,0,30", true}, // a texture without width, repeated
      {"Bounds=0,0,10,30", "Bounds=0,0,2000000000,30", false}, // wider than any bar
      {"[Objects]\nCount=3", "[Objects]\nCount=-5", true},
      {"flnm_BgTextureNormal=back.png", "flnm_BgTextureNormal=gone.png", true}, // a missing picture is skipped
  };
  for (const Case &c : cases) {
    std::string text = test::ClassicSkinText();
    text.replace(text.find(c.from), c.from.size(), c.to);
    TNavBar bar;
    bar.OnLoadPicture = fShelf.Loader();
    bar.ShowBackground = true;
    try {
      bar.Load(*test::Skin(text), u"skin/");
      bar.SetButtons({0, 1, 2});
      EXPECT_EQ(bar.Picture() != nullptr, c.picture) << c.to;
      if (bar.Picture()) {
        EXPECT_LE(bar.BarWidth(), kMaxNavBarSide);
        bar.HandleMouse(1, 16, kNavPress, 15, 5);
        bar.HandleMouse(1, 0, kNavRelease, 15, 5);
      }
    } catch (const EAssertion &e) {
      EXPECT_FALSE(c.picture) << c.to << ": " << e.Text();
    }
  }
}

TEST_F(ClassicBar, PressMoveOffReleaseDoesNothing) {
  auto bar = Make({2, 0, 1});
  // Press on the first button, move off, release elsewhere: no click.
  bar->HandleMouse(1, 16, kNavPress, 20, 10);
  EXPECT_EQ(bar->PressedIndex(), 0);
  EXPECT_EQ(bar->ButtonList()[0].State, TNavBar::kPressed);
  // The pressed look moves the foreground by ShiftPressed (1).
  EXPECT_EQ(PixelAt(*bar->Picture(), 14 + 2 + 1, 7 + 1), test::kBlue);
  EXPECT_EQ(PixelAt(*bar->Picture(), 15, 4), test::kBackP); // the background moved too
  EXPECT_EQ(PixelAt(*bar->Picture(), 14, 3) >> 24, 0u);
  bar->HandleMouse(0, 16, kNavMove, 45, 10);
  EXPECT_EQ(bar->ButtonList()[0].State, TNavBar::kNormal);
  EXPECT_EQ(bar->ButtonList()[1].State, TNavBar::kNormal); // no hover while pressed
  bar->HandleMouse(1, 0, kNavRelease, 45, 10);
  EXPECT_TRUE(fClicks.empty());
  EXPECT_EQ(bar->ButtonList()[1].State, TNavBar::kHover);
  // Moving back onto it before the release clicks.
  bar->HandleMouse(1, 16, kNavPress, 20, 10);
  bar->HandleMouse(0, 16, kNavMove, 45, 10);
  bar->HandleMouse(0, 16, kNavMove, 21, 11);
  EXPECT_EQ(bar->ButtonList()[0].State, TNavBar::kPressed);
  bar->HandleMouse(1, 0, kNavRelease, 21, 11);
  EXPECT_EQ(fClicks, std::vector<int32_t>{0});
  EXPECT_EQ(bar->ButtonList()[0].State, TNavBar::kHover);
  EXPECT_EQ(PixelAt(*bar->Picture(), 17, 8), test::kGreen);
  // Only the right button: nothing.
  bar->HandleMouse(4, 32, kNavPress, 20, 10);
  bar->HandleMouse(4, 0, kNavRelease, 20, 10);
  EXPECT_EQ(fClicks.size(), 1u);
}

TEST_F(ClassicBar, ApressOutsideThenAMoveInWithTheButtonHeldHoversNothing) {
  auto bar = Make({2, 0, 1});
  bar->HandleMouse(1, 16, kNavPress, -5, 10); // outside the picture
  bar->HandleMouse(0, 16, kNavMove, 20, 10);
  EXPECT_EQ(bar->ButtonList()[0].State, TNavBar::kNormal);
  bar->HandleMouse(0, 0, kNavMove, 20, 10);
  EXPECT_EQ(bar->ButtonList()[0].State, TNavBar::kHover);
  bar->HandleMouse(0, 0, kNavMove, 200, 10); // leaving the bar: all back to normal
  EXPECT_EQ(bar->ButtonList()[0].State, TNavBar::kNormal);
}

TEST_F(ClassicBar, OnlyTheChangedPartIsDrawnAndThePlayLookFollowsTheShow) {
  auto bar = Make({2, 0, 1});
  fChanges.clear();
  bar->HandleMouse(0, 0, kNavMove, 40, 10); // hover on the second button
  ASSERT_EQ(fChanges.size(), 1u);
  EXPECT_EQ(fChanges[0], (TRect{36, 3, 56, 27}));
  fChanges.clear();
  bar->ShowTime(0); // the first call draws the play look's button
  ASSERT_EQ(fChanges.size(), 1u);
  EXPECT_EQ(fChanges[0], (TRect{59, 3, 79, 27}));
  EXPECT_EQ(PixelAt(*bar->Picture(), 62, 8), test::kRed); // playing: the normal look
  bar->ShowTime(40);
  EXPECT_EQ(fChanges.size(), 1u); // unchanged: nothing drawn
  fPlaying = false;
  bar->ShowTime(80);
  EXPECT_EQ(fChanges.size(), 2u);
  EXPECT_EQ(PixelAt(*bar->Picture(), 62, 8), test::kYellow); // paused: the play look
}

} // namespace
} // namespace kel
