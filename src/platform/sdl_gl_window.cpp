/*
 * Wraps one SDL window and its OpenGL 3.3 core context behind TGLContext: Create starts SDL's
 * video once, sets the GL attributes, then makes the window and the context, and the object owns
 * both until its destructor. The other methods forward to SDL on the stored window and convert
 * outer rectangles to client ones with the frame sizes SDL reports.
 */
#include "platform/sdl_gl_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>

#include "core/log.h"

namespace kel {

std::unique_ptr<TSDLGLWindow> TSDLGLWindow::Create(const std::string &title, int width,
                                                   int height, bool hidden) {
  // SDL's video subsystem starts with the first window and stays for the process: shutting
  // it down and up again for every window would reconnect to the display (and D-Bus) each
  // time for nothing.
  static const bool videoReady = [] {
    // A full-screen show stays full screen when another window takes the focus (the desktop
    // full screen changes no video mode, so there is nothing to give back).
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    KelLog("TSDLGLWindow: no video: ", SDL_GetError());
    return false;
  }();
  // videoReady is computed once, so after a failed start every later Create returns nullptr
  // without trying again.
  if (!videoReady) return nullptr;
  // SDL reads these attributes when the window and its context are made, so they must be set
  // before SDL_CreateWindow; each Create sets them again.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | (hidden ? SDL_WINDOW_HIDDEN : 0);
  SDL_Window *window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, width, height, flags);
  if (!window) {
    KelLog("TSDLGLWindow: no window: ", SDL_GetError());
    return nullptr;
  }
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    KelLog("TSDLGLWindow: no OpenGL 3.3 core context: ", SDL_GetError());
    // The window goes too, so a failed Create leaves nothing behind.
    SDL_DestroyWindow(window);
    return nullptr;
  }
  std::unique_ptr<TSDLGLWindow> result(new TSDLGLWindow());
  result->fWindow = window;
  result->fContext = context;
  return result;
}

TSDLGLWindow::~TSDLGLWindow() {
  // The context goes before the window it was made on.
  if (fContext) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(fContext));
  if (fWindow) SDL_DestroyWindow(static_cast<SDL_Window *>(fWindow));
}

bool TSDLGLWindow::MakeCurrent() {
  if (SDL_GL_MakeCurrent(static_cast<SDL_Window *>(fWindow),
                         static_cast<SDL_GLContext>(fContext)) != 0) {
    KelLog("TSDLGLWindow: make current failed: ", SDL_GetError());
    return false;
  }
  return true;
}

void TSDLGLWindow::ReleaseCurrent() { SDL_GL_MakeCurrent(static_cast<SDL_Window *>(fWindow), nullptr); }

void TSDLGLWindow::SwapBuffers() { SDL_GL_SwapWindow(static_cast<SDL_Window *>(fWindow)); }

// SDL applies the interval to the context current on this thread, so MakeCurrent comes first.
bool TSDLGLWindow::SetSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

TGLSize TSDLGLWindow::Size() const {
  TGLSize s;
  // The drawable size in pixels, which can exceed the window's size on high-density displays.
  SDL_GL_GetDrawableSize(static_cast<SDL_Window *>(fWindow), &s.Width, &s.Height);
  return s;
}

void *TSDLGLWindow::GetProcAddress(const char *name) const { return SDL_GL_GetProcAddress(name); }

int TSDLGLWindow::RefreshRate() const {
  SDL_DisplayMode mode;
  if (SDL_GetWindowDisplayMode(static_cast<SDL_Window *>(fWindow), &mode) != 0) return 0;
  // SDL reports 0 when the rate is unknown; a failed query gives 0 too.
  return mode.refresh_rate;
}

int TSDLGLWindow::DisplayIndex() const {
  return SDL_GetWindowDisplayIndex(static_cast<SDL_Window *>(fWindow));
}

void TSDLGLWindow::Resize(int width, int height) {
  SDL_SetWindowSize(static_cast<SDL_Window *>(fWindow), width, height);
}

