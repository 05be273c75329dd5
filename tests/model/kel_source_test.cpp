/*
 * Builds a show model from INI text through test::Model and checks what it derives from it: show
 * options, screen-saver overrides, the transition chosen for each slide position, end actions, the
 * program to run, the slide order and the transition times on the time line. Random choices depend
 * on the global seed from RandomSeed, so every test that checks picks seeds it before building its
 * model. The shuffled order lives in the static TSlideRandomList and outlives a model, so the
 * tests that shuffle clear it before and after.
 */
#include <gtest/gtest.h>

#include "model_test_util.h"

namespace kel {
namespace {

using test::Model;

TEST(KelSource, ShowKeysAndDefaults) {
  auto m = Model("[Main]\nopt_slidescount=2\nopt_repeat=stop\nopt_scr_hidercolor=255\nopt_scr_unsharpamount=1.5\n"
                 "opt_scr_unsharpthreshold=300\nopt_synchpos1=10\nopt_synchpos2=20\n");
  EXPECT_EQ(m->SlideCount, 2);
  EXPECT_EQ(m->RepeatMode, TRepeatMode::Stop);
  // The number 255 puts its low byte into red, the last field of TBgr, which holds blue first.
  EXPECT_EQ(m->HiderColor, (TBgr{0, 0, 255})); // red in the low byte
  EXPECT_FLOAT_EQ(m->UnsharpAmount, 1.5f);
  // Only the low byte of the threshold is kept: 300 & 0xFF is 44.
  EXPECT_EQ(m->UnsharpThreshold, 300 & 0xFF);
  EXPECT_TRUE(m->PauseWhenInactive);
  EXPECT_FALSE(m->ScreenSaverMode);
  // The text has no opt_ssaver key, yet storage holds "0" for it; the lower-case section name
  // finds [Main].
  EXPECT_EQ(m->Storage->ReadString(u"main", u"opt_ssaver", u""), u"0");

  struct Case {
    const char *value;
    TRepeatMode mode;
  } cases[] = {{"repeat", TRepeatMode::Repeat}, {"close", TRepeatMode::Close}, {"Close", TRepeatMode::Repeat},
               {"anything", TRepeatMode::Repeat}};
  // Repeat words match case-sensitively: "Close" and unknown words fall back to Repeat.
  for (const auto &c : cases)
    EXPECT_EQ(Model(std::string("[Main]\nopt_repeat=") + c.value + "\n")->RepeatMode, c.mode) << c.value;
}

TEST(KelSource, ScreenSaverProgramForcesItsSettings) {
  // The program path ends in .SCR, which turns on screen-saver mode. That mode replaces
  // opt_repeat=stop and opt_hidecursor=0 with its own values and writes the keys below into
  // storage.
  auto m = Model("[Main]\nopt_repeat=stop\nopt_hidecursor=0\n", "/opt/MyShow.SCR");
  EXPECT_TRUE(m->ScreenSaverMode);
  EXPECT_EQ(m->RepeatMode, TRepeatMode::Repeat);
  for (auto [key, value] : {std::pair{u"opt_ssaver", u"1"}, {u"opt_fcp", u"0"}, {u"opt_hidecursor", u"1"},
                            {u"opt_scr_full", u"1"}, {u"opt_repeat", u"repeat"}})
    EXPECT_EQ(m->Storage->ReadString(u"Main", key, u"?"), value) << ToUtf8(key);
}

// Transitions end up off through a zero time, through an empty pool, or through a disabled show. A
// disabled show wins even over a slide's own random class, -1.
TEST(KelSource, TransitionsOffCases) {
  const char *cases[] = {
      "[Main]\nopt_fx_enable=1\nopt_fx_time=0\nopt_fx_eff2=12\nopt_slidescount=1\nopt_synchpos1=100\n",
      "[Main]\nopt_fx_enable=1\nopt_fx_time=500\nopt_slidescount=1\nopt_synchpos1=100\n", // empty pool
      "[Main]\nopt_fx_enable=0\nopt_fx_time=500\nopt_fx_eff2=1\nopt_slidescount=1\nopt_synchpos1=100\n"
      "[Slide1]\nUsePersonal=1\nPers_Effect=1\nEffect_Class=-1\nEffectTime=300\n",
  };
  for (const char *text : cases) {
    auto m = Model(text);
    EXPECT_FALSE(m->EffectsEnabled) << text;
    EXPECT_EQ(m->DefaultEffectTime, 0) << text;
    EXPECT_EQ(m->GetSlideEffect(0).effectClass, 0) << text;
    EXPECT_EQ(m->GetEffectTime(0), 0) << text;
  }
}

// opt_fx_eff1 alone enables effects, but its picks are cuts: class 0 and no time on the time line.
TEST(KelSource, OnlyTheFirstGroupGivesCutsOnly) {
  RandomSeed(7);
  auto m = Model("[Main]\nopt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff1=1234\nopt_slidescount=4\n"
                 "opt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos3=3000\nopt_synchpos4=4000\n");
  EXPECT_TRUE(m->EffectsEnabled);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m->GetSlideEffect(i).effectClass, 0);
    EXPECT_EQ(m->Slides[i].EffectTime, 0);
  }
}

