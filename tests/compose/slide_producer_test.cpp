/*
 * These tests check how the slide producer fits the slide area to an output size and builds
 * slides, dialogs and containers from a show's INI text. They also cover the failures it reports
 * by exception. Further tests drive a slide cache that follows the clock and a root item that
 * picks which slides and which transition are drawn at a given time. Each show is built in memory,
 * and the fixture swaps in an object factory that creates only "image" objects. The last test
 * checks that a producer made for a show with another identity empties the shared font cache.
 */
#include <gtest/gtest.h>

#include "compose/root_item.h"
#include "compose/slide_producer.h"
#include "core/exceptions.h"
#include "core/stream.h"
#include "show/file_accessor.h"
#include "show/file_source.h"
#include "vector/glyph_cache.h"

namespace kel {
namespace {

// TPlain is a bare object with no behaviour of its own, enough to be counted as a slide child.
class TPlain : public TKelObject {
public:
  using TKelObject::TKelObject;
};

class SlideProducerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The object factory is global state, so the previous one is kept and put back in TearDown.
    // Any word other than "image" gives nullptr, so no object is made for it.
    fPrevious = SetObjectFactory([](UStringView word, TKelObject *parent, UStringView) -> std::unique_ptr<TKelObject> {
      return word == u"image" ? std::make_unique<TPlain>(parent) : nullptr;
    });
  }
  void TearDown() override { SetObjectFactory(fPrevious); }

  // The show has three slides ending at 1000, 2000 and 3000 ms, with effects on at 400 ms. It also
  // has a help dialog section and a "dialog_2_" section. `extra` is appended to [Main], so it adds
  // show-wide keys.
  std::unique_ptr<TKelSource> Show(const std::string &extra = "") {
    auto *ini = new TIniFile;
    TMemoryStream s("[Main]\nopt_scr_width=1280\nopt_scr_height=960\nopt_slidescount=3\nopt_fx_enable=1\nopt_fx_time=400\n"
                    "opt_fx_eff3=1\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos3=3000\n" + extra +
                    "[Slide1]\nobject a:Image\nend\n[Slide2]\n[Slide3]\nobject b:Image\nend\n"
                    "[dialog_help]\nDialogPause=1\nobject c:Image\nend\n[dialog_2_]\n");
    ini->LoadFromStream(s);
    return std::make_unique<TKelSource>(nullptr, true, ini, "/opt/kelviewer");
  }
  TKelObjectFactory fPrevious;
};

TEST_F(SlideProducerTest, SlidesFillTheSlideArea) {
  auto show = Show();
  TSlideProducer producer(show.get());
  // Fitting 1280 × 960 into 1920 × 1080 scales by 1080 / 960 = 1.125, which gives 1440 × 1080.
  // Centred, that leaves (1920 − 1440) / 2 = 240 on each side.
  producer.SetOutput({1920, 1080}, TSizeMode::Fit, 100, 100);
  EXPECT_EQ(producer.GetSlideRect(), (TIntRect{240, 0, 1680, 1080}));
  auto slide = producer.CreateSlide(0, 0);
  ASSERT_TRUE(slide);
  EXPECT_EQ(slide->Size, (TIntSize{1440, 1080}));
  EXPECT_EQ(slide->Children.size(), 1u);
  // The slide's end is its synch position, 1000 ms.
  EXPECT_EQ(slide->Timing.End, 1000);
  auto *filter = dynamic_cast<TKelFilter *>(slide->Transition.get());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->EffectClass, 2);
  EXPECT_EQ(filter->Duration, 400);
  // Positions wrap around the show; a slide without its section has no slide.
  EXPECT_EQ(producer.CreateSlide(5, 1)->Children[0]->Name, u"b");
  // Position −1 lies before the show and is timed from kBeforeShowStart. Its next effect is the
  // first slide's.
  auto before = producer.CreateSlide(-1, 0);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->Timing.Start, kBeforeShowStart);
  EXPECT_EQ(before->Timing.NextEffectTime, show->Slides[0].EffectTime);
}

TEST_F(SlideProducerTest, Dialogs) {
  // Custom dialog names are matched to their numbers. "Credits" is the second one, so it opens the
  // "dialog_2_" section.
  auto show = Show("opt_customdialogscount=2\ncustom_dialog1=intro\ncustom_dialog2=Credits\n");
  TSlideProducer producer(show.get());
  producer.SetOutput({800, 600}, TSizeMode::Fit, 100, 100);
  auto help = producer.CreateDialog(u"help");
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->DialogPause);
  // DialogPause=1 in the section turns into DialogPause, and the dialog starts with a master
  // opacity of 0.
  EXPECT_EQ(help->MasterOpacity, 0);
  EXPECT_EQ(help->Children.size(), 1u);
  EXPECT_TRUE(producer.CreateDialog(u"Credits")); // the second custom dialog: "dialog_2_"
  EXPECT_FALSE(producer.CreateDialog(u"intro"));  // "dialog_1_" does not exist
  EXPECT_FALSE(producer.CreateDialog(u"none"));
}

