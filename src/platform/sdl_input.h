// The window system's input in the player's terms: SDL key codes as the player's virtual
// key codes (0–255), SDL's modifier and button state as the player's modifier bits, SDL
// buttons as the player's button numbers and SDL wheel motion as wheel units (120 a
// notch). Pure functions, any thread; DropQueuedInput and TakeWindowExposures only on the
// thread that reads SDL's events.
#pragma once

#include <cstdint>

namespace kel {

// The virtual key code of an SDL key code; -1 for keys the player has no code for.
int32_t VirtualKeyOf(int32_t sdlKeycode);
// Modifier bits (1 Windows/GUI key, 2 Shift, 4 Alt, 8 Ctrl, 16/32/64 left/right/middle
// button held) from SDL's key modifiers and an SDL button mask.
uint8_t ModifierBitsOf(uint16_t sdlKeymod, uint32_t sdlButtonMask);
// The player's button number of an SDL button: 1 left, 4 right, 5 middle, 0 any other.
int32_t ButtonOf(uint8_t sdlButton);
// The SDL button mask bit of an SDL button (0 for buttons the player ignores).
uint32_t ButtonMaskOf(uint8_t sdlButton);
// Wheel units of an SDL wheel event: positive away from the user, 120 a notch; the
// precise amount when the event carries one (touchpads), else the whole steps.
int32_t WheelUnitsOf(int32_t y, float preciseY, bool flipped);

// Drops the keys, typed text, pointer, wheel and touch events waiting in SDL's queue (after
// a modal dialog); window, quit and the program's own events stay. Without SDL's event
// subsystem nothing happens.
void DropQueuedInput();
// Takes the window's exposures (shown, exposed, resized, restored) out of SDL's queue,
// after pulling in what the window system holds; true when there was one, and the window
// must be drawn again. For a main loop held up by a modal dialog; everything else stays
// queued. Without SDL's event subsystem: false.
bool TakeWindowExposures(uint32_t windowId);

} // namespace kel
