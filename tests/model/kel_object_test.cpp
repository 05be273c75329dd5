#include <gtest/gtest.h>

#include <cmath>

#include "model/kel_image.h"
#include "model/kel_object.h"
#include "model_test_util.h"

namespace kel {
namespace {

// A plain object of a given size for every known word: enough to test what all kinds share.
class TPlainObject : public TKelObject {
public:
  using TKelObject::TKelObject;
  void ReadKeys(const TCommonIniSection &s) override {
    TIniPoint size = s.ReadPoint(u"TestSize", {400, 300});
    Size = {size.x, size.y};
    TKelObject::ReadKeys(s);
  }
};

class KelObjectTest : public ::testing::Test {
protected:
  void SetUp() override {
    fPrevious = SetObjectFactory([](UStringView word, TKelObject *parent, UStringView) -> std::unique_ptr<TKelObject> {
      if (word == u"image" || word == u"box") return std::make_unique<TPlainObject>(parent);
      return nullptr;
    });
    fHost.Camera = [] { return CameraFor(800, 600); };
  }
  void TearDown() override { SetObjectFactory(fPrevious); }

  // A slide of 800 × 600 on an 800 × 600 output, from 0 to 5000 ms.
  std::unique_ptr<TKelSlide> Load(const std::string &body) {
    fIni = test::Project("[Slide1]\n" + body);
    auto slide = std::make_unique<TKelSlide>(&fHost, 0);
    slide->Size = {800, 600};
    slide->CenterX = 400;
    slide->CenterY = 300;
    slide->Timing = TSlideInfo{0, 5000, 0, 0, 5000, {}};
    slide->ReadKeys(*fIni->FindSection(u"slide1"));
    slide->SetTimeAndUpdate(1000);
    return slide;
  }
  static std::array<TProjectedPoint, 4> Screen(const TKelObject &o) {
    TCamera camera = CameraFor(800, 600);
    auto c = o.Corners();
    return {Project(camera, c[0]), Project(camera, c[1]), Project(camera, c[2]), Project(camera, c[3])};
  }

