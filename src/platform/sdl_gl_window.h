// A window with an OpenGL 3.3 core context through SDL2: the draw device of the player's
// window. SDL's video subsystem is started by the first window and kept for the process.
#pragma once

#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gl_context.h"

namespace kel {

class TSDLGLWindow : public TGLContext {
public:
  // Main thread. nullptr when there is no display or no GL 3.3 core context (logged).
  static std::unique_ptr<TSDLGLWindow> Create(const std::string &title, int width, int height,
                                              bool hidden);
  ~TSDLGLWindow() override;

  bool MakeCurrent() override;
  void ReleaseCurrent() override;
  void SwapBuffers() override;
  bool SetSwapInterval(int interval) override;
  TGLSize Size() const override;
  void *GetProcAddress(const char *name) const override;
  bool IsOffscreen() const override { return false; }
  int RefreshRate() const override;
  int DisplayIndex() const override;
  std::string Describe() const override { return "SDL2 window"; }

  void Resize(int width, int height);

  // Main thread: the window as the window system sees it.
  void *Native() const { return fWindow; } // SDL_Window*
  uint32_t WindowId() const;
  // The X11 window behind it (dialogs are made its transients); 0 on another window system.
  uint64_t X11Window() const;
  void SetTitle(const std::string &title);
  void SetFrame(bool bordered, bool resizable);
  // The outer rectangle (frame included) on the desktop.
  void SetBounds(int left, int top, int width, int height);
  // The window manager's full-screen state on the monitor the window is on (SDL's desktop
  // full screen: _NET_WM_STATE_FULLSCREEN on X11), or back to a plain window.
  void SetFullScreen(bool on);
  bool FullScreen() const;
  void Show();
  bool Shown() const;
  // What the frame adds: left + right, top + bottom (0 while the window has none).
  void FrameExtra(int &width, int &height) const;

  struct TDisplay {
    int x = 0, y = 0, w = 0, h = 0;             // the whole monitor
    int workX = 0, workY = 0, workW = 0, workH = 0; // without panels
  };
  // Monitors in the window system's order; the first is the primary one.
  static std::vector<TDisplay> Displays();
  // Main thread: drains SDL's event queue; false once the window was asked to close.
  bool PumpEvents();

private:
  TSDLGLWindow() = default;
  void *fWindow = nullptr;  // SDL_Window*
  void *fContext = nullptr; // SDL_GLContext
};

} // namespace kel
