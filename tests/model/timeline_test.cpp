#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "model_test_util.h"

namespace kel {
namespace {

using test::Model;

// Two slides at 5000 and 10000; every slide has a personal transition of `effect` ms.
std::string TwoSlides(int effect, const char *repeat = "repeat") {
  std::string slide = "UsePersonal=1\nPers_Effect=1\nEffect_Class=3\nEffectTime=" + std::to_string(effect) + "\n";
  return std::string("[Main]\nopt_fx_enable=1\nopt_fx_time=100\nopt_fx_eff2=1\nopt_slidescount=2\nopt_repeat=") +
         repeat + "\nopt_synchpos1=5000\nopt_synchpos2=10000\n[Slide1]\n" + slide + "picture=C:\\Media\\beach.day.JPG\n" +
         "[Slide2]\n" + slide + "slideid=second\npicture=x.jpg\n";
}

TEST(Timeline, SlidesFromSynchronisationPoints) {
  auto m = Model(TwoSlides(2000));
  ASSERT_EQ(m->Slides.size(), 2u);
  const TSlideInfo &a = m->Slides[0], &b = m->Slides[1];
  EXPECT_EQ(a.Start, 0);
  EXPECT_EQ(a.End, 5000);
  EXPECT_EQ(a.EffectTime, 2000);
  EXPECT_EQ(a.NextEffectTime, 2000);
  EXPECT_EQ(a.EndWithNext, 7000);
  EXPECT_EQ(b.Start, 5000);
  EXPECT_EQ(b.End, 10000);
  EXPECT_EQ(b.EndWithNext, 12000); // repeating: the next pass's first transition
  EXPECT_EQ(m->TotalTime, 10000);
  EXPECT_EQ(a.SlideIdent, u"beach.day");
  EXPECT_EQ(b.SlideIdent, u"second");
  // No transition after the last slide of a show that stops.
  EXPECT_EQ(Model(TwoSlides(2000, "stop"))->Slides[1].EndWithNext, 10000);
}

TEST(Timeline, LongTransitionsAreClampedOnlyInTheirOwnSlide) {
  auto m = Model(TwoSlides(8000));
  EXPECT_EQ(m->Slides[1].EffectTime, 5000);
  EXPECT_EQ(m->Slides[0].NextEffectTime, 8000);
  EXPECT_EQ(m->Slides[0].EffectTime, 5000);
}

TEST(Timeline, PointsGoingBackwardsFail) {
  try {
    Model("[Main]\nopt_slidescount=3\nopt_synchpos1=5000\nopt_synchpos2=4000\nopt_synchpos3=6000\n");
    FAIL() << "no error";
  } catch (const EIncorrectTime &e) {
    EXPECT_STREQ(e.what(), "Incorrect time");
  }
  // A missing point reads 0: fine while all before it are 0, an error after a positive one.
  EXPECT_NO_THROW(Model("[Main]\nopt_slidescount=2\n"));
  EXPECT_THROW(Model("[Main]\nopt_slidescount=2\nopt_synchpos1=10\n"), EIncorrectTime);
}

TEST(Timeline, PositionsOnTheEndlessTimeLine) {
  auto m = Model(TwoSlides(2000));
  struct Case {
    int32_t n;
    double start, end, endWithNext;
    int32_t pass;
  } cases[] = {
      {0, 0, 5000, 7000, 0},
      {3, 15000, 20000, 22000, 1},
      {-1, -1073741823, 0, 2000, -1},
      {-2, -2147483647, -1073741823, -1073741823, -1},
      {-7, -2147483647, -1073741823, -1073741823, -1},
  };
  for (const auto &c : cases) {
    TPositionTimes p = m->GetSlideInfo(c.n);
    EXPECT_EQ(p.info.Start, c.start) << c.n;
    EXPECT_EQ(p.info.End, c.end) << c.n;
    EXPECT_EQ(p.info.EndWithNext, c.endWithNext) << c.n;
    EXPECT_EQ(p.pass, c.pass) << c.n;
  }
  EXPECT_EQ(m->GetSlideInfo(3).info.EffectTime, 2000); // effect times are not shifted
}

TEST(Timeline, FindSlide) {
  auto m = Model(TwoSlides(2000));
  struct Case {
    double t;
    int32_t n;
  } cases[] = {{-5, -1}, {0, -1}, {1, 0}, {5000, 0}, {5001, 1}, {10000, 1}, {10001, 2}, {25000, 4}, {-3e9, -1}, {1e9, 199999}};
  for (const auto &c : cases) EXPECT_EQ(m->FindSlide(c.t), c.n) << c.t;
  // A degenerate time line (every point 0) answers at once.
  auto flat = Model("[Main]\nopt_slidescount=3\n");
  EXPECT_EQ(flat->FindSlide(100), 2);
  EXPECT_EQ(Model("[Main]\n")->FindSlide(50), -1);
}

// FindSlide as a walk over every position from the first it considers to the last: the
// first whose times hold t, else the last that starts at or before t.
int32_t WalkForSlide(const TKelSource &m, double t) {
  int32_t first = -1;
  if (m.SlideCount > 0 && m.TotalTime > 0 && t > m.TotalTime) {
    const double pass = std::floor(std::min(t, 1e12) / m.TotalTime);
    first = static_cast<int32_t>(
        std::clamp((pass - 1) * m.SlideCount, -1.0, double(INT32_MAX - 4 * int64_t{m.SlideCount} - 4)));
  }
  const int32_t last = m.TotalTime > 0 ? first + 3 * std::max(m.SlideCount, 0) + 2 : m.SlideCount - 1;
  int32_t found = -1;
  for (int32_t n = first; n <= last; ++n) {
    const TSlideInfo info = m.GetSlideInfo(n).info;
    if (info.Start <= t && t <= info.End) return n;
    if (info.Start <= t) found = n;
    if (m.SlideCount <= 0) break;
  }
  return found;
}

TEST(Timeline, FindSlideAgreesWithAWalkOverEveryPosition) {
  // Time lines with slides of no length, runs of equal points, one slide, none.
  const std::vector<std::vector<int>> lines = {
      {}, {0}, {0, 0, 0}, {700}, {0, 0, 500, 500, 500, 1200, 1200, 4000}, {100, 200, 300, 300, 300, 300, 900}};
  for (const auto &points : lines) {
    std::string text = "[Main]\nopt_slidescount=" + std::to_string(points.size()) + "\n";
    for (size_t i = 0; i < points.size(); ++i)
      text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(points[i]) + "\n";
    auto m = Model(text);
    std::vector<double> times = {-1e13, -5, 0, 1e7, 3e12, 1e15, std::nan(""), INFINITY, -INFINITY};
    for (int p : points)
      for (int pass = 0; pass < 4; ++pass)
        for (double d : {-1.0, -0.5, 0.0, 0.5, 1.0}) times.push_back(pass * m->TotalTime + p + d);
    for (double t : times) EXPECT_EQ(m->FindSlide(t), WalkForSlide(*m, t)) << text << " at " << t;
  }
}

TEST(Timeline, SlidesOnScreenAndTheSlideDrawn) {
  auto m = Model(TwoSlides(2000));
  TPositionTimesFn times = [&](int32_t n) { return m->GetSlideInfo(n); };
  struct Case {
    double t;
    int32_t first, last;
  } cases[] = {{-10, -1, -1}, {0, -1, 0}, {100, -1, 0} /* the pre-show slide fades out */, {5500, 0, 1}, {7000, 0, 1}, {7001, 1, 1}, {10500, 1, 2}, {21000, 3, 4}, {6000, 0, 1}};
  TSlideCursor cursor;
  for (const auto &c : cases) {
    auto range = cursor.Update(c.t, times, m->SlideCount, m->TotalTime);
    EXPECT_EQ(range.first, c.first) << c.t;
    EXPECT_EQ(range.last, c.last) << c.t;
  }
  // A far jump lands without walking every position, and a flat time line cannot run away.
  EXPECT_EQ(cursor.Update(1e11, times, 2, m->TotalTime).first, 19999999);
  auto flat = Model("[Main]\nopt_slidescount=3\n");
  TSlideCursor flatCursor;
  auto range = flatCursor.Update(5000, [&](int32_t n) { return flat->GetSlideInfo(n); }, 3, 0);
  EXPECT_EQ(range.first, 2);

  // The rule over prepared positions 0 and 1 during slide 1's transition.
  std::vector<TPreparedSlide> prepared = {{0, m->GetSlideInfo(0).info, false, 0}, {1, m->GetSlideInfo(1).info, true, 3}};
  TDrawDecision d = DecideDrawnSlide(prepared, 5500);
  EXPECT_TRUE(d.transition);
  EXPECT_EQ(d.drawn, 0u);
  EXPECT_EQ(d.incoming, 1u);
  EXPECT_EQ(d.elapsed, 500);
  d = DecideDrawnSlide(prepared, 7500);
  EXPECT_FALSE(d.transition);
  EXPECT_EQ(d.drawn, 1u);
  prepared[1].hasTransition = false; // a cut: the new slide alone at once
  d = DecideDrawnSlide(prepared, 5500);
  EXPECT_FALSE(d.transition);
  EXPECT_EQ(d.drawn, 1u);
  EXPECT_FALSE(DecideDrawnSlide(prepared, -10).drawsAnything);
}

TEST(Timeline, PointsAndSectionsAreTheOnesALookUpFinds) {
  // Keys and section names in any case; of two lines or sections of one name the later
  // counts; "opt_synchpos02" and "[Slide02]" name nothing; a point past the count is unused.
  auto m = Model("[Main]\nopt_slidescount=4\nopt_synchpos1=100\nOPT_SYNCHPOS2=200\nopt_synchpos3=250\n"
                 "Opt_SynchPos3=300\nopt_synchpos04=1\nopt_synchpos4=400\nopt_synchpos5=50\n"
                 "[slide1]\nslideid=one\n[SLIDE2]\nslideid=two\n[Slide2]\nslideid=two again\n[Slide04]\nslideid=no\n");
  const double ends[] = {100, 200, 300, 400};
  const char16_t *idents[] = {u"one", u"two again", u"", u""};
  ASSERT_EQ(m->Slides.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(m->Slides[i].End, ends[i]) << i;
    EXPECT_EQ(m->Slides[i].SlideIdent, idents[i]) << i;
    const TIniSection *s = m->SlideSection(static_cast<int32_t>(i));
    EXPECT_EQ(s ? s->ReadString(u"slideid") : UString(), idents[i]) << i;
  }
  EXPECT_EQ(m->TotalTime, 400);
  // A point that reads 0 after a positive one still fails.
  EXPECT_THROW(Model("[Main]\nopt_slidescount=2\nopt_synchpos1=10\nopt_synchpos02=20\n"), EIncorrectTime);
}

TEST(Timeline, SlideTimingAtLoad) {
  auto ini = test::Project("[Main]\nopt_slidescount=2\nopt_synchpos1=8000\nopt_synchpos2=9000\n"
                           "[Slide1]\nScaleMode=2\nScaleTimes=4000,1000,1000\n"
                           "[Slide2]\nScaleMode=1\n");
  const TIniSection *main = ini->FindSection(u"main");
  TSlideLoadTiming t = SlideTimingAtLoad(main, ini->FindSection(u"slide1"), 0, 2, 500, 700);
  EXPECT_EQ(t.scale, 2); // now 8000 ms, designed for 4000
  EXPECT_EQ(t.designed.Start, 0);
  EXPECT_EQ(t.designed.End, 4000);
  EXPECT_EQ(t.designed.EffectTime, 1000);
  EXPECT_EQ(t.actual.End, 8000);
  EXPECT_EQ(t.actual.EffectTime, 500);
  EXPECT_EQ(t.actual.NextEffectTime, 700);
  // Mode 1 without ScaleTimes: nothing is re-based.
  t = SlideTimingAtLoad(main, ini->FindSection(u"slide2"), 1, 2, 0, 0);
  EXPECT_EQ(t.scale, 0);
  EXPECT_EQ(t.actual.Start, 8000);
  EXPECT_EQ(t.actual.End, 9000);
  EXPECT_EQ(t.designed.End, 9000);

  // Bad scale values never give a scale that is not positive and finite, nor backwards times.
  const char *bad[] = {"ScaleMode=2\nScaleTimes=-4000,0,0\n", "ScaleMode=2\nScaleTimes=0,5,5\n",
                       "ScaleMode=1\nScaleTimes=100,0,-100\n", "ScaleMode=2\nScaleTimes=x\n"};
  for (const char *slide : bad) {
    auto bi = test::Project(std::string("[Main]\nopt_slidescount=1\nopt_synchpos1=3000\n[Slide1]\n") + slide);
    TSlideLoadTiming b = SlideTimingAtLoad(bi->FindSection(u"main"), bi->FindSection(u"slide1"), 0, 1, 0, 0);
    EXPECT_EQ(b.scale, 0) << slide;
    EXPECT_GE(b.designed.End, b.designed.Start) << slide;
  }
  // A zero-length slide with a scale mode: no scale, no division by zero.
  auto zero = test::Project("[Main]\nopt_slidescount=1\n[Slide1]\nScaleMode=2\nScaleTimes=1000,0,0\n");
  EXPECT_EQ(SlideTimingAtLoad(zero->FindSection(u"main"), zero->FindSection(u"slide1"), 0, 1, 0, 0).scale, 0);
}

TEST(Timeline, SharedClock) {
  TRef<TTiming> timing = MakeRef<TTiming>();
  timing->SetTime(1234.5);
  const ITiming &clock = *timing;
  EXPECT_EQ(clock.GetTime(), 1234.5);
}

} // namespace
} // namespace kel