  TKelObjectFactory fPrevious;
  TKelSlideHost fHost;
  std::unique_ptr<TIniFile> fIni;
};

TEST_F(KelObjectTest, LoadingBuildsTheTreeInFileOrder) {
  auto slide = Load("object a:Image\n  object kp:keypoint\n    Time=0\n    Opacity=50\n    Angle=90\n  end\n"
                    "  object nested:Box\n  end\nend\n"
                    "object skipped:Unknown\n  object inner:Image\n  end\nend\n"
                    "object b:Image\n  Action=next\n  HideMode=3\n  ShadowColor=300,20,30\nend\n");
  ASSERT_EQ(slide->Children.size(), 2u); // the unknown block is skipped with its contents
  TKelObject &a = *slide->Children[0];
  EXPECT_EQ(a.Name, u"a");
  EXPECT_EQ(a.KeyPoints.Count(), 1u);
  EXPECT_FLOAT_EQ(a.KeyPoints.Current().Opacity, 50);
  EXPECT_NEAR(a.KeyPoints.Current().Angle, std::numbers::pi / 2, 1e-6);
  ASSERT_EQ(a.Children.size(), 1u);
  EXPECT_EQ(a.Children[0]->Parent, &a);
  TKelObject &b = *slide->Children[1];
  EXPECT_EQ(b.Action, u"next");
  EXPECT_TRUE(b.HideFront && b.HideBack);
  EXPECT_EQ(b.ShadowColor, (TBgr{30, 20, 255}));
  EXPECT_FALSE(b.ShadowEnable);
}

TEST_F(KelObjectTest, PlacementInTheParent) {
  auto slide = Load("object a:Image\n  object kp:keypoint\n    ScaleX=50\n    ScaleY=50\n  end\n"
                    "  object right:Image\n    object kp:keypoint\n      Position=100,0\n    end\n  end\n"
                    "  object corner:Image\n    object kp:keypoint\n      CenterPos=-100,-100\n    end\n  end\nend\n");
  TKelObject &a = *slide->Children[0];
  // At depth 0 without rotation the object covers its fitted rectangle: 400 × 300 fits the
  // 800 × 600 slide at twice its size, halved by the scale of 50.
  auto s = Screen(a);
  EXPECT_NEAR(s[0].x, 200, 1e-3);
  EXPECT_NEAR(s[0].y, 150, 1e-3);
  EXPECT_NEAR(s[2].x, 600, 1e-3);
  EXPECT_NEAR(s[2].y, 450, 1e-3);
  // A child at 100 % x has its centre on the parent's right edge.
  auto r = Screen(*a.Children[0]);
  EXPECT_NEAR((r[0].x + r[2].x) / 2, 600, 1e-2);
  EXPECT_NEAR((r[0].y + r[2].y) / 2, 300, 1e-2);
  // With its pivot at -100 %, -100 % an object's top-left corner sits on its position.
  auto c = Screen(*a.Children[1]);
  EXPECT_NEAR(c[0].x, 400, 1e-2);
  EXPECT_NEAR(c[0].y, 300, 1e-2);
}

TEST_F(KelObjectTest, HideRulesAndHiddenSubtrees) {
  struct Case {
    int hideMode;
    bool hidden;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}};
  for (const auto &c : cases) {
    auto slide = Load("object a:Image\n  HideMode=" + std::to_string(c.hideMode) +
                      "\n  ChildInvis=1\n  object kp:keypoint\n    AngleX=180\n  end\n"
                      "  object child:Image\n    object kp:keypoint\n      AngleX=180\n    end\n  end\nend\n");
    TKelObject &a = *slide->Children[0];
    EXPECT_EQ(a.HiddenByRules(), c.hidden) << c.hideMode; // turned about X: the back shows
    EXPECT_EQ(a.Children[0]->SubtreeHidden, c.hidden) << c.hideMode; // hidden with its parent
  }
}

TEST_F(KelObjectTest, OpacityLifetimeAndChanges) {
  auto slide = Load("object a:Image\n  DeltaTime1=1000\n  object kp:keypoint\n    Opacity=0\n  end\n"
                    "  object child:Image\n    object kp:keypoint\n      Time=500\n      Opacity=80\n    end\n  end\nend\n");
  TKelObject &a = *slide->Children[0];
  TKelObject &child = *a.Children[0];
  EXPECT_FLOAT_EQ(child.GetOpacity(), 80); // the parent's opacity does not reach the child
  slide->SetTimeAndUpdate(999);
  EXPECT_FALSE(a.Visible);
  EXPECT_TRUE(child.Visible);
  TKelImage fresh(nullptr); // nothing changed, but nothing was drawn either
  EXPECT_FALSE(fresh.IsChanged());
  EXPECT_FALSE(fresh.SameAsLastDraw());
  fresh.Commit(false);
  EXPECT_TRUE(fresh.SameAsLastDraw());
  slide->Commit(true);
  EXPECT_FALSE(slide->IsChanged());
  EXPECT_TRUE(slide->SameAsLastDraw());
  slide->SetTimeAndUpdate(1000);
  EXPECT_TRUE(a.Visible); // appears 1 s after the slide's begin
  EXPECT_TRUE(slide->IsChanged());
  EXPECT_FALSE(slide->SameAsLastDraw());
  EXPECT_EQ(child.KeyPoints[0]->Time(), 500); // key-frame times are not moved by it
  slide->Commit(true);
  slide->SetTimeAndUpdate(1000);
  EXPECT_FALSE(slide->IsChanged()); // nothing moved
  EXPECT_TRUE(slide->SameAsLastDraw());
}

TEST_F(KelObjectTest, HitTestingFindsTheTopmost) {
  auto slide = Load("object a:Image\n  object kp:keypoint\n    ScaleX=50\n    ScaleY=50\n  end\nend\n"
                    "object b:Image\n  TestSize=100,100\n  object kp:keypoint\n    ScaleX=25\n    ScaleY=25\n  end\nend\n");
  float u = 0, v = 0;
  TKelObject *found = slide->FindAt(400, 300, nullptr, u, v); // both lie under the centre
  EXPECT_EQ(found, slide->Children[1].get());
  found = slide->FindAt(250, 200, nullptr, u, v);
  EXPECT_EQ(found, slide->Children[0].get());
  EXPECT_NEAR(u, -150, 1e-2); // local: from the pivot at the centre, in picture pixels
  EXPECT_EQ(slide->FindAt(10, 10, nullptr, u, v), nullptr); // the slide itself is never hit
  auto skipB = [&](TKelObject &o) { return &o != slide->Children[1].get(); };
  EXPECT_EQ(slide->FindAt(400, 300, skipB, u, v), slide->Children[0].get());
}

TEST_F(KelObjectTest, ResolutionFollowsTheLargestSize) {
  // 4000 × 3000 shown at most at 400 × 300 on the screen (its key frames zoom 5 % to 10 %).
  auto slide = Load("object a:Image\n  TestSize=4000,3000\n"
                    "  object kp:keypoint\n    ScaleX=5\n    ScaleY=5\n  end\n"
                    "  object kp:keypoint\n    Time=2000\n    ScaleX=50\n    ScaleY=50\n  end\n"
                    "  object kp:keypoint\n    Time=4000\n    ScaleX=10\n    ScaleY=10\n  end\nend\n");
  TKelObject &a = *slide->Children[0];
  EXPECT_NEAR(a.NeedWidth, 400, 0.5);
  EXPECT_NEAR(a.NeedHeight, 300, 0.5);
  // Farther from the camera a picture needs fewer pixels.
  auto deep = Load("object a:Image\n  object kp:keypoint\n    ScaleX=50\n    ScaleY=50\n    ZPos=200\n  end\nend\n");
  // ZPos 200 % of half the slide's height is 600 units deep; the depth factor (0.5 for a
  // camera as far away as the slide is high) puts it 300 behind the screen: 2/3 of the size.
  EXPECT_NEAR(deep->Children[0]->NeedWidth, 400 * 2.0 / 3, 0.5);
  // Playing the slide does not run the rule again; editing a key frame does.
  int runs = slide->ResolutionRuns();
  for (double t = 0; t < 4000; t += 100) slide->SetTimeAndUpdate(t);
  EXPECT_EQ(slide->ResolutionRuns(), runs);
  TKeyValues bigger = a.KeyPoints[1]->Values();
  bigger.ScaleX = bigger.ScaleY = 80;
  a.KeyPoints[1]->SetValues(bigger);
  slide->SetTimeAndUpdate(4000);
  EXPECT_EQ(slide->ResolutionRuns(), runs + 1);
  EXPECT_NEAR(a.NeedWidth, 640, 0.5);
}

TEST_F(KelObjectTest, KeyFramesStretchWithTheSlidesTimeScale) {
  fIni = test::Project("[Slide1]\nobject a:Image\n  object kp:keypoint\n    Time=1000\n    Origin=SlideBegin\n  end\nend\n");
  TKelSlide slide(&fHost, 0);
  slide.Size = {800, 600};
  slide.Timing = TSlideInfo{2000, 6000, 0, 0, 6000, {}};
  slide.TimeScale = 2;
  slide.ReadKeys(*fIni->FindSection(u"slide1"));
  EXPECT_EQ(slide.Children[0]->KeyPoints[0]->TimeOffset(), 2000);
}

} // namespace
} // namespace kel