TEST_F(SlideProducerTest, Failures) {
  auto show = Show();
  TSlideProducer producer(show.get());
  producer.SetOutput({800, 600}, TSizeMode::Fit, 100, 100);
  // CreateContainer needs Timing to be set first; without it, it throws an EAssertion with this
  // exact text.
  try {
    producer.CreateContainer(0);
    FAIL() << "no error";
  } catch (const EAssertion &e) {
    EXPECT_EQ(e.Text(), "TSlideProducer.CurrentTiming not Assigned");
  }
  // An empty INI gives a show with no slides, so CreateSlide throws.
  auto empty = std::make_unique<TKelSource>(nullptr, true, new TIniFile, "/opt/kelviewer");
  TSlideProducer none(empty.get());
  try {
    none.CreateSlide(0, 0);
    FAIL() << "no error";
  } catch (const EAssertion &e) {
    EXPECT_EQ(e.Text(), "No Slides in Presentation");
  }
  // A height of 0 cannot be scaled to fit, so SetOutput throws EZeroSizePresentation.
  auto *zero = new TIniFile;
  TMemoryStream s("[Main]\nopt_scr_width=100\nopt_scr_height=0\n");
  zero->LoadFromStream(s);
  TKelSource zeroShow(nullptr, true, zero, "/opt/kelviewer");
  TSlideProducer flat(&zeroShow);
  EXPECT_THROW(flat.SetOutput({800, 600}, TSizeMode::Fit, 100, 100), EZeroSizePresentation);
}

// A slide's transition runs over the window the time line keeps for it: the same duration,
// and a transition exactly where the time line has one, in every pass.
TEST_F(SlideProducerTest, TransitionsTakeTheirTimesFromTheTimeLine) {
  auto *ini = new TIniFile;
  // The show repeats, so containers 0 to 8 go round its three slides three times. In each one, the
  // filter's duration equals the container's effect time, and the class is positive exactly when
  // that time is.
  TMemoryStream s("[Main]\nopt_scr_width=640\nopt_scr_height=480\nopt_slidescount=3\nopt_repeat=repeat\nopt_fx_enable=1\nopt_fx_time=400\nopt_fx_eff1=1\n"
                  "opt_fx_eff3=1\nopt_fx_eff5=12\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos3=3000\n[Slide1]\n"
                  "[Slide2]\nUsePersonal=1\nPers_Effect=1\nEffect_Class=4\nEffect_Type=2\nEffectTime=5000\n[Slide3]\n");
  ini->LoadFromStream(s);
  TKelSource show(nullptr, true, ini, "/opt/kelviewer");
  TSlideProducer producer(&show);
  producer.SetOutput({640, 480}, TSizeMode::Fit, 100, 100);
  producer.Timing = MakeRef<TTiming>();
  for (int32_t n = 0; n < 9; ++n) {
    auto c = producer.CreateContainer(n);
    ASSERT_TRUE(c->Filter) << n;
    EXPECT_EQ(c->Filter->Duration, c->EffectTime) << n;
    EXPECT_EQ(c->Filter->EffectClass > 0, c->EffectTime > 0) << n;
  }
  // The personal circle of 5 s is held to its slide's second.
  auto c = producer.CreateContainer(1);
  EXPECT_EQ(c->Filter->EffectClass, 4);
  EXPECT_EQ(c->Filter->Duration, 1000);
}

