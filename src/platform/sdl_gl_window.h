// A window with an OpenGL 3.3 core context through SDL2: the draw device of the player's
// window. SDL's video subsystem is started by the first window and kept for the process.
#pragma once

#include <memory>
#include <string>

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
  // Main thread: drains SDL's event queue; false once the window was asked to close.
  bool PumpEvents();

private:
  TSDLGLWindow() = default;
  void *fWindow = nullptr;  // SDL_Window*
  void *fContext = nullptr; // SDL_GLContext
};

} // namespace kel
