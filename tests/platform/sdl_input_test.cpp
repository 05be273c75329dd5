#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/sdl_input.h"

namespace kel {
namespace {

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
  for (const Case &c : cases) EXPECT_EQ(VirtualKeyOf(c.sdl), c.vk) << SDL_GetKeyName(c.sdl);
}

TEST(SdlInput, ModifiersButtonsAndWheel) {
  EXPECT_EQ(ModifierBitsOf(KMOD_NONE, 0), 0);
  EXPECT_EQ(ModifierBitsOf(KMOD_LGUI, 0), 1);
  EXPECT_EQ(ModifierBitsOf(KMOD_RSHIFT, 0), 2);
  EXPECT_EQ(ModifierBitsOf(KMOD_LALT, 0), 4);
  EXPECT_EQ(ModifierBitsOf(KMOD_RCTRL, 0), 8);
  EXPECT_EQ(ModifierBitsOf(KMOD_NUM | KMOD_CAPS, 0), 0); // locks are no modifiers
  EXPECT_EQ(ModifierBitsOf(KMOD_LCTRL | KMOD_LSHIFT, SDL_BUTTON_LMASK | SDL_BUTTON_MMASK), 8 | 2 | 16 | 64);
  EXPECT_EQ(ModifierBitsOf(0, SDL_BUTTON_RMASK), 32);
  EXPECT_EQ(ButtonOf(SDL_BUTTON_LEFT), 1);
  EXPECT_EQ(ButtonOf(SDL_BUTTON_RIGHT), 4);
  EXPECT_EQ(ButtonOf(SDL_BUTTON_MIDDLE), 5);
  EXPECT_EQ(ButtonOf(SDL_BUTTON_X1), 0);
  EXPECT_EQ(ButtonMaskOf(SDL_BUTTON_RIGHT), uint32_t{SDL_BUTTON_RMASK});
  EXPECT_EQ(ButtonMaskOf(SDL_BUTTON_X2), 0u);
  EXPECT_EQ(WheelUnitsOf(1, 0, false), 120);
  EXPECT_EQ(WheelUnitsOf(-2, 0, false), -240);
  EXPECT_EQ(WheelUnitsOf(1, 1.0f, true), -120);
  EXPECT_EQ(WheelUnitsOf(0, 0.25f, false), 30); // a touchpad's fraction of a notch
  EXPECT_EQ(WheelUnitsOf(0, 1e30f, false), 1200000);
}

} // namespace
} // namespace kel