TEST(KelSource, RandomPicksAlternateParityAndUseThePool) {
  RandomSeed(99);
  // Two groups make EnabledCount 2. The class is the group's number less one, so eff3 gives 2 and
  // eff5 gives 4.
  auto m = Model("[Main]\nopt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff3=12\nopt_fx_eff5=AB\n");
  ASSERT_EQ(m->EnabledCount, 2);
  for (int k = 0; k < 20; ++k) {
    bool parityBefore = m->ParityToggle;
    auto [cls, type] = m->PickRandomEffect(0);
    // Letters count on from 9, as in "C" giving type 11 below: "A" is 9 and "B" is 10.
    EXPECT_TRUE(cls == 2 || cls == 4) << cls;
    // Odd and even positions alternate: "1"/"A" sit at even, "2"/"B" at odd positions.
    int position = cls == 2 ? type - 1 : type - 9;
    // Each pick flips ParityToggle. With the toggle false before a pick, an odd position is taken,
    // giving type 2 or 10.
    EXPECT_EQ(position % 2 == 1, !parityBefore);
    EXPECT_NE(m->ParityToggle, parityBefore);
  }
  // PickCounter counts each of the 20 calls.
  EXPECT_EQ(m->PickCounter, 20);
}

TEST(KelSource, PersonalTransitions) {
  std::string main = "[Main]\nopt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff2=1\nopt_fx_rolldiameter=250\n"
                     "opt_fx_rollvariants=1\nopt_fx_broomoffset=150\nopt_fx_custom7=wipe:3\nopt_slidescount=1\nopt_synchpos1=9000\n";
  struct Case {
    const char *slide;
    int32_t cls, type;
    double time;
  } cases[] = {
      {"UsePersonal=1\nPers_Effect=1\nEffect_Class=5\nEffect_Type=z\nEffectTime=800\n", 5, 1, 800},
      {"UsePersonal=1\nPers_Effect=1\nEffect_Class=5\nEffect_Type=C\nEffectTime=800\n", 5, 11, 800},
      {"UsePersonal=1\nPers_Effect=1\nEffect_Class=5\nEffectTime=800\n", 5, 1, 800},
      {"UsePersonal=1\nPers_Effect=1\nEffect_Class=0\nEffectTime=800\n", 0, 0, 0},
      {"UsePersonal=1\nPers_Effect=1\nEffect_Class=-1\nEffectTime=700\n", 1, 1, 700},
      {"UsePersonal=1\nPers_Effect=1\nEffect_Class=18\nEffect_Type=7\nEffectTime=600\n", 18, 0, 600},
      {"UsePersonal=0\nPers_Effect=1\nEffect_Class=5\nEffectTime=800\n", 1, 1, 500}, // not personal: the pool
  };
  for (const auto &c : cases) {
    auto m = Model(main + "[Slide1]\n" + c.slide);
    TSlideEffect e = m->GetSlideEffect(0);
    EXPECT_EQ(e.effectClass, c.cls) << c.slide;
    EXPECT_EQ(e.type, c.type) << c.slide;
    EXPECT_EQ(m->GetEffectTime(0), c.time) << c.slide;
    if (c.cls == 18) {
      EXPECT_EQ(e.params.Custom, u"wipe:3");
    }
  }
  // Personal parameters: missing keys do not inherit the show's roll settings.
  auto m = Model(main + "[Slide1]\nUsePersonal=1\nPers_Effect=1\nEffect_Class=5\nEffectTime=800\n");
  TSlideEffect e = m->GetSlideEffect(0);
  // The show's 250 is read as 0.25 and its broom offset 150 as 1.5.
  EXPECT_FLOAT_EQ(m->DefaultEffect.RollDiameter, 0.25f);
  EXPECT_TRUE(m->DefaultEffect.RollVariants);
  EXPECT_EQ(e.params.RollDiameter, 0.0f);
  EXPECT_FALSE(e.params.RollVariants);
  EXPECT_FLOAT_EQ(e.params.BroomOffset, 1.5f); // its default is the show's value
  EXPECT_GE(e.params.Seed, 0);
  // The seed stays in the range [0, 4096 × 4096).
  EXPECT_LT(e.params.Seed, 4096 * 4096);
  // The random class of a slide on a pool that picks a cut gives no transition at all.
  auto cut = Model("[Main]\nopt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff1=1\nopt_slidescount=1\nopt_synchpos1=9000\n"
                   "[Slide1]\nUsePersonal=1\nPers_Effect=1\nEffect_Class=-1\nEffectTime=700\n");
  // A random class drawn from a pool holding only the first group is a cut.
  EXPECT_EQ(cut->GetSlideEffect(0).effectClass, 0);
  EXPECT_EQ(cut->GetEffectTime(0), 0);
}

