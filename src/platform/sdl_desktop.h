// The desktop around the show window as SDL gives it: message boxes, the screen saver, the
// first display's colour depth and pixel density, the millisecond timer and the pointer
// cursor. Main thread (the thread that reads SDL's events), after the window exists.
#pragma once

#include <cstdint>
#include <string>

namespace kel {

class TSDLGLWindow;

enum class TMessageBoxKind { Error, Warning, Information };

// A modal message box owned by `owner` (none when nullptr).
void ShowMessageBox(TMessageBoxKind kind, const std::string &caption, const std::string &text,
                    const TSDLGLWindow *owner);
// False holds the screen saver off, true lets it start again.
void AllowScreenSaver(bool allowed);
// The first display's bits per pixel; 0 when SDL cannot tell.
int DesktopBitsPerPixel();
// The first display's vertical pixels per inch; 0 when SDL cannot tell (or tells nonsense).
float DisplayVerticalDpi();
// SDL's millisecond timer.
int64_t TicksMs();
// The pointer's position in the window that has it.
void PointerPosition(int &x, int &y);

// The show window's pointer cursor: shown or hidden, an arrow or a hand. Both start as
// shown and arrow; a request for what is already there does nothing.
class TSdlCursor {
public:
  TSdlCursor();
  // The arrow again; the hand is freed.
  ~TSdlCursor();
  TSdlCursor(const TSdlCursor &) = delete;
  TSdlCursor &operator=(const TSdlCursor &) = delete;

  void Show(bool shown);
  // The hand (over an object with an action) or the arrow; the arrow when the system has
  // no hand.
  void SetHand(bool hand);

private:
  void *fHand = nullptr;  // SDL_Cursor*
  void *fArrow = nullptr; // SDL_Cursor*
  bool fShown = true;
  bool fHandSet = false;
};

} // namespace kel
