/*
 * Tests how TInputMapping, built from a project's [Main] keys, turns key presses and mouse events
 * into actions, and how TWheelAccumulator turns wheel units into notches. Mapping builds each
 * mapping from a five-slide project plus the keys under test, and KindOf reduces a key-press
 * lookup to one comparable integer. The tests cover the default key table and its modifier mask,
 * the options that lock keys, bindings added later, the mouse options, the screen-saver exit rules
 * and the wheel's carried remainder.
 */
#include <gtest/gtest.h>

#include "engine/input_mapping.h"
#include "model/model_test_util.h"

namespace kel {
namespace {

// Every mapping starts from a five-slide project so that End has a known last slide (5). `keys` is
// appended after the CRLF line, so each extra key must end with its own "\r\n".
TInputMapping Mapping(const std::string &keys) {
  auto text = test::Project("[Main]\r\nopt_slidescount=5\r\n" + keys);
  return TInputMapping(*text);
}

// -1 stands for "no binding", so a missing key can be compared like any action kind.
int32_t KindOf(const TInputMapping &m, uint8_t modifiers, int32_t key) {
  const TKeyMap *b = m.FindKey(modifiers, key, kKeyPress);
  return b ? b->Action.Kind : -1;
}

TEST(InputMapping, KeyBindings) {
  TInputMapping m = Mapping("");
  // `number` is only checked when a binding is found: End expects 5 from opt_slidescount=5, every
  // other key expects 0.
  struct Case {
    uint8_t modifiers;
    int32_t key, kind, number;
  } cases[] = {
      {0, kVkEscape, kActExit, 0},
      {0, kVkSpace, kActPause, 0},
      {0, kVkPause, kActPause, 0},
      {0, kVkMediaPlayPause, kActPause, 0},
      {kModCtrl, kVkP, kActPause, 0},
      {0, kVkMediaStop, kActStop, 0},
      {0, kVkLeft, kActPrevSlide, 0},
      {0, kVkPageUp, kActPrevSlide, 0},
      {0, kVkBrowserBack, kActPrevSlide, 0},
      {0, kVkMediaPrev, kActPrevSlide, 0},
      {0, kVkRight, kActNextSlide, 0},
      {0, kVkPageDown, kActNextSlide, 0},
      {0, kVkBrowserForward, kActNextSlide, 0},
      {0, kVkMediaNext, kActNextSlide, 0},
      {0, kVkHome, kActGotoSlide, 0},
      {0, kVkEnd, kActGotoSlide, 5}, // the last slide: opt_slidescount
      {0, kVkF1, kActHelp, 0},
      // The Windows key and held buttons are outside the mask; Shift, Alt and Ctrl are not.
      {kModWin | kModLeftHeld, kVkRight, kActNextSlide, 0},
      {kModShift, kVkRight, -1, 0},
      {kModAlt, kVkSpace, -1, 0},
      {kModCtrl, kVkEscape, -1, 0},
      {0, kVkP, -1, 0},
      {kModCtrl | kModShift, kVkP, -1, 0},
      {0, 'A', -1, 0},
      // Codes outside 0–255 find nothing.
      {0, 256, -1, 0},
      {0, -1, -1, 0},
      {0, 27 + 256, -1, 0},
  };
  for (const Case &c : cases) {
    const TKeyMap *b = m.FindKey(c.modifiers, c.key, kKeyPress);
    EXPECT_EQ(b ? b->Action.Kind : -1, c.kind) << c.key << " with " << int(c.modifiers);
    // A missing binding is already caught by the kind check (-1 against the expected kind), so
    // Number is read only from a real binding.
    if (b) {
      EXPECT_EQ(b->Action.Number, c.number) << c.key;
    }
  }
  // Only presses are bound.
  EXPECT_EQ(m.FindKey(0, kVkEscape, 2), nullptr);
}

// opt_synchpermitcontrol=0 leaves only Escape and F1 bound, and even Ctrl+P goes. opt_lockf1=1
// removes F1 alone. ReleasesBarrier is called with the key alone, and the test expects Left,
// Escape, Home, End, F1 and 'P' never to release a waiting show.
TEST(InputMapping, ControlLockedAndF1Locked) {
  TInputMapping locked = Mapping("opt_synchpermitcontrol=0\r\n");
  EXPECT_FALSE(locked.ControlPermitted());
  EXPECT_EQ(KindOf(locked, 0, kVkEscape), kActExit);
  EXPECT_EQ(KindOf(locked, 0, kVkF1), kActHelp);
  for (int32_t key : std::vector<int32_t>{kVkSpace, kVkRight, kVkLeft, kVkHome, kVkEnd, kVkPageDown, kVkMediaStop})
    EXPECT_EQ(KindOf(locked, 0, key), -1) << key;
  EXPECT_EQ(KindOf(locked, kModCtrl, kVkP), -1);
  TInputMapping noHelp = Mapping("opt_lockf1=1\r\n");
  EXPECT_EQ(KindOf(noHelp, 0, kVkF1), -1);
  EXPECT_EQ(KindOf(noHelp, 0, kVkRight), kActNextSlide);
  // Keys that release a waiting show.
  for (int32_t key : std::vector<int32_t>{kVkPause, kVkSpace, kVkPageDown, kVkRight, kVkBrowserForward, kVkMediaNext, kVkMediaPlayPause})
    EXPECT_TRUE(ReleasesBarrier(key)) << key;
  for (int32_t key : std::vector<int32_t>{kVkLeft, kVkEscape, kVkHome, kVkEnd, kVkF1, int32_t{'P'}}) EXPECT_FALSE(ReleasesBarrier(key)) << key;
}

// The binding added for Right is found for a plain press ahead of the default next-slide binding.
// Key 300 is outside 0–255, so AddKey drops it and the lookup finds nothing.
TEST(InputMapping, LaterBindingsComeFirst) {
  TInputMapping m = Mapping("");
  m.AddKey(kVkRight, TKeyMap{kModShift | kModAlt | kModCtrl, 0, kKeyPress, {kActStop, 0, {}}});
  EXPECT_EQ(KindOf(m, 0, kVkRight), kActStop);
  m.AddKey(300, TKeyMap{0, 0, kKeyPress, {kActExit, 0, {}}}); // ignored
  EXPECT_EQ(m.FindKey(0, 300, kKeyPress), nullptr);
}

// In these cases opt_leftmouse answers only kind 2 with button 1, opt_rightmouse only kind 2 with
// button 4, and opt_dblclick only kind 3 with button 1. The option words match with case, so "next
// slide" gives kActNone.
TEST(InputMapping, MouseActions) {
  struct Case {
    const char *keys;
    uint8_t kind;
    int32_t button;
    int32_t expected;
  } cases[] = {
      {"opt_leftmouse=Next slide\r\n", 2, 1, kActNextSlide},
      {"opt_leftmouse=Next slide\r\n", 1, 1, kActNone}, // presses give nothing
      {"opt_leftmouse=next slide\r\n", 2, 1, kActNone}, // the words match with case
      {"opt_leftmouse=Prev. slide\r\n", 2, 1, kActPrevSlide},
      {"opt_leftmouse=Exit\r\n", 2, 1, kActExit},
      {"opt_leftmouse=Help\r\n", 2, 1, kActHelp},
      {"opt_leftmouse=Pause\r\n", 2, 1, kActPause},
      {"opt_leftmouse=Go to first\r\n", 2, 1, kActGotoSlide},
      {"opt_leftmouse=Nothing\r\n", 2, 1, kActNone},
      {"opt_rightmouse=Pause\r\n", 2, 4, kActPause},
      {"opt_rightmouse=Pause\r\n", 2, 1, kActNone},
      {"opt_rightmouse=Pause\r\n", 2, 5, kActNone},
      {"opt_dblclick=Exit\r\n", 3, 1, kActExit},
      {"opt_dblclick=Exit\r\n", 3, 4, kActNone},
      {"opt_dblclick=Exit\r\n", 2, 1, kActNone},
  };
  // Each case builds its own mapping, so an option from one case never carries into the next.
  for (const Case &c : cases) {
    TInputMapping m = Mapping(c.keys);
    EXPECT_EQ(m.MouseAction(0, 10, 10, c.button, c.kind, 0).Kind, c.expected) << c.keys << int(c.kind) << c.button;
  }
}

// With opt_ssaver=1 any key exits, whatever the modifiers, even codes 0 and 1000 that normal
// lookups ignore. The first mouse event only records a position. As the test counts, (100,100) to
// (103,102) is 3 + 2 = 5 pixels and stays, while 4 + 2 = 6 exits. A held button exits at once.
// opt_exitonmove alone gives the same move rule without the screen saver, and from (0,0) a move to
// (0,6) exits.
TEST(InputMapping, ScreenSaverExitsOnAnyKeyButtonOrMove) {
  TInputMapping m = Mapping("opt_ssaver=1\r\nopt_leftmouse=Next slide\r\n");
  EXPECT_TRUE(m.ScreenSaver());
  EXPECT_TRUE(m.HasMoveDetector());
  for (int32_t key : std::vector<int32_t>{int32_t{'A'}, int32_t{kVkSpace}, 0, 255, 1000}) EXPECT_EQ(KindOf(m, kModShift, key), kActExit) << key;
  EXPECT_EQ(m.MouseAction(0, 100, 100, 0, 0, 0).Kind, kActNone);           // the first move records
  EXPECT_EQ(m.MouseAction(0, 103, 102, 0, 0, 10).Kind, kActNone);          // 5 pixels
  EXPECT_EQ(m.MouseAction(kModLeftHeld, 103, 102, 1, 1, 20).Kind, kActExit); // a button held
  EXPECT_EQ(m.MouseAction(0, 104, 102, 0, 0, 30).Kind, kActExit);          // 6 pixels
  TInputMapping onMove = Mapping("opt_exitonmove=1\r\n");
  EXPECT_FALSE(onMove.ScreenSaver());
  EXPECT_EQ(onMove.MouseAction(kModShift, 0, 0, 0, 0, 0).Kind, kActNone);
  EXPECT_EQ(onMove.MouseAction(0, 0, 6, 0, 0, 0).Kind, kActExit);
  EXPECT_FALSE(Mapping("").HasMoveDetector());
}

// Add returns whole notches of 120 units and keeps the rest. Three adds of 60 make 60, 120 (one
// notch, 0 left), then 60 again. Three adds of -50 reach -150 and give -1 with -30 left. 100 - 100
// + 130 gives 1. 1200000 gives 10000 in one call.
TEST(WheelAccumulator, WholeNotchesKeepTheRemainder) {
  struct Case {
    std::vector<int32_t> units;
    std::vector<int32_t> notches;
  } cases[] = {
      {{120, -120, 240}, {1, -1, 2}},
      {{60, 60, 60}, {0, 1, 0}},
      {{-50, -50, -50}, {0, 0, -1}},
      {{100, -100, 130}, {0, 0, 1}},
      {{1200000}, {10000}},
  };
  // A fresh accumulator per case keeps one case's remainder out of the next.
  for (const Case &c : cases) {
    TWheelAccumulator w;
    std::vector<int32_t> got;
    for (int32_t u : c.units) got.push_back(w.Add(u));
    EXPECT_EQ(got, c.notches);
  }
}

} // namespace
} // namespace kel