TEST(KelSource, ATransitionWithoutTimeIsACut) {
  auto m = Model("[Main]\nopt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff2=1\nopt_slidescount=1\nopt_synchpos1=9000\n"
                 "[Slide1]\nUsePersonal=1\nPers_Effect=1\nEffect_Class=5\n");
  // A class without EffectTime becomes a cut, and the time line agrees with EffectTime 0.
  EXPECT_EQ(m->GetSlideEffect(0).effectClass, 0);
  EXPECT_EQ(m->Slides[0].EffectTime, 0);
}

TEST(KelSource, CustomTransitionsJoinInAscendingOrder) {
  // Only the first four custom values are read, and the empty and missing ones are left out of the
  // "|"-joined list.
  auto m = Model("[Main]\nopt_fx_enable=1\nopt_fx_time=500\nopt_fx_custom_count=4\nopt_fx_eff19=3, 1,\t0,9\n"
                 "opt_fx_custom0=\nopt_fx_custom1=b\nopt_fx_custom3=d\n");
  EXPECT_EQ(m->DefaultEffect.Custom, u"b|d"); // empty first value: no leading "|"
}

TEST(KelSource, EndActionsAndRunApp) {
  std::string main = "[Main]\nopt_slidescount=1\nopt_synchpos1=5000\n";
  struct Case {
    const char *manual, *slide;
    int32_t action;
  } cases[] = {
      {"", "", -1},
      {"opt_manualshow=1\n", "", 0},
      {"opt_manualshow=1\n", "UsePersonal=1\n", -1}, // no Pers_EndAction: advances
      {"opt_manualshow=1\n", "UsePersonal=1\nPers_EndAction=\n", 0},
      {"", "UsePersonal=1\nPers_EndAction=\n", -1},
      {"", "UsePersonal=1\nPers_EndAction=pause\n", 0},
      {"", "UsePersonal=1\nPers_EndAction=loop\n", 1},
      {"", "UsePersonal=1\nPers_EndAction=Loop\n", -1},
      {"", "UsePersonal=0\nPers_EndAction=loop\n", -1},
  };
  for (const auto &c : cases) {
    auto m = Model(main + c.manual + "[Slide1]\n" + c.slide);
    EXPECT_EQ(m->EndAction(0), c.action) << c.manual << c.slide;
    double loop = -1;
    // GetEndAction reports true for a pause or a loop, and a loop also fills in 5000, this slide's
    // opt_synchpos1.
    EXPECT_EQ(m->GetEndAction(0, loop), c.action >= 0);
    if (c.action == 1) {
      EXPECT_EQ(loop, 5000);
    }
  }
  auto app = Model(main + "[Slide1]\nUsePersonal=1\nPers_RunApp=1\nRunAppFN=C:\\Tools\\x.exe\n");
  UString name;
  EXPECT_TRUE(app->GetRunApp(0, name));
  EXPECT_EQ(name, u"C:\\Tools\\x.exe");
  // Pers_RunApp without RunAppFN gives no program.
  EXPECT_FALSE(Model(main + "[Slide1]\nUsePersonal=1\nPers_RunApp=1\n")->GetRunApp(0, name));
}

