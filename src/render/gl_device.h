// The 3D device on OpenGL 3.3 core. The only file set of the player that names GL.
// The renderer draws into a framebuffer object of its own when the context is offscreen
// (EGL surfaceless), into the window's default framebuffer otherwise.
//
// Only the drawing thread uses these objects, with the draw device's context current
// (the renderer makes it current when created and at each BeginScene).
#pragma once

#include <memory>

#include "render/3d_device.h"

namespace kel {

// A draw device over a GL context: bounds from the drawable's size, identity from the
// display the window is on.
class TGLDrawDevice : public TDrawDevice {
public:
  explicit TGLDrawDevice(TGLContext &context);
  void UpdateBounds() override;
};

class TGLEngine : public T3DEngine {
public:
  bool Init() override { return true; }
  int ChooseAdapter(const TDrawDevice &device) override;
  bool GetDisplayMode(const TDrawDevice &device, int adapter, TDisplayMode &mode) override;
  std::unique_ptr<T3DRenderer> CreateRenderer(TDrawDevice &device, const TDisplayMode &mode) override;
  double QueryCap(const std::string &key) override;

private:
  double fGlslVersion = 0; // recorded by the last renderer created
  int fMaxTextureSize = 0;
};

} // namespace kel
