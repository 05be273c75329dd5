/*
 * Checks the translation of SDL keys, modifiers, mouse buttons and wheel steps into the program's
 * own codes, and two queue filters used while a modal dialog runs. The mapping functions are pure
 * and are checked against tables of expected values. The queue tests first call their filter with
 * no event subsystem, then start only that subsystem and flush it. They push synthetic events, run
 * the filter and poll what is left, comparing both content and order. Each test shuts the
 * subsystem down at the end, so no test depends on another's queue.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "platform/sdl_input.h"

namespace kel {
namespace {

// The expected code for each SDL key: letters map to the upper-case code (SDLK_a to 65), keypad
// Enter shares Return's 13, and keys with no mapping give -1, SDLK_UNKNOWN included.
TEST(SdlInput, KeyCodes) {
  struct Case {
    int32_t sdl, vk;
  } cases[] = {
      {SDLK_ESCAPE, 27},      {SDLK_SPACE, 32},       {SDLK_PAUSE, 19},      {SDLK_AUDIOPLAY, 179},
      {SDLK_AUDIOSTOP, 178},  {SDLK_AUDIOPREV, 177},  {SDLK_AUDIONEXT, 176}, {SDLK_AC_BACK, 166},
      {SDLK_AC_FORWARD, 167}, {SDLK_LEFT, 37},        {SDLK_RIGHT, 39},      {SDLK_UP, 38},
      {SDLK_DOWN, 40},        {SDLK_PAGEUP, 33},      {SDLK_PAGEDOWN, 34},   {SDLK_HOME, 36},
      {SDLK_END, 35},         {SDLK_F1, 112},         {SDLK_F12, 123},       {SDLK_RETURN, 13},
      {SDLK_KP_ENTER, 13},    {SDLK_p, 80},           {SDLK_a, 65},          {SDLK_z, 90},
      {SDLK_0, 48},           {SDLK_KP_0, 96},        {SDLK_KP_9, 105},      {SDLK_UNKNOWN, -1},
      {SDLK_CALCULATOR, -1},
  };
  // The key name in the failure message shows which case failed.
  for (const Case &c : cases) EXPECT_EQ(VirtualKeyOf(c.sdl), c.vk) << SDL_GetKeyName(c.sdl);
}

TEST(SdlInput, ModifiersButtonsAndWheel) {
  EXPECT_EQ(ModifierBitsOf(KMOD_NONE, 0), 0);
  // One bit per modifier, whichever side was pressed: GUI 1, Shift 2, Alt 4, Ctrl 8.
  EXPECT_EQ(ModifierBitsOf(KMOD_LGUI, 0), 1);
  EXPECT_EQ(ModifierBitsOf(KMOD_RSHIFT, 0), 2);
  EXPECT_EQ(ModifierBitsOf(KMOD_LALT, 0), 4);
  EXPECT_EQ(ModifierBitsOf(KMOD_RCTRL, 0), 8);
  EXPECT_EQ(ModifierBitsOf(KMOD_NUM | KMOD_CAPS, 0), 0); // locks are no modifiers
  // Mouse buttons come from the second argument (left 16, right 32, middle 64) and are ORed with
  // the keys: 8|2|16|64 = 90.
  EXPECT_EQ(ModifierBitsOf(KMOD_LCTRL | KMOD_LSHIFT, SDL_BUTTON_LMASK | SDL_BUTTON_MMASK), 8 | 2 | 16 | 64);
  EXPECT_EQ(ModifierBitsOf(0, SDL_BUTTON_RMASK), 32);
  // Left maps to 1, right to 4, middle to 5; the extra button X1 maps to 0, meaning no button.
  EXPECT_EQ(ButtonOf(SDL_BUTTON_LEFT), 1);
  EXPECT_EQ(ButtonOf(SDL_BUTTON_RIGHT), 4);
  EXPECT_EQ(ButtonOf(SDL_BUTTON_MIDDLE), 5);
  EXPECT_EQ(ButtonOf(SDL_BUTTON_X1), 0);
  // Gives SDL's own mask for a button it maps, and 0 for the extra button X2.
  EXPECT_EQ(ButtonMaskOf(SDL_BUTTON_RIGHT), uint32_t{SDL_BUTTON_RMASK});
  EXPECT_EQ(ButtonMaskOf(SDL_BUTTON_X2), 0u);
  // One notch is 120 units. The third argument flips the sign, and a fractional amount counts when
  // the notch count is 0: 0.25 × 120 = 30. A huge value is held to 1200000, which is 10000
  // notches.
  EXPECT_EQ(WheelUnitsOf(1, 0, false), 120);
  EXPECT_EQ(WheelUnitsOf(-2, 0, false), -240);
  EXPECT_EQ(WheelUnitsOf(1, 1.0f, true), -120);
  EXPECT_EQ(WheelUnitsOf(0, 0.25f, false), 30); // a touchpad's fraction of a notch
  EXPECT_EQ(WheelUnitsOf(0, 1e30f, false), 1200000);
}

} // namespace
} // namespace kel

namespace kel {
namespace {

// After a modal dialog: input waiting in the queue goes, everything else stays in its order.
TEST(SdlInput, DropQueuedInputKeepsWindowQuitAndOwnEvents) {
  DropQueuedInput(); // without the event subsystem: nothing, no crash
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  // Empties the queue so that only the events pushed below are seen.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // A user event type from SDL, standing for the program's own events.
  const Uint32 own = SDL_RegisterEvents(1);
  const Uint32 pushed[] = {SDL_KEYDOWN, SDL_WINDOWEVENT, SDL_KEYUP,     SDL_TEXTINPUT, SDL_MOUSEMOTION,
                           own,         SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_FINGERDOWN,
                           SDL_QUIT};
  for (Uint32 type : pushed) {
    SDL_Event e{};
    e.type = type;
    // SDL_PushEvent returns 1 when the event was queued.
    ASSERT_EQ(SDL_PushEvent(&e), 1) << type;
  }
  DropQueuedInput();
  std::vector<Uint32> left;
  SDL_Event e;
  // Keeps only the types that matter here; the range SDL_KEYDOWN to SDL_MULTIGESTURE takes in
  // keyboard, mouse, joystick, touch and gesture events, so any input left over would show up.
  while (SDL_PollEvent(&e))
    if (e.type == SDL_WINDOWEVENT || e.type == own || e.type == SDL_QUIT || (e.type >= SDL_KEYDOWN && e.type <= SDL_MULTIGESTURE))
      left.push_back(e.type);
  // Only the window event, the program's own event and the quit remain, in the order they were
  // pushed.
  EXPECT_EQ(left, (std::vector<Uint32>{SDL_WINDOWEVENT, own, SDL_QUIT}));
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// While a modal dialog holds the main loop up: the show window's exposures leave the queue
// (it is drawn again at once), every other event stays in its order.
TEST(SdlInput, TakeWindowExposuresTakesOnlyThatWindowsExposures) {
  EXPECT_FALSE(TakeWindowExposures(1)); // without the event subsystem
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  // Empties the queue so that only the events pushed below are seen.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  struct Pushed {
    Uint32 type, window;
    Uint8 event;
  } pushed[] = {
      {SDL_WINDOWEVENT, 1, SDL_WINDOWEVENT_EXPOSED},      {SDL_KEYDOWN, 1, 0},
      {SDL_WINDOWEVENT, 2, SDL_WINDOWEVENT_EXPOSED},      {SDL_WINDOWEVENT, 1, SDL_WINDOWEVENT_CLOSE},
      {SDL_WINDOWEVENT, 1, SDL_WINDOWEVENT_SIZE_CHANGED}, {SDL_WINDOWEVENT, 1, SDL_WINDOWEVENT_RESTORED},
      {SDL_WINDOWEVENT, 1, SDL_WINDOWEVENT_SHOWN},        {SDL_WINDOWEVENT, 1, SDL_WINDOWEVENT_FOCUS_LOST},
      {SDL_QUIT, 0, 0},
  };
  for (const Pushed &p : pushed) {
    SDL_Event e{};
    e.type = p.type;
    // Window events get a window id and a kind; the key press also gets window 1, to check that
    // events of other types for that window stay.
    if (p.type == SDL_WINDOWEVENT) e.window.windowID = p.window, e.window.event = p.event;
    if (p.type == SDL_KEYDOWN) e.key.windowID = p.window;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << p.type;
  }
  // True because an exposure for window 1 was queued.
  EXPECT_TRUE(TakeWindowExposures(1));
  std::vector<std::pair<Uint32, int>> left; // type, window event (or -1)
  SDL_Event e;
  while (SDL_PollEvent(&e))
    if (e.type == SDL_WINDOWEVENT || e.type == SDL_KEYDOWN || e.type == SDL_QUIT)
      left.emplace_back(e.type, e.type == SDL_WINDOWEVENT ? e.window.event : -1);
  // Window 1's exposure, size change, restore and show are taken; its close and focus loss stay,
  // as do window 2's exposure, the key press and the quit.
  EXPECT_EQ(left, (std::vector<std::pair<Uint32, int>>{{SDL_KEYDOWN, -1},
                                                       {SDL_WINDOWEVENT, SDL_WINDOWEVENT_EXPOSED},
                                                       {SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE},
                                                       {SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST},
                                                       {SDL_QUIT, -1}}));
  EXPECT_FALSE(TakeWindowExposures(1)); // nothing left to take
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
} // namespace kel
