#include <gtest/gtest.h>

#include "engine/slide_navigation.h"
#include "model/model_test_util.h"

namespace kel {
namespace {

// Slides [0, 4000] (a cut), [4000, 8000] (fading in over 1 s), [8000, 12000] (a cut).
std::unique_ptr<TKelSource> ThreeSlides(const std::string &repeat) {
  return test::Model("[Main]\r\nopt_slidescount=3\r\nopt_repeat=" + repeat +
                     "\r\nopt_fx_enable=1\r\nopt_fx_time=500\r\nopt_fx_eff1=1\r\n"
                     "opt_synchpos1=4000\r\nopt_synchpos2=8000\r\nopt_synchpos3=12000\r\n"
                     "[Slide1]\r\nslideid=Intro\r\n[Slide2]\r\nUsePersonal=1\r\nPers_Effect=1\r\nEffect_Class=3\r\n"
                     "EffectTime=1000\r\nslideid=Middle\r\n[Slide3]\r\nslideid=middle\r\n");
}

TEST(SlideNavigation, TheTimeLineOfTheTests) {
  auto show = ThreeSlides("repeat");
  ASSERT_EQ(show->SlideCount, 3);
  EXPECT_EQ(show->TotalTime, 12000);
  EXPECT_EQ(show->GetSlideInfo(1).info.EffectTime, 1000);
  EXPECT_EQ(show->GetSlideInfo(2).info.EffectTime, 0);
}

TEST(SlideNavigation, NextSlideTime) {
  struct Case {
    const char *repeat;
    int32_t a;
    bool paused;
    int32_t expected;
  } cases[] = {
      {"repeat", 0, false, 4000},      // the next transition is played
      {"repeat", 0, true, 5000},       // paused: after it, on the new slide alone
      {"repeat", 2000, false, 4000},
      {"repeat", 4000, false, 8001},   // at the start of slide 2's transition: on to slide 3
      {"repeat", 5000, false, 8001},   // a cut: its first millisecond belongs to the slide before
      {"repeat", 8500, false, 12001},  // the next pass
      {"repeat", 12000, false, 16000},
      {"stop", 8500, false, 12000},    // the last slide of a show that stops: the show's end
      {"stop", 8500, true, 12000},
      {"close", 11999, false, 12000},
      {"stop", 12000, false, 12000},
      {"stop", 4000, true, 8001},
  };
  for (const Case &c : cases) {
    auto show = ThreeSlides(c.repeat);
    EXPECT_EQ(NextSlideTime(*show, c.a, c.paused), c.expected) << c.repeat << " " << c.a << " " << c.paused;
  }
}

TEST(SlideNavigation, PrevSlideTime) {
  auto show = ThreeSlides("repeat");
  struct Case {
    int32_t a, expected;
  } cases[] = {
      {9000, 5000}, // from slide 3 to slide 2, after its transition
      {8000, 5000}, // at slide 2's end (a waiting show): that slide's own start
      {5200, 0},    // from the first two slides: 0
      {3000, 0},
      {0, 0},
      {13000, 8000}, // the first slide of the next pass goes back to the last one
  };
  for (const Case &c : cases) EXPECT_EQ(PrevSlideTime(*show, c.a), c.expected) << c.a;

  // Less than 500 ms after the slide before finished its transition: one slide further back.
  auto quick = test::Model("[Main]\r\nopt_slidescount=4\r\nopt_synchpos1=1000\r\nopt_synchpos2=2000\r\n"
                           "opt_synchpos3=2300\r\nopt_synchpos4=4000\r\n");
  EXPECT_EQ(PrevSlideTime(*quick, 2400), 1000);
  EXPECT_EQ(PrevSlideTime(*quick, 3000), 2000);
}

TEST(SlideNavigation, ZeroLengthTimeLinesEnd) {
  // Every slide at 0 in a repeating show: every pass starts where the first did, so the
  // walk to a later start is bounded instead of running through two billion positions.
  auto flat = test::Model("[Main]\r\nopt_slidescount=3\r\nopt_repeat=repeat\r\n");
  ASSERT_EQ(flat->TotalTime, 0);
  EXPECT_EQ(NextSlideTime(*flat, 0, false), 1);
  EXPECT_EQ(NextSlideTime(*flat, 0, true), 1);
  EXPECT_EQ(PrevSlideTime(*flat, 0), 0);
}

TEST(SlideNavigation, SlidesByName) {
  auto show = ThreeSlides("repeat");
  EXPECT_EQ(SlideIndexByName(*show, u"Intro"), 0);
  EXPECT_EQ(SlideIndexByName(*show, u"Middle"), 1); // exactly, with case
  EXPECT_EQ(SlideIndexByName(*show, u"middle"), 2);
  EXPECT_EQ(SlideIndexByName(*show, u"MIDDLE"), -1);
  EXPECT_EQ(SlideIndexByName(*show, u""), -1);
}

} // namespace
} // namespace kel
