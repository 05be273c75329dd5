// The screen: one renderer bound to one draw device, kept alive across device loss,
// resizes and monitor changes. It owns the list of device resources (textures, shaders)
// so that each can drop its device object and build it again on next use, the stack of
// render targets, the camera, and the render-target pools.
//
// Threads: the drawing thread only, under DeviceMutex(). Bad sizes never throw: a texture
// that cannot be made is nullptr and its draws do nothing.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/3d_device.h"

namespace kel {

class T3DScreen;

// Anything holding a device object the screen must be able to drop and rebuild.
class TScreenResource {
public:
  explicit TScreenResource(T3DScreen &screen);
  virtual ~TScreenResource();
  TScreenResource(const TScreenResource &) = delete;
  TScreenResource &operator=(const TScreenResource &) = delete;

  // Frees the device object; the resource stays and makes it again on next use.
  virtual void ReleaseDevice() = 0;
  // The device was lost: same as releasing, and contents are to be refilled.
  virtual void OnDeviceLost() { ReleaseDevice(); }
  T3DScreen *Screen() const { return fScreen; }

private:
  friend class T3DScreen;
  T3DScreen *fScreen;
};

class TCustomTexture : public TScreenResource {
public:
  TCustomTexture(T3DScreen &screen, TTextureKind kind, int width = 0, int height = 0);
  ~TCustomTexture() override;

  TTextureKind Kind() const { return fKind; }
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  // Drops the device texture when the size changes.
  void SetSize(int width, int height);
  // The device texture, created on first use (render targets retry after evicting other
  // textures, see T3DScreen::CreateDeviceTexture). nullptr when it cannot be made.
  T3DTexture *GetTexture();
  bool HasDeviceTexture() const { return fTexture != nullptr; }
  // Uploads the contents again (after the source changed).
  void Refill();
  void ReleaseDevice() override;
  // Set when a device texture was dropped on loss; the owner refills it.
  bool ContentsLost = false;
  bool KeepWhenEvicting = false;

protected:
  // Writes the contents into a freshly made device texture (kinds 0 and 3).
  virtual void Fill(T3DTexture &) {}

private:
  TTextureKind fKind;
  int fWidth, fHeight;
  std::unique_ptr<T3DTexture> fTexture;
};

class TRenderTargetManager;

// A render target; one taken from a pool goes back to it.
class TRenderTargetTexture : public TCustomTexture {
public:
  TRenderTargetTexture(T3DScreen &screen, int width, int height, TRenderTargetManager *pool);
  TRenderTargetManager *Pool() const { return fPool; }

private:
  TRenderTargetManager *fPool;
};

class TShader : public TScreenResource {
public:
  TShader(T3DScreen &screen, std::string name, std::string source);
  const std::string &Name() const { return fName; }
  // The device shader, compiled on first use; nullptr when it cannot be made.
  T3DShader *Get();
  bool HasDeviceShader() const { return fShader != nullptr; }
  void ReleaseDevice() override { fShader.reset(); }

private:
  std::string fName, fSource;
  std::unique_ptr<T3DShader> fShader;
};

// Render targets of one size (each side rounded up to a power of two), reused.
class TRenderTargetManager {
public:
  explicit TRenderTargetManager(T3DScreen &screen) : fScreen(screen) {}
  // A different size empties the pool.
  void SetSize(int width, int height);
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  // The last free target, or a new one of the pool's size.
  TRenderTargetTexture *Take();
  // Asserts the target is of the pool's size.
  void Return(TRenderTargetTexture *target);
  size_t FreeCount() const { return fFree.size(); }
  // Every target the pool made (free or taken).
  size_t Count() const { return fAll.size(); }

private:
  T3DScreen &fScreen;
  int fWidth = 0, fHeight = 0;
  std::vector<std::unique_ptr<TRenderTargetTexture>> fAll;
  std::vector<TRenderTargetTexture *> fFree;
};

int NextPowerOfTwo(int v);

// The screen point of a 3D point and back.
struct TScreenPoint {
  float X = 0, Y = 0;
};

class T3DScreen {
public:
  explicit T3DScreen(std::shared_ptr<T3DEngine> engine);
  ~T3DScreen();

  T3DEngine &Engine() { return *fEngine; }
  T3DRenderer *Renderer() { return fRenderer.get(); }

  // Main thread. Binds the screen to a device (asserts it is not null); the device must
  // outlive the screen.
  void AssignDevice(TDrawDevice *device);
  // Once per frame: re-reads the bounds, recovers from loss and changes, begins the scene.
  bool BeginScene();
  // Ends the scene; shows it when `show` is set (a still capture is not shown).
  bool Present(bool show = true);
  bool CanDraw() const { return fRenderer && fRenderer->CanDraw(); }
  const TRect &Bounds() const { return fBounds; }

  void Clear(uint32_t color);
  // The colour of the whole back buffer while it is the target and holds nothing but what
  // it was cleared to; none otherwise.
  std::optional<uint32_t> PlainBackBuffer() const;
  void FillRect(const TRect &rect, uint32_t color);
  void SetViewport(const TRect &rect);
  // Clips drawing on the back buffer (empty: the whole device).
  void SetClipRect(const TRect &rect);
  const TRect &Viewport() const { return fViewport; }
  // Viewport in device pixels, logical space 0…lw × 0…lh mapped onto it, the camera above
  // its centre at z = −lh.
  void SetViewportAndProjection(int left, int top, int width, int height, float lw, float lh);
  const TProjection &Projection() const { return fProjection; }
  // Sets the camera directly (a distance of 0 is accepted here; hit testing rejects it).
  void SetProjection(const TProjection &projection);

