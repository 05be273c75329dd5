#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "model/kel_action.h"
#include "ui/video_nav_bar.h"
#include "nav_fixtures.h"

namespace kel {
namespace {

using test::PixelAt;

class VideoBar : public ::testing::Test {
protected:
  void SetUp() override { test::VideoPictures(fShelf); }
  // A bar `width` wide at `scale`, with the configured buttons, over a show of `duration`.
  std::unique_ptr<TVideoNavBar> Make(int32_t width, double scale, std::vector<int32_t> buttons, double duration,
                                     const std::string &positions = "", bool exit = false) {
    auto bar = std::make_unique<TVideoNavBar>();
    bar->OnLoadPicture = fShelf.Loader();
    bar->OnChanged = [this](TCustomNavBar &, const TRect &) { ++fChanges; };
    bar->OnButtonClick = [this](TCustomNavBar &, int32_t i) { fClicks.push_back(i); };
    bar->OnIsPlaying = [this](TCustomNavBar &) { return fPlaying; };
    bar->OnGetDuration = [duration](TCustomNavBar &) { return duration; };
    bar->OnSeek = [this](TCustomNavBar &, double t) { fSeeks.push_back(t); };
    bar->OnVolume = [this](TCustomNavBar &, float v) { fVolumes.push_back(v); };
    if (exit) {
      bar->OnInExitZone = [this] { return fExitZone; };
      bar->OnExitChanged = [this](TCustomNavBar &, const TRect &) { ++fExitChanges; };
    }
    bar->Load(*test::Skin(test::VideoSkinText(positions)), u"video/");
    bar->SetWidth(width);
    bar->SetScale(scale);
    bar->SetButtons(buttons);
    bar->ShowTime(0);
    return bar;
  }

