/*
 * Thin calls into SDL for desktop services; TSdlCursor remembers its shown and hand states so that
 * only a change reaches SDL.
 */
#include "platform/sdl_desktop.h"

#include <SDL.h>

#include <cmath>

#include "platform/sdl_gl_window.h"

namespace kel {

void ShowMessageBox(TMessageBoxKind kind, const std::string &caption, const std::string &text,
                    const TSDLGLWindow *owner) {
  // Error is the starting value, so the Error kind gives an error box.
  Uint32 flags = SDL_MESSAGEBOX_ERROR;
  if (kind == TMessageBoxKind::Warning) flags = SDL_MESSAGEBOX_WARNING;
  else if (kind == TMessageBoxKind::Information) flags = SDL_MESSAGEBOX_INFORMATION;
  SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(),
                           owner ? static_cast<SDL_Window *>(owner->Native()) : nullptr);
}

void AllowScreenSaver(bool allowed) {
  if (allowed) SDL_EnableScreenSaver();
  else SDL_DisableScreenSaver();
}

int DesktopBitsPerPixel() {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
  return static_cast<int>(SDL_BITSPERPIXEL(mode.format));
}

float DisplayVerticalDpi() {
  float ddpi = 0, hdpi = 0, vdpi = 0;
  // A failed query, NaN, infinity or a value of 0 or below all give 0.
  if (SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) == 0 && std::isfinite(vdpi) && vdpi > 0) return vdpi;
  return 0;
}

int64_t TicksMs() { return static_cast<int64_t>(SDL_GetTicks64()); }

void PointerPosition(int &x, int &y) { SDL_GetMouseState(&x, &y); }

TSdlCursor::TSdlCursor()
    : fHand(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND)), fArrow(SDL_GetDefaultCursor()) {}

// The arrow goes back before the hand is freed, so SDL never keeps a freed cursor as its current
// one; the default arrow belongs to SDL and is not freed here.
TSdlCursor::~TSdlCursor() {
  SDL_SetCursor(static_cast<SDL_Cursor *>(fArrow));
  if (fHand) SDL_FreeCursor(static_cast<SDL_Cursor *>(fHand));
}

void TSdlCursor::Show(bool shown) {
  if (shown == fShown) return;
  fShown = shown;
  SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void TSdlCursor::SetHand(bool hand) {
  if (hand == fHandSet) return;
  fHandSet = hand;
  // fHandSet records the request even when the system has no hand, so a repeated true still does
  // nothing.
  SDL_SetCursor(static_cast<SDL_Cursor *>(hand && fHand ? fHand : fArrow));
}

} // namespace kel