  // nullptr pushes the back buffer.
  void PushRenderTarget(TCustomTexture *target);
  void PopRenderTarget();
  TCustomTexture *CurrentRenderTarget() const;
  // Takes a texture that goes away off the target stack.
  void ForgetTarget(TCustomTexture *target);
  size_t RenderTargetDepth() const { return fTargets.size(); }

  // Draw state passed to the renderer; calls do nothing while drawing is impossible.
  void SetTexture(int stage, TCustomTexture *texture, bool smooth);
  void SetShader(TShader *shader);
  void SetShaderConstants(int start, const float *values, int count);
  void SetBlend(TBlendMode mode);
  // The shader and blend last set (kept while drawing is impossible too).
  TShader *Shader() const { return fShader; }
  TBlendMode Blend() const { return fBlend; }
  // No shader of a caller's and the normal blend: what is drawn opaque at full alpha may
  // replace the pixels under it instead of blending over them (the same pixels).
  bool OpaqueMayReplace() const { return !fShader && fBlend == TBlendMode::Normal; }
  void DrawTriangles(const TVertex3D *vertices, int count);
  // A quad: corners top-left, top-right, bottom-right, bottom-left.
  void DrawQuad(const std::array<TVertex3D, 4> &corners);

  // The camera: logical 3D point → projected logical point, and to device pixels.
  TScreenPoint Project(TPoint3 p) const;
  TScreenPoint ToDevice(TScreenPoint p) const;
  TScreenPoint FromDevice(TScreenPoint p) const;
  // Hit testing: the point (a, b) of the plane origin + a·u + b·v that the projected
  // logical point covers. Fails "  Camera.Z = 0  " or " Degenerate object ".
  TScreenPoint ScreenToPlane(TScreenPoint screen, TPoint3 origin, TPoint3 u, TPoint3 v) const;

  // A quad whose flagged edges fade to transparent over one device pixel. origin, u, v:
  // texel (x, y) sits at origin + u·x + v·y; src: left, top, right, bottom in texels;
  // edges: left, top, right, bottom; colors: top-left, top-right, bottom-right,
  // bottom-left; texture size for texture coordinates (1, 1 without a texture).
  // With `replaceInside` (its texels are opaque, its colours at full alpha and the blend
  // the normal one) the quad replaces what lies under it and only its edges blend.
  void DrawSoftQuad(TPoint3 origin, TPoint3 u, TPoint3 v, const std::array<float, 4> &src,
                    const std::array<bool, 4> &edges, const std::array<uint32_t, 4> &colors,
                    float textureWidth, float textureHeight, bool replaceInside = false);
  // Draws SoftQuadVertices' vertices (reordered when `replaceInside`).
  void DrawSoftGrid(std::vector<TVertex3D> &vertices, bool replaceInside);
  // The vertices DrawSoftQuad would draw (54: 9 cells of two triangles), for tests.
  std::vector<TVertex3D> SoftQuadVertices(TPoint3 origin, TPoint3 u, TPoint3 v,
                                          const std::array<float, 4> &src,
                                          const std::array<bool, 4> &edges,
                                          const std::array<uint32_t, 4> &colors,
                                          float textureWidth, float textureHeight) const;

  bool ReadPixels(const TRect &rect, TPixelBuffer &out);
  // The renderer's read-back ring (T3DRenderer::QueueReadPixels); false without a renderer.
  bool QueueReadPixels(const TRect &rect);
  bool TakeReadPixels(TPixelBuffer &out);
  bool UseReadPixels(const TPixelVisitor &use);
  int QueuedReads() const { return fRenderer ? fRenderer->QueuedReads() : 0; }

  // Drops the renderer and every device object.
  void ReleaseDevice();
  // Device loss: every resource drops its device object (also called by the
  // device-killed messenger).
  void DeviceLost();
  // Test hook: makes the renderer report a lost device.
  void SimulateDeviceLoss();
  // Called on device loss (the draw controller counts losses).
  std::function<void()> OnLost;

  // Creates a device texture for a resource; render targets retry after releasing
  // other textures from the upper half of the list down.
  std::unique_ptr<T3DTexture> CreateDeviceTexture(TCustomTexture &owner);
  const std::vector<TScreenResource *> &Resources() const { return fResources; }
  int MaxTextureSize() const { return fRenderer ? fRenderer->MaxTextureSize() : 0; }

private:
  friend class TScreenResource;
  void Initialise();
  std::vector<TVertex3D> SoftQuadGrid(TPoint3 origin, TPoint3 u, TPoint3 v, const float *cx,
                                      const float *cy, const TScreenPoint *s,
                                      const std::array<bool, 4> &edges, const float *ox,
                                      const float *oy, const std::array<uint32_t, 4> &colors,
                                      float tw, float th) const;
  void ReleaseRenderer();
  void ApplyTarget();

  std::shared_ptr<T3DEngine> fEngine;
  std::unique_ptr<T3DRenderer> fRenderer;
  TDrawDevice *fDevice = nullptr;
  TRect fBounds;
  bool fFullScreen = false;
  int fIdentity = 0;
  bool fCouldDraw = false;
  std::vector<TScreenResource *> fResources;
  std::vector<TCustomTexture *> fTargets; // bottom entry: the back buffer (nullptr)
  TRect fViewport;
  TRect fClip;
  TProjection fProjection;
  TShader *fShader = nullptr;
  TBlendMode fBlend = TBlendMode::Normal;
  std::function<void()> fKilledMessenger;
};

} // namespace kel