  test::TPictureShelf fShelf;
  int fChanges = 0, fExitChanges = 0;
  std::vector<int32_t> fClicks;
  std::vector<double> fSeeks;
  std::vector<float> fVolumes;
  bool fPlaying = true, fExitZone = false;
};

TEST_F(VideoBar, LayoutArithmetic) {
  struct Case {
    double duration;
    size_t buttons;
    int64_t trackLeft, trackRight, digitsRight, soundX;
    bool hours;
  } cases[] = {
      {60000, 2, 102, 572, 692, 696, false},
      {3599999, 2, 102, 572, 692, 696, false},
      {3600000, 2, 102, 512, 692, 696, true}, // the hours' form reserves 18 digit widths
      {60000, 0, 42, 572, 692, 696, false},
  };
  for (const Case &c : cases) {
    std::vector<int32_t> buttons = {0, 1};
    buttons.resize(c.buttons);
    auto bar = Make(800, 1, buttons, c.duration);
    ASSERT_FALSE(bar->Disabled());
    const auto g = bar->Geometry();
    EXPECT_EQ(g.H, 40);
    EXPECT_EQ(g.trackLeft, c.trackLeft) << c.duration;
    EXPECT_EQ(g.trackRight, c.trackRight) << c.duration;
    EXPECT_EQ(g.digitsRight, c.digitsRight);
    EXPECT_EQ(g.soundX, c.soundX);
    EXPECT_EQ(g.volLeft, 732);
    EXPECT_EQ(g.volRight, 792);
    EXPECT_EQ(bar->HoursMode(), c.hours);
    ASSERT_NE(bar->Picture(), nullptr);
    EXPECT_EQ(bar->Picture()->Width(), 800);
    EXPECT_EQ(bar->Picture()->Height(), 40);
  }
  EXPECT_EQ(TVideoNavBar::TimeText(65000, 3599999, false), "01:05 / 59:59");
  EXPECT_EQ(TVideoNavBar::TimeText(65000, 3600000, true), "00:01:05 / 01:00:00");
  EXPECT_EQ(TVideoNavBar::TimeText(3605000, 3600000, true), "00:00:05 / 01:00:00"); // reduced by the duration
  EXPECT_EQ(TVideoNavBar::TimeText(0, 0, false), "00:00 / 00:00");
  EXPECT_EQ(TVideoNavBar::TimeText(366100000, 366100000, true), "01:41:40 / 01:41:40"); // hours modulo 100
}

TEST_F(VideoBar, ThumbsFollowTimeAndVolume) {
  auto bar = Make(800, 1, {0, 1}, 60000);
  struct Case {
    double time;
    int64_t centre;
  } cases[] = {{0, 107}, {30000, 337}, {60000, 567}, {90000, 337}, {120000, 567}, {-5, 107}};
  for (const Case &c : cases) {
    bar->ShowTime(c.time);
    EXPECT_EQ(bar->TimeThumbCentre(), c.centre) << c.time;
  }
  bar->ShowVolume(0.5f);
  EXPECT_EQ(bar->VolumeThumbCentre(), 762);
  bar->ShowVolume(1);
  EXPECT_EQ(bar->VolumeThumbCentre(), 787);
  // The thumb is drawn where its centre says (white over the grey line).
  EXPECT_EQ(PixelAt(*bar->Picture(), 787, 20), test::kWhite);
}

TEST_F(VideoBar, SoundButtonMutesAndRestores) {
  auto bar = Make(800, 1, {0, 1}, 60000);
  bar->ShowVolume(0.6f);
  const int32_t x = 696 + 15, y = 20;
  EXPECT_EQ(PixelAt(*bar->Picture(), x, y), 0xFF030000u); // sound on, normal strip
  bar->HandleMouse(1, kModLeftHeld, kNavPress, x, y);
  EXPECT_EQ(bar->State(TVideoNavBar::kSoundElement), TVideoNavBar::bs_Click);
  EXPECT_EQ(PixelAt(*bar->Picture(), x, y), 0xFF000004u); // sound off, clicked strip
  bar->HandleMouse(1, 0, kNavRelease, x, y);
  bar->HandleMouse(1, kModLeftHeld, kNavPress, x, y);
  bar->HandleMouse(1, 0, kNavRelease, x, y);
  EXPECT_EQ(fVolumes, (std::vector<float>{0, 0.6f}));
  EXPECT_FLOAT_EQ(bar->Volume(), 0.6f);
  // With no earlier mute, pressing it at volume 0 leaves 0.
  fVolumes.clear();
  auto silent = Make(800, 1, {0, 1}, 60000);
  silent->ShowVolume(0);
  silent->HandleMouse(1, kModLeftHeld, kNavPress, x, y);
  EXPECT_EQ(fVolumes, std::vector<float>{0});
}

TEST_F(VideoBar, DraggingTheTimeThumbPausesAndResumes) {
  auto bar = Make(800, 1, {0, 1}, 60000);
  // A press on the track away from the thumb: the thumb's centre jumps to the pointer.
  bar->HandleMouse(1, kModLeftHeld, kNavPress, 300, 20);
  EXPECT_EQ(fClicks, std::vector<int32_t>{-1}); // the show pauses
  bar->HandleMouse(0, kModLeftHeld, kNavMove, 400, 20);
  ASSERT_EQ(fSeeks.size(), 1u);
  EXPECT_DOUBLE_EQ(fSeeks[0], 60000.0 * (400 - 102 - 5) / (572 - 102 - 10));
  bar->HandleMouse(0, kModLeftHeld, kNavMove, 5000, 20); // beyond the track: no seek
  EXPECT_EQ(fSeeks.size(), 1u);
  bar->ShowTime(1234); // the engine's clock does not move the dragged thumb
  EXPECT_NEAR(bar->TimeThumbCentre(), 400, 1);
  bar->HandleMouse(1, 0, kNavRelease, 450, 20);
  EXPECT_EQ(fClicks, (std::vector<int32_t>{-1, -1})); // playing resumes
  EXPECT_DOUBLE_EQ(fSeeks.back(), 60000.0 * (450 - 102 - 5) / 460);
  // A press on the thumb keeps the grab point under the pointer.
  fSeeks.clear();
  bar->ShowTime(30000); // the thumb's centre at 337
  bar->HandleMouse(1, kModLeftHeld, kNavPress, 340, 20);
  bar->HandleMouse(0, kModLeftHeld, kNavMove, 400, 20);
  EXPECT_DOUBLE_EQ(fSeeks.back(), 60000.0 * (397 - 107) / 460);
  bar->HandleMouse(1, 0, kNavRelease, 400, 20);
  // A paused show stays paused.
  fClicks.clear();
  fPlaying = false;
  bar->ShowTime(100);
  EXPECT_TRUE(bar->Paused());
  bar->HandleMouse(1, kModLeftHeld, kNavPress, 300, 20);
  bar->HandleMouse(1, 0, kNavRelease, 300, 20);
  EXPECT_TRUE(fClicks.empty());
}

TEST_F(VideoBar, ButtonsHoverAndTheExitPicture) {
  auto bar = Make(800, 1, {1, 0}, 60000, "", true);
  ASSERT_NE(bar->ExitPicture(), nullptr);
  EXPECT_EQ(bar->ExitPicture()->Width(), 40);
  EXPECT_EQ(PixelAt(*bar->ExitPicture(), 20, 20), 0xFF070000u);
  EXPECT_EQ(PixelAt(*bar->ExitPicture(), 1, 1) >> 24, 0u);
  // The configured buttons draw their own cells: forward (5) then backward (4).
  EXPECT_EQ(PixelAt(*bar->Picture(), 5 + 30 + 15, 20), 0xFF060000u);
  EXPECT_EQ(PixelAt(*bar->Picture(), 5 + 60 + 15, 20), 0xFF050000u);
  EXPECT_EQ(PixelAt(*bar->Picture(), 5 + 15, 20), 0xFF020000u); // playing: the pause cell
  bar->HandleMouse(0, 0, kNavMove, 5 + 30 + 15, 8);
  EXPECT_EQ(bar->State(TVideoNavBar::kFirstButton), TVideoNavBar::bs_Hover);
  EXPECT_EQ(PixelAt(*bar->Picture(), 5 + 30 + 15, 20), 0xFF000600u);
  bar->HandleMouse(1, kModLeftHeld, kNavPress, 5 + 30 + 15, 8);
  EXPECT_EQ(fClicks, std::vector<int32_t>{0});
  bar->HandleMouse(0, kModLeftHeld, kNavMove, 5 + 60 + 15, 8); // ignored while clicked
  EXPECT_EQ(bar->State(TVideoNavBar::kFirstButton + 1), TVideoNavBar::bs_Normal);
  bar->HandleMouse(1, 0, kNavRelease, 5 + 60 + 15, 8);
  EXPECT_EQ(bar->State(TVideoNavBar::kFirstButton), TVideoNavBar::bs_Normal);
  // In the exit zone the exit button answers.
  fExitZone = true;
  const int before = fExitChanges;
  bar->HandleMouse(0, 0, kNavMove, 20, 20);
  EXPECT_EQ(bar->State(TVideoNavBar::kExitElement), TVideoNavBar::bs_Hover);
  EXPECT_GT(fExitChanges, before);
  bar->HandleMouse(1, kModLeftHeld, kNavPress, 20, 20);
  EXPECT_EQ(fClicks, (std::vector<int32_t>{0, -2}));
}

TEST_F(VideoBar, TooNarrowOrBrokenSkinsShowNothing) {
  // Too narrow for even the thumb: disabled, nothing drawn, nothing answers.
  auto narrow = Make(150, 1, {0, 1}, 60000);
  EXPECT_TRUE(narrow->Disabled());
  EXPECT_EQ(narrow->Picture(), nullptr);
  narrow->HandleMouse(1, kModLeftHeld, kNavPress, 20, 20);
  EXPECT_TRUE(fClicks.empty());
  // Scale halved until the track has 100 pixels beyond its thumb.
  auto big = Make(800, 3, {}, 60000);
  EXPECT_FALSE(big->Disabled());
  EXPECT_DOUBLE_EQ(big->Scale(), 1.5);
  // The buttons narrow the track below its thumb: no bar.
  auto crowded = Make(400, 1, {0, 1, 0, 1, 0, 1}, 60000);
  EXPECT_TRUE(crowded->Disabled());
  EXPECT_EQ(crowded->Picture(), nullptr);
  // Tiny parts in a bar whose spaces leave less than 100 pixels at any scale: the halving
  // stops and the bar shows nothing.
  fShelf.pictures[u"video/thumb.png"] = test::Solid(1, 1, test::kWhite);
  auto tiny = Make(80, 1, {}, 60000, "BtnSize=1,1\nDigitSize=0,0\nVolumeControlLength=0\n");
  EXPECT_TRUE(tiny->Disabled());
  // A bar without height, digits of no height: no bar, or one without digits, never a fault.
  auto flat = Make(800, 1, {}, 60000, "BarSize=800,0\n");
  EXPECT_TRUE(flat->Disabled());
  flat->SetHeight(40);
  EXPECT_TRUE(flat->Disabled());
  auto noDigits = Make(800, 1, {}, 60000, "DigitSize=0,0\n");
  EXPECT_FALSE(noDigits->Disabled());
  noDigits->ShowTime(5000);
  ASSERT_NE(noDigits->Picture(), nullptr);
  // A folder without a final separator, or no picture loader: Load fails.
  TVideoNavBar bad;
  bad.OnLoadPicture = fShelf.Loader();
  EXPECT_THROW(bad.Load(*test::Skin(test::VideoSkinText()), u"video"), EAssertion);
  TVideoNavBar blind;
  EXPECT_THROW(blind.Load(*test::Skin(test::VideoSkinText()), u"video/"), EAssertion);
  // Set by height: the scale is height / bar height.
  auto tall = Make(800, 1, {}, 60000);
  tall->SetHeight(20);
  EXPECT_DOUBLE_EQ(tall->Scale(), 0.5);
}

TEST_F(VideoBar, PicturesStayWithinTheBar) {
  // The digits of the time together never outgrow the bar's own picture: a skin's digit
  // height far beyond the bar's shows the bar without the time.
  struct Case {
    const char *positions;
    bool digits;
  } cases[] = {{"", true}, {"DigitSize=10,40\n", true}, {"DigitSize=10,400\n", false}, {"DigitSize=10,16000\n", false}};
  for (const Case &c : cases) {
    auto bar = Make(800, 1, {0, 1}, 60000, c.positions);
    ASSERT_FALSE(bar->Disabled()) << c.positions;
    ASSERT_NE(bar->Picture(), nullptr) << c.positions;
    EXPECT_EQ(bar->DigitPixels() > 0, c.digits) << c.positions;
    EXPECT_LE(bar->DigitPixels(), int64_t{800} * 40) << c.positions;
  }
  // Digits refused for a narrow bar are made once it is wide enough.
  auto growing = Make(420, 1, {}, 60000, "DigitSize=10,40\n");
  ASSERT_FALSE(growing->Disabled());
  EXPECT_EQ(growing->DigitPixels(), 0);
  growing->SetWidth(800);
  growing->SetButtons({});
  EXPECT_GT(growing->DigitPixels(), 0);
  // A bar taller than it is wide is no strip: nothing drawn, not even the exit picture.
  for (const char *positions : {"BarSize=800,801\n", "BarSize=800,16384\n"}) {
    auto tall = Make(800, 1, {0, 1}, 60000, positions, true);
    EXPECT_TRUE(tall->Disabled()) << positions;
    EXPECT_EQ(tall->Picture(), nullptr) << positions;
    EXPECT_EQ(tall->ExitPicture(), nullptr) << positions;
  }
  auto square = Make(800, 1, {0, 1}, 60000, "BarSize=800,800\n", true);
  EXPECT_FALSE(square->Disabled());
}

} // namespace
} // namespace kel