TEST(KelSource, SlideOrder) {
  TSlideRandomList::Clear();
  // Without a project path the stored order is used, even with opt_random.
  auto plain = Model("[Main]\nopt_slidescount=3\nopt_random=1\n[Slide1]\nslideid=one\n[Slide2]\nslideid=two\n");
  // Position 1 reads [Slide2], and position 2 finds no [Slide3], so it gives null.
  EXPECT_EQ(plain->SlideSection(1)->ReadString(u"slideid"), u"two");
  EXPECT_EQ(plain->SlideSection(2), nullptr);

  // A ProjectFilePath makes opt_random shuffle the 50 slides.
  std::string shuffled = "[Main]\nProjectFilePath=C:\\a.kel\nopt_slidescount=50\nopt_random=1\n";
  for (int i = 1; i <= 50; ++i) shuffled += "[Slide" + std::to_string(i) + "]\nslideid=" + std::to_string(i) + "\n";
  auto a = Model(shuffled);
  std::vector<UString> order;
  for (int i = 0; i < 50; ++i) order.push_back(a->SlideSection(i)->ReadString(u"slideid"));
  std::vector<UString> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  std::vector<UString> expected;
  for (int i = 1; i <= 50; ++i) expected.push_back(FromUtf8(std::to_string(i)));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);           // a permutation
  for (int i = 0; i < 50; ++i) EXPECT_EQ(a->Slides[i].SlideIdent, order[i]) << i; // the time line agrees
  // The same path keeps its order for a show restarted within the process.
  auto again = Model(shuffled);
  // The order is stored under the path, so a second model built from the same text reads the same
  // sections.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(again->SlideSection(i)->ReadString(u"slideid"), order[i]);
  // Positions past the list map to themselves.
  EXPECT_EQ(TSlideRandomList::SlideAt(u"C:\\a.kel", 60, 50, true), 60);
  // Many shows in one process: the oldest orders are forgotten, the newest kept.
  for (int i = 0; i < 100; ++i) TSlideRandomList::SlideAt(FromUtf8("show" + std::to_string(i)), 0, 3, false);
  // One list is kept per key. After 100 new keys the count stops at 64.
  EXPECT_EQ(TSlideRandomList::ListCount(), 64u);
  EXPECT_EQ(TSlideRandomList::SlideAt(u"show99", 1, 3, false), 1);
  TSlideRandomList::Clear();
}

TEST(KelSource, RepeatableWithTheEnvironmentSeed) {
  std::string text = "[Main]\nopt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff2=1234\nopt_fx_eff3=5678\nopt_fx_eff7=AB\n"
                     "opt_slidescount=6\n";
  for (int i = 1; i <= 6; ++i) text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 1000) + "\n";
  // The seed is set inside the lambda before each model is built, so both runs start from the same
  // state.
  auto run = [&] {
    RandomSeed(2024);
    auto m = Model(text);
    std::vector<std::pair<int, int>> picks;
    // Twelve positions over six slides: asking past the count also gives a pick, and the seed
    // fixes it.
    for (int i = 0; i < 12; ++i) picks.emplace_back(m->GetSlideEffect(i).effectClass, m->GetSlideEffect(i).type);
    return picks;
  };
  EXPECT_EQ(run(), run());
}

TEST(KelSource, PositionsRememberTheirPickAndLaterPassesKeepTheKind) {
  // Two groups, one of which is the cut group: picks mix cuts and transitions.
  RandomSeed(5);
  std::string text = "[Main]\nopt_fx_enable=1\nopt_fx_time=400\nopt_fx_eff1=1\nopt_fx_eff4=12\nopt_slidescount=8\n";
  for (int i = 1; i <= 8; ++i) text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 1000) + "\n";
  auto m = Model(text);
  bool sawCut = false, sawTransition = false;
  for (int i = 0; i < 8; ++i) {
    TSlideEffect e = m->GetSlideEffect(i);
    // A position remembers its pick, so asking again returns the same class.
    EXPECT_EQ(e.effectClass, m->GetSlideEffect(i).effectClass); // asked again: the same answer
    EXPECT_EQ(e.effectClass == 0, m->Slides[i].EffectTime == 0) << i; // agrees with the time line
    (e.effectClass == 0 ? sawCut : sawTransition) = true;
  }
  EXPECT_TRUE(sawCut && sawTransition);
  // Positions past the eight slides also agree with the time line that GetSlideInfo gives for
  // them.
  for (int n = 8; n < 80; ++n) {
    TSlideEffect e = m->GetSlideEffect(n);
    EXPECT_EQ(e.effectClass == 0, m->GetSlideInfo(n).info.EffectTime == 0) << n;
  }
}