uint32_t TSDLGLWindow::WindowId() const { return SDL_GetWindowID(static_cast<SDL_Window *>(fWindow)); }

uint64_t TSDLGLWindow::X11Window() const {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo needs the caller's SDL version in info first, or it fails.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(static_cast<SDL_Window *>(fWindow), &info) && info.subsystem == SDL_SYSWM_X11)
    return static_cast<uint64_t>(info.info.x11.window);
#endif
  return 0;
}

void TSDLGLWindow::SetTitle(const std::string &title) { SDL_SetWindowTitle(static_cast<SDL_Window *>(fWindow), title.c_str()); }

void TSDLGLWindow::SetFrame(bool bordered, bool resizable) {
  auto *w = static_cast<SDL_Window *>(fWindow);
  SDL_SetWindowBordered(w, bordered ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(w, resizable ? SDL_TRUE : SDL_FALSE);
}

void TSDLGLWindow::SetBounds(int left, int top, int width, int height) {
  auto *w = static_cast<SDL_Window *>(fWindow);
  int l = 0, t = 0, r = 0, b = 0;
  // SDL fills top, left, bottom, right in that order. Example: a frame of left 2, top 30, right 2,
  // bottom 2 and bounds 100, 50, 800, 600 give a 796 by 568 client area at 102, 80. max keeps each
  // side at least 1, and when SDL cannot tell the frame the bounds are used as the client area.
  if (SDL_GetWindowBordersSize(w, &t, &l, &b, &r) != 0) l = t = r = b = 0;
  SDL_SetWindowSize(w, std::max(1, width - l - r), std::max(1, height - t - b));
  SDL_SetWindowPosition(w, left + l, top + t);
}

void TSDLGLWindow::SetFullScreen(bool on) {
  if (on == FullScreen()) return;
  if (SDL_SetWindowFullscreen(static_cast<SDL_Window *>(fWindow), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
    KelLog("TSDLGLWindow: full screen not changed: ", SDL_GetError());
}

bool TSDLGLWindow::FullScreen() const {
  // The desktop mask includes SDL's plain full-screen bit, so a window in exclusive full screen
  // also counts as full screen here.
  return (SDL_GetWindowFlags(static_cast<SDL_Window *>(fWindow)) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void TSDLGLWindow::Show() {
  SDL_ShowWindow(static_cast<SDL_Window *>(fWindow));
  // Raising also asks the window manager to bring it to the front and give it the input focus.
  SDL_RaiseWindow(static_cast<SDL_Window *>(fWindow));
}

bool TSDLGLWindow::Shown() const { return (SDL_GetWindowFlags(static_cast<SDL_Window *>(fWindow)) & SDL_WINDOW_SHOWN) != 0; }

void TSDLGLWindow::FrameExtra(int &width, int &height) const {
  int l = 0, t = 0, r = 0, b = 0;
  if (SDL_GetWindowBordersSize(static_cast<SDL_Window *>(fWindow), &t, &l, &b, &r) != 0) l = t = r = b = 0;
  width = l + r;
  height = t + b;
}

std::vector<TSDLGLWindow::TDisplay> TSDLGLWindow::Displays() {
  std::vector<TDisplay> out;
  int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r{}, u{};
    // A monitor whose bounds SDL cannot give is left out; one without usable bounds gets its whole
    // area as the work area.
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    if (SDL_GetDisplayUsableBounds(i, &u) != 0) u = r;
    out.push_back({r.x, r.y, r.w, r.h, u.x, u.y, u.w, u.h});
  }
  return out;
}

bool TSDLGLWindow::PumpEvents() {
  SDL_Event e;
  bool open = true;
  // Every queued event is taken and only SDL_QUIT is looked at; all the others are dropped.
  while (SDL_PollEvent(&e))
    if (e.type == SDL_QUIT) open = false;
  return open;
}

} // namespace kel
