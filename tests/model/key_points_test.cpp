#include <gtest/gtest.h>

#include <cmath>

#include "model/key_points.h"

namespace kel {
namespace {

// A slide from 1000 to 6000 with a 500 ms transition in and 700 ms out.
struct TFixedOrigins : IOriginTimes {
  TSlideInfo info{1000, 6000, 500, 700, 6700, {}};
  double OriginTime(TTimeOrigin origin) const override { return info.OriginTime(origin); }
};

class KeyPoints : public ::testing::Test {
protected:
  TKeyPoint *Add(double offset, TKeyValues values, TTimeOrigin origin = TTimeOrigin::SlideBegin) {
    TKeyPoint *p = fList.AddKeyPoint(origin, offset);
    p->SetValues(values);
    return p;
  }
  static TKeyValues Opacity(float o) {
    TKeyValues v;
    v.Opacity = o;
    return v;
  }
  TFixedOrigins fOrigins;
  TKeyPointList fList{&fOrigins};
};

TEST_F(KeyPoints, OriginsOrderAndEndpoints) {
  Add(0, Opacity(50), TTimeOrigin::SlideEnd);       // 6700
  Add(0, Opacity(10));                               // 1000
  Add(100, Opacity(30), TTimeOrigin::PrevEffectEnd); // 1600
  ASSERT_EQ(fList.Count(), 3u);
  EXPECT_EQ(fList[0]->Time(), 1000);
  EXPECT_EQ(fList[1]->Time(), 1600);
  EXPECT_EQ(fList[2]->Time(), 6700);
  struct Case {
    double t;
    float opacity;
    bool inside;
  } cases[] = {{0, 10, false}, {1000, 10, true}, {1300, 20, true}, {1600, 30, true}, {4150, 40, true}, {6700, 50, true}, {9000, 50, false}};
  for (const auto &c : cases) {
    fList.SetTime(c.t);
    EXPECT_FLOAT_EQ(fList.Current().Opacity, c.opacity) << c.t;
    EXPECT_EQ(fList.InsideSlide(), c.inside) << c.t;
  }
}

TEST_F(KeyPoints, EqualTimesStartFromTheLaterKeyFrame) {
  // Offsets from the slide's begin at 1000: absolute times 1000, 2000, 2000, 3000.
  Add(0, Opacity(0));
  Add(1000, Opacity(100)); // K1
  Add(1000, Opacity(20));  // K2, same time, later in the list
  Add(2000, Opacity(40));
  fList.SetTime(1999);
  EXPECT_NEAR(fList.Current().Opacity, 99.9f, 1e-3); // before T: moving toward K1
  fList.SetTime(2000);
  EXPECT_FLOAT_EQ(fList.Current().Opacity, 20); // at T: starting from K2
  fList.SetTime(2500);
  EXPECT_FLOAT_EQ(fList.Current().Opacity, 30);
  fList.SetTime(3000);
  EXPECT_FLOAT_EQ(fList.Current().Opacity, 40);
}

TEST_F(KeyPoints, ChangedFlagsUseTheTolerance) {
  TKeyPoint *p = Add(0, Opacity(50));
  p->ClearChanged();
  p->SetValues(Opacity(50.00001f));
  EXPECT_FALSE(p->Changed());
  p->SetValues(Opacity(50.001f));
  EXPECT_TRUE(p->Changed());
  TKeyValues zero;
  zero.ScaleX = 0;
  p->SetValues(zero);
  EXPECT_FLOAT_EQ(p->Values().ScaleX, kMinScale);
  fList.SetTime(0);
  EXPECT_TRUE(fList.Changed());
  fList.SetTime(10);
  EXPECT_FALSE(fList.Changed()); // nothing moved
}

TEST_F(KeyPoints, Colorisation) {
  TKeyValues none;
  TKeyValues red;
  red.NoColorisation = false;
  red.ColorisationAmount = 0.8f;
  red.ColorisationColor = {0, 0, 200};
  Add(0, none);
  Add(1000, red);
  fList.SetTime(1500); // halfway from no colorisation (amount 0) to red
  EXPECT_FALSE(fList.Current().NoColorisation);
  EXPECT_FLOAT_EQ(fList.Current().ColorisationAmount, 0.4f);
  EXPECT_EQ(fList.Current().ColorisationColor, (TBgr{0, 0, 200})); // A has none: B's colour throughout
  fList.SetTime(0);
  EXPECT_TRUE(fList.Current().NoColorisation);
  EXPECT_EQ(fList.Current().ColorisationAmount, 0);
}

TEST_F(KeyPoints, PerspectiveCorrectedZoom) {
  TKeyValues small, large;
  small.ScaleX = small.ScaleY = 100;
  large.ScaleX = large.ScaleY = 200;
  large.PositionX = 90;
  Add(0, small);
  Add(1000, large);
  fList.SetTime(1500);
  EXPECT_FLOAT_EQ(fList.Current().ScaleX, 150);
  fList.PerspectiveCorrection = true;
  fList.SetTime(1500);
  EXPECT_NEAR(fList.Current().ScaleX, 133.333f, 1e-3); // 1/s halfway between 1/100 and 1/200
  EXPECT_NEAR(fList.Current().PositionX, 30, 1e-3);    // the pan follows the same mapping
}

TEST(SpeedStorage, TextForm) {
  TSpeedStorage s;
  ASSERT_TRUE(s.Parse("1;0;0;0;1;"));
  EXPECT_EQ(s.Keys, std::vector<int32_t>{0});
  EXPECT_TRUE(s.Intervals.empty());
  EXPECT_EQ(s.DefaultAccelEnd, 0);
  EXPECT_EQ(s.DefaultDecelStart, 1);
  EXPECT_EQ(s.Serialize(), "1;0;0;0;1;");

  ASSERT_TRUE(s.Parse("2;0;5000;1;0;1;0.3;0.8;0;1;"));
  EXPECT_EQ(s.Keys, (std::vector<int32_t>{0, 5000}));
  ASSERT_EQ(s.Intervals.size(), 1u);
  EXPECT_NEAR(static_cast<double>(s.Intervals[0].AccelEnd), 0.3, 1e-12);
  EXPECT_EQ(s.Serialize(), "2;0;5000;1;0;1;0.3;0.8;0;1;");

  ASSERT_TRUE(s.Parse("2;0;100;2;1;1;0.1;0.9;0;1;0.1;0.9;")); // from = to with two keys: dropped
  EXPECT_EQ(s.Intervals.size(), 1u);

  const char *bad[] = {"", "1;0;0", "x;", "10001;", "1;0;-1;", "1;0;1;0;1;0.5;", "1;0;0;0;1;5;"};
  for (const char *text : bad) {
    TSpeedStorage b;
    b.Keys = {7, 8};
    EXPECT_FALSE(b.Parse(text)) << text;
    EXPECT_EQ(b.Keys, std::vector<int32_t>{0}) << text;
    EXPECT_TRUE(b.Intervals.empty()) << text;
  }
  // A ramp that decelerates before it accelerates is evened out, never a division by zero.
  ASSERT_TRUE(s.Parse("2;0;1000;1;0;1;1;0;"));
  EXPECT_EQ(s.Intervals[0].AccelEnd, s.Intervals[0].DecelStart);
}

TEST(Smoother, RampShape) {
  // Accelerate over the first 30 %, decelerate over the last 20 % of 1000 ms, 0 → 100.
  EXPECT_EQ(TSmoother::Ramp(0, 100, 0.3L, 0.8L, 1000, -5), 0);
  EXPECT_EQ(TSmoother::Ramp(0, 100, 0.3L, 0.8L, 1000, 1000), 100);
  float m = 100.0f / (300 + 2 * 500 + 200);
  EXPECT_NEAR(TSmoother::Ramp(0, 100, 0.3L, 0.8L, 1000, 150), m * 300 * 0.25f, 1e-4);
  EXPECT_NEAR(TSmoother::Ramp(0, 100, 0.3L, 0.8L, 1000, 300), m * 300, 1e-4);
  EXPECT_NEAR(TSmoother::Ramp(0, 100, 0.3L, 0.8L, 1000, 800), m * 300 + 2 * m * 500, 1e-4);
  EXPECT_NEAR(TSmoother::Ramp(0, 100, 0.3L, 0.8L, 1000, 900), m * 300 + 2 * m * 500 + m * 200 * 0.75f, 1e-4);
  // Linear when there is no easing; a zero duration jumps to the end.
  EXPECT_NEAR(TSmoother::Ramp(10, 20, 0, 1, 1000, 250), 12.5f, 1e-4);
  EXPECT_EQ(TSmoother::Ramp(10, 20, 0.5L, 0.5L, 0, 0), 10);
  EXPECT_EQ(TSmoother::Ramp(10, 20, 0.5L, 0.5L, 0, 1), 20);
  for (float x = -10; x <= 1010; x += 7.3f) {
    float v = TSmoother::Ramp(0, 100, 1.0L, 1.0L, 1000, x);
    EXPECT_TRUE(std::isfinite(v));
  }
}

TEST_F(KeyPoints, SpeedIntervalsShapeTheirGroupOnly) {
  TKeyValues a, b;
  b.Angle = 1;
  b.PositionX = 100;
  b.Opacity = 0;
  Add(0, a);
  Add(1000, b);
  ASSERT_TRUE(fList.RotateSpeed().Parse("2;1000;2000;1;0;1;0.5;0.5;0;1;"));
  fList.SetTime(1250); // elapsed 250 of 1000, accelerating for half the time
  EXPECT_NEAR(fList.Current().Angle, 0.125f, 1e-5); // m·e·(x/e)² with m = 1/1000, e = 500
  EXPECT_NEAR(fList.Current().PositionX, 25, 1e-4);        // pan has no interval: linear
  EXPECT_NEAR(fList.Current().Opacity, 75, 1e-4);
  // Nearly even intervals (0.004 / 0.996) are not active.
  ASSERT_TRUE(fList.PanSpeed().Parse("2;1000;2000;1;0;1;0.004;0.996;0;1;"));
  fList.SetTime(1250);
  EXPECT_NEAR(fList.Current().PositionX, 25, 1e-4);
  // An interval naming a key frame that does not exist is skipped.
  ASSERT_TRUE(fList.ZoomSpeed().Parse("2;1000;2000;1;0;5;0.5;0.5;0;1;"));
  fList.SetTime(1250);
  EXPECT_NEAR(fList.Current().ScaleX, 100, 1e-4);
}

TEST_F(KeyPoints, StoresStartFromTheKeyFrameTimes) {
  Add(0, TKeyValues{});
  Add(2000, TKeyValues{});
  EXPECT_EQ(fList.PanSpeed().Keys, (std::vector<int32_t>{1000, 3000}));
  Add(500, TKeyValues{});
  EXPECT_EQ(fList.PanSpeed().Keys, (std::vector<int32_t>{1000, 1500, 3000}));
  EXPECT_EQ(ParseOrigin(u"nextEFFECTbegin"), TTimeOrigin::NextEffectBegin);
  EXPECT_EQ(ParseOrigin(u"later"), TTimeOrigin::SlideBegin);
}

} // namespace
} // namespace kel
