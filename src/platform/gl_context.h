// The window-system side of an OpenGL device: a context that can be made current,
// presented, sized and asked for GL entry points. The GL back end of the renderer only
// talks to this interface; EGL (offscreen) and SDL2 (window) fill it in.
//
// Threads: a context is current on at most one thread. Only the drawing thread makes it
// current and calls GL; other threads never touch it.
#pragma once

#include <memory>
#include <string>

namespace kel {

struct TGLSize {
  int Width = 0;
  int Height = 0;
};

class TGLContext {
public:
  virtual ~TGLContext() = default;

  // Drawing thread. False when the context cannot be bound (logged).
  virtual bool MakeCurrent() = 0;
  virtual void ReleaseCurrent() = 0;
  // Shows the default framebuffer (window). An offscreen context has nothing to show.
  virtual void SwapBuffers() = 0;
  // 0 immediate, 1 one retrace per frame, -1 adaptive; false when refused.
  virtual bool SetSwapInterval(int interval) = 0;
  // Size of the drawable in pixels; an offscreen context reports the size it was made for.
  virtual TGLSize Size() const = 0;
  // GL entry point by name, nullptr when unknown.
  virtual void *GetProcAddress(const char *name) const = 0;
  // True when the context has no default framebuffer to draw into (the renderer then
  // draws into a framebuffer object of its own).
  virtual bool IsOffscreen() const = 0;
  // Refresh rate of the display in Hz, 0 when it cannot be read.
  virtual int RefreshRate() const { return 0; }
  // Identifies the monitor (changes when the window moves to another one).
  virtual int DisplayIndex() const { return 0; }
  // A short description for the log ("EGL surfaceless, llvmpipe ...").
  virtual std::string Describe() const = 0;
};

} // namespace kel
