// An offscreen OpenGL 3.3 core context through EGL: the Mesa surfaceless platform first
// (works with llvmpipe, without a GPU or a display), the default display otherwise.
#pragma once

#include <memory>

#include "platform/gl_context.h"

namespace kel {

class TEGLContext : public TGLContext {
public:
  // Any thread. nullptr when no EGL display or GL 3.3 core context can be had (logged).
  // The size only sets what Size() reports: drawing goes into framebuffer objects.
  static std::unique_ptr<TEGLContext> Create(int width, int height);
  ~TEGLContext() override;

  bool MakeCurrent() override;
  void ReleaseCurrent() override;
  void SwapBuffers() override {}
  bool SetSwapInterval(int) override { return true; }
  TGLSize Size() const override { return fSize; }
  void SetSize(int width, int height) { fSize = {width, height}; }
  void *GetProcAddress(const char *name) const override;
  bool IsOffscreen() const override { return true; }
  std::string Describe() const override { return fDescription; }

private:
  TEGLContext() = default;
  void *fDisplay = nullptr; // EGLDisplay
  void *fContext = nullptr; // EGLContext
  TGLSize fSize;
  std::string fDescription;
};

} // namespace kel