TEST(KelSource, TheTimeLineCarriesEachPositionsTransition) {
  // Each slide's transition time, and the next one's, are the ones the slide is shown with:
  // with the random pool, without it (sections of their own among plain slides), in a
  // shuffled order, and in a show of the most slides.
  TSlideRandomList::Clear();
  const std::string personal = "UsePersonal=1\nPers_Effect=1\nEffect_Class=5\nEffectTime=";
  auto points = [](int n, int step) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * step) + "\n";
    return text;
  };
  // The shows cover a pool that mixes cuts and transitions, slides with their own sections among
  // plain ones, a shuffled order, and a count above the limit.
  const std::string shows[] = {
      "[Main]\nopt_fx_enable=1\nopt_fx_time=400\nopt_fx_eff1=1\nopt_fx_eff4=12\nopt_slidescount=40\n" + points(40, 1000),
      "[Main]\nopt_slidescount=30\n" + points(30, 1000) + "[Slide1]\n" + personal + "450\n[Slide4]\n" + personal + "300\n[Slide9]\n" + personal +
          "2500\n[Slide10]\nslideid=plain\n[Slide30]\n" + personal + "700\n",
      "[Main]\nProjectFilePath=C:\\shuffled.kel\nopt_random=1\nopt_slidescount=30\n" + points(30, 1000) +
          "[Slide7]\n" + personal + "250\n[Slide20]\n" + personal + "900\n",
      "[Main]\nopt_slidescount=99999999\n[Slide70000]\n" + personal + "300\n[Slide100000]\n" + personal + "800\n",
  };
  for (const std::string &text : shows) {
    RandomSeed(11);
    auto m = Model(text);
    ASSERT_GT(m->SlideCount, 0) << text.substr(0, 60);
    int transitions = 0;
    for (int32_t i = 0; i < m->SlideCount; ++i) {
      // Only the slides with a section of their own or a pool can have one: the others are
      // checked in bulk.
      const TSlideInfo &info = m->Slides[static_cast<size_t>(i)];
      // A slide can carry a time only through the pool, through its own section or through the
      // next slide's section. The first and last slides are always checked fully.
      const bool own = m->EffectsEnabled || m->SlideSection(i) || (i + 1 < m->SlideCount && m->SlideSection(i + 1));
      if (!own && i > 0 && i + 1 < m->SlideCount) {
        ASSERT_EQ(info.EffectTime, 0) << i;
        ASSERT_EQ(info.NextEffectTime, 0) << i;
        continue;
      }
      const TSlideEffect e = m->GetSlideEffect(i), next = m->GetSlideEffect(i + 1);
      EXPECT_EQ(m->GetSlideEffect(i).params.Seed, e.params.Seed) << i; // asked again: the same pick
      const double time = e.effectClass == 0 ? 0 : e.time, nextTime = next.effectClass == 0 ? 0 : next.time;
      // The time is capped at the slide's length: Slide9's 2500 on a 1000 ms slide gives 1000.
      EXPECT_EQ(info.EffectTime, std::min(time, info.End - info.Start)) << i;
      EXPECT_EQ(info.NextEffectTime, nextTime) << i;
      // A slide's end with the next one adds the next transition's time, so an end of 9000
      // followed by 400 gives 9400.
      EXPECT_EQ(info.EndWithNext, info.End + nextTime) << i;
      if (time > 0) ++transitions;
    }
    EXPECT_GT(transitions, 0) << text.substr(0, 60);
  }
  // The sections' own transitions land where their slides play.
  RandomSeed(11);
  auto big = Model(shows[3]);
  // The count of 99999999 is held to kMaxSlideCount.
  ASSERT_EQ(big->SlideCount, kMaxSlideCount);
  // Index 69998 is Slide69999, so its next slide is [Slide70000], which has 300.
  EXPECT_EQ(big->Slides[69998].NextEffectTime, 300);
  EXPECT_EQ(big->Slides[99998].NextEffectTime, 800);
  // The last index, 99999, wraps to the first slide, which has no section.
  EXPECT_EQ(big->Slides[99999].NextEffectTime, 0); // the first slide has none
  auto shuffled = Model(shows[2]);
  for (int32_t i = 1; i < shuffled->SlideCount; ++i) {
    const TIniSection *s = shuffled->SlideSection(i);
    const UString time = s ? s->ReadString(u"EffectTime") : UString();
    // In the shuffled order, each position's NextEffectTime is the time of whatever section plays
    // at the following position.
    EXPECT_EQ(shuffled->Slides[static_cast<size_t>(i) - 1].NextEffectTime, time.empty() ? 0 : std::stod(ToUtf8(time)))
        << i;
  }
  TSlideRandomList::Clear();
}

} // namespace
} // namespace kel