TEST_F(SlideProducerTest, TheCacheFollowsTheClock) {
  auto show = Show();
  auto *producer = new TSlideProducer(show.get());
  producer->SetOutput({800, 600}, TSizeMode::Fit, 100, 100);
  producer->Timing = MakeRef<TTiming>();
  // The cache holds up to three positions.
  TSlideCache cache(producer, 3, true);
  std::vector<std::vector<int32_t>> lists;
  int created = 0;
  cache.OnContainerCreated = [&](TDrawContainer &) { ++created; };
  cache.OnListChanged = [&](const std::vector<TDrawContainer *> &items) {
    std::vector<int32_t> positions;
    for (auto *c : items) positions.push_back(c->Position);
    lists.push_back(positions);
  };
  // One container per update: the first visible position, then the ones after it.
  while (cache.Update(500)) {
  }
  EXPECT_EQ(lists.back(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(created, 3);
  // Later: the old one goes before the new one comes; positions pass the slide count.
  while (cache.Update(2500)) {
  }
  // At 2500 ms position 2 shows. Positions 3 and 4 are the show's second pass, so position 3 has a
  // loop offset of one show length, 3000 ms, and starts there.
  EXPECT_EQ(lists.back(), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(cache.Items()[1]->LoopOffset, 3000);
  EXPECT_EQ(cache.Items()[1]->Start, 3000);
  ASSERT_TRUE(cache.Items()[1]->Slide);
  // A container's filter is the transition of its own slide.
  EXPECT_EQ(cache.Items()[1]->Filter, cache.Items()[1]->Slide->Transition.get());

  // Depth 1: only the first visible position is held.
  auto *one = new TSlideProducer(show.get());
  one->SetOutput({800, 600}, TSizeMode::Fit, 100, 100);
  one->Timing = MakeRef<TTiming>();
  TSlideCache single(one, 1, true);
  // At 1500 ms the first visible position is 1, and a depth of 1 keeps only that one.
  while (single.Update(1500)) {
  }
  ASSERT_EQ(single.Items().size(), 1u);
  EXPECT_EQ(single.Items()[0]->Position, 1);
}

} // namespace
} // namespace kel

namespace kel {
namespace {

TEST_F(SlideProducerTest, TheRootDrawsTheRightSlides) {
  auto show = Show();
  auto *producer = new TSlideProducer(show.get());
  producer->SetOutput({800, 600}, TSizeMode::Fit, 100, 100);
  producer->Timing = MakeRef<TTiming>();
  TSlideCache cache(producer, 3, true);
  // At 900 ms the cache holds positions 0, 1 and 2.
  while (cache.Update(900)) {
  }
  std::vector<TDrawContainer *> held;
  for (auto &c : cache.Items()) held.push_back(c.get());
  TRootItem root;
  // During slide 1's transition (1000 .. 1400): slide 0 to slide 1.
  ASSERT_TRUE(root.Build(held, nullptr, 1100));
  ASSERT_EQ(root.Items().size(), 2u);
  EXPECT_EQ(root.Items()[0], held[0]->Slide.get());
  EXPECT_EQ(root.Items()[1], held[1]->Slide.get());
  ASSERT_TRUE(root.TransitionActive());
  EXPECT_EQ(root.Transition()->Elapsed, 100);
  EXPECT_TRUE(root.Changed);
  // Later in slide 1: alone; the slide is set to its time.
  ASSERT_TRUE(root.Build(held, nullptr, 1700));
  ASSERT_EQ(root.Items().size(), 1u);
  EXPECT_EQ(root.Items()[0], held[1]->Slide.get());
  EXPECT_FALSE(root.TransitionActive());
  // The slide's local time is the clock minus its start: 1700 − 1000 = 700.
  EXPECT_EQ(held[1]->Slide->LocalTime, 700);
  // The same again: nothing changed.
  held[1]->Slide->Commit(true);
  ASSERT_TRUE(root.Build(held, nullptr, 1700));
  EXPECT_FALSE(root.IsChanged());
  // Before anything began, nothing is drawn.
  std::vector<TDrawContainer *> later = {held[2]};
  // Position 2 starts at 2000 ms, so at 100 ms nothing is drawn and Build returns false.
  EXPECT_FALSE(root.Build(later, nullptr, 100));
}

} // namespace
} // namespace kel

namespace kel {
namespace {

TEST(SlideProducerIdentity, AnotherShowsIdentityEmptiesTheGlyphCaches) {
  TFileAccessor accessor(MakeRef<TMappedFileSource>());
  accessor.SetFallbackOpener([](UStringView name) -> std::unique_ptr<TStream> {
    if (name != u"ExeGUID") return nullptr;
    // int32 count, then UTF-16LE characters: "{7}".
    return std::make_unique<TMemoryStream>(std::string("\x03\x00\x00\x00{\x00" "7\x00}\x00", 10));
  });
  auto *ini = new TIniFile;
  TMemoryStream s("[Main]\nopt_scr_width=640\nopt_scr_height=480\nopt_slidescount=1\nopt_synchpos1=1000\n[Slide1]\n");
  ini->LoadFromStream(s);
  TKelSource show(&accessor, true, ini, "/opt/kelviewer");
  // The font cache is a single shared instance. It is given another show's identity and one cached
  // font before the producer is made.
  TFontCache &fonts = TFontCache::Instance();
  fonts.SetShowIdentity(u"{earlier show}");
  fonts.Obtain(u"Arial|24");
  ASSERT_EQ(fonts.Count(), 1u);
  // Making the producer reads the show's identity. Because the identity differs, the font cache is
  // emptied.
  TSlideProducer producer(&show);
  EXPECT_EQ(fonts.ShowIdentity(), u"{7}");
  EXPECT_EQ(fonts.Count(), 0u);
  // The same show again keeps what was cached meanwhile.
  fonts.Obtain(u"Arial|24");
  // The identity is now the same, so the font obtained in between stays cached.
  TSlideProducer again(&show);
  EXPECT_EQ(fonts.Count(), 1u);
  // Clearing the cache leaves the shared instance empty for other tests.
  fonts.Clear();
}

} // namespace
} // namespace kel
