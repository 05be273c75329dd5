/*
 * Translates SDL's input values into the player's codes with range checks, lookups and bit tests,
 * and edits SDL's event queue for callers held up by a modal dialog. Both queue functions first
 * pump the window system so the queue holds everything pending, then remove events by type range
 * or by a filter.
 */
#include "platform/sdl_input.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace kel {

int32_t VirtualKeyOf(int32_t key) {
  // Letters and digits become their upper-case ASCII codes: SDLK_c gives 'A' + 2, that is 67.
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  // Function keys count up from 112: F3 gives 114, F13 gives 124.
  if (key >= SDLK_F1 && key <= SDLK_F12) return 112 + (key - SDLK_F1);
  if (key >= SDLK_F13 && key <= SDLK_F24) return 124 + (key - SDLK_F13);
  // Keypad 1 to 9 run from 97; keypad 0 is handled in the switch.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 97 + (key - SDLK_KP_1);
  switch (key) {
  case SDLK_BACKSPACE: return 8;
  case SDLK_TAB: return 9;
  case SDLK_RETURN:
  case SDLK_RETURN2:
  case SDLK_KP_ENTER: return 13;
  case SDLK_LSHIFT:
  case SDLK_RSHIFT: return 16;
  case SDLK_LCTRL:
  case SDLK_RCTRL: return 17;
  case SDLK_LALT:
  case SDLK_RALT: return 18;
  case SDLK_PAUSE: return 19;
  case SDLK_CAPSLOCK: return 20;
  case SDLK_ESCAPE: return 27;
  case SDLK_SPACE: return 32;
  case SDLK_PAGEUP: return 33;
  case SDLK_PAGEDOWN: return 34;
  case SDLK_END: return 35;
  case SDLK_HOME: return 36;
  case SDLK_LEFT: return 37;
  case SDLK_UP: return 38;
  case SDLK_RIGHT: return 39;
  case SDLK_DOWN: return 40;
  case SDLK_PRINTSCREEN: return 44;
  case SDLK_INSERT: return 45;
  case SDLK_DELETE: return 46;
  case SDLK_LGUI: return 91;
  case SDLK_RGUI: return 92;
  case SDLK_APPLICATION: return 93;
  case SDLK_KP_0: return 96;
  case SDLK_KP_MULTIPLY: return 106;
  case SDLK_KP_PLUS: return 107;
  case SDLK_KP_MINUS: return 109;
  case SDLK_KP_PERIOD: return 110;
  case SDLK_KP_DIVIDE: return 111;
  case SDLK_NUMLOCKCLEAR: return 144;
  case SDLK_SCROLLLOCK: return 145;
  case SDLK_AC_BACK: return 166;
  case SDLK_AC_FORWARD: return 167;
  case SDLK_AC_REFRESH: return 168;
  case SDLK_AC_STOP: return 169;
  case SDLK_AC_SEARCH: return 170;
  case SDLK_AC_BOOKMARKS: return 171;
  case SDLK_AC_HOME: return 172;
  case SDLK_MUTE:
  case SDLK_AUDIOMUTE: return 173;
  case SDLK_VOLUMEDOWN: return 174;
  case SDLK_VOLUMEUP: return 175;
  case SDLK_AUDIONEXT: return 176;
  case SDLK_AUDIOPREV: return 177;
  case SDLK_AUDIOSTOP: return 178;
  case SDLK_AUDIOPLAY: return 179;
  case SDLK_SEMICOLON: return 186;
  case SDLK_EQUALS: return 187;
  case SDLK_COMMA: return 188;
  case SDLK_MINUS: return 189;
  case SDLK_PERIOD: return 190;
  case SDLK_SLASH: return 191;
  case SDLK_BACKQUOTE: return 192;
  case SDLK_LEFTBRACKET: return 219;
  case SDLK_BACKSLASH: return 220;
  case SDLK_RIGHTBRACKET: return 221;
  case SDLK_QUOTE: return 222;
  default: return -1;
  }
}

uint8_t ModifierBitsOf(uint16_t mod, uint32_t buttons) {
  uint8_t bits = 0;
  // Example: Shift and Ctrl held with the left button down give 2 | 8 | 16 = 26; each KMOD mask
  // matches the key on either side.
  if (mod & KMOD_GUI) bits |= 1;
  if (mod & KMOD_SHIFT) bits |= 2;
  if (mod & KMOD_ALT) bits |= 4;
  if (mod & KMOD_CTRL) bits |= 8;
  if (buttons & SDL_BUTTON_LMASK) bits |= 16;
  if (buttons & SDL_BUTTON_RMASK) bits |= 32;
  if (buttons & SDL_BUTTON_MMASK) bits |= 64;
  return bits;
}

int32_t ButtonOf(uint8_t button) {
  switch (button) {
  case SDL_BUTTON_LEFT: return 1;
  case SDL_BUTTON_RIGHT: return 4;
  case SDL_BUTTON_MIDDLE: return 5;
  default: return 0;
  }
}

// Buttons other than left, right and middle give 0, so they never set a held-button bit in
// ModifierBitsOf.
uint32_t ButtonMaskOf(uint8_t button) {
  switch (button) {
  case SDL_BUTTON_LEFT: return SDL_BUTTON_LMASK;
  case SDL_BUTTON_RIGHT: return SDL_BUTTON_RMASK;
  case SDL_BUTTON_MIDDLE: return SDL_BUTTON_MMASK;
  default: return 0;
  }
}

int32_t WheelUnitsOf(int32_t y, float preciseY, bool flipped) {
  // A precise amount of 0 or a non-finite one falls back to whole steps: preciseY 0.25 gives 30
  // units, and y = -2 with flipped gives 240.
  double amount = std::isfinite(preciseY) && preciseY != 0 ? preciseY : static_cast<double>(y);
  if (flipped) amount = -amount;
  // At most 10000 notches an event: a wild value must not overflow the count.
  return static_cast<int32_t>(std::lround(std::clamp(amount, -10000.0, 10000.0) * 120));
}

void DropQueuedInput() {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
  SDL_PumpEvents(); // what the window system holds for us comes into the queue first
  // SDL_FlushEvents removes every type numbered from SDL_KEYDOWN through SDL_MULTIGESTURE, which
  // includes joystick and controller events; window and quit events are numbered below that range
  // and user events above it, so they stay.
  SDL_FlushEvents(SDL_KEYDOWN, SDL_MULTIGESTURE);
}

bool TakeWindowExposures(uint32_t windowId) {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
  SDL_PumpEvents();
  struct TTake {
    uint32_t window;
    bool taken;
  } take{windowId, false};
  // Returns 0 for the events that leave the queue.
  SDL_FilterEvents(
      [](void *data, SDL_Event *e) -> int {
        auto &t = *static_cast<TTake *>(data);
        // Other event types and other windows' events return 1 and stay queued.
        if (e->type != SDL_WINDOWEVENT || e->window.windowID != t.window) return 1;
        switch (e->window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Every matching exposure is removed, however many are queued; one true answer stands for
        // all of them.
        case SDL_WINDOWEVENT_RESTORED: t.taken = true; return 0;
        default: return 1;
        }
      },
      &take);
  return take.taken;
}

} // namespace kel
