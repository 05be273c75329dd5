// The abstract 3D device: what the player needs of a graphics API, with no API type in
// sight. The screen (3d_screen.h) and everything above it speak only to these classes;
// gl_device.h implements them on OpenGL 3.3 core, null_device.h records calls for tests.
//
// Design rules:
//  - Every call runs on the drawing thread under the process-wide device mutex
//    (DeviceMutex()); nothing here takes a lock itself.
//  - Creation calls validate sizes against the device's limits and return nullptr on
//    failure; they never throw for a value that show data can reach.
//  - Coordinates are logical units of the current projection; pixel edges lie on whole
//    numbers, so a pixel's centre is at +0.5 (a quad from 0 to w maps texel i to pixel i).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "render/pixel_buffer.h"

namespace kel {

class TGLContext;

struct TPoint3 {
  float X = 0, Y = 0, Z = 0;
};
inline TPoint3 operator+(TPoint3 a, TPoint3 b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
inline TPoint3 operator-(TPoint3 a, TPoint3 b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
inline TPoint3 operator*(TPoint3 a, float s) { return {a.X * s, a.Y * s, a.Z * s}; }

// One vertex: position, colour 0xAARRGGBB, two texture coordinate pairs.
struct TVertex3D {
  float X, Y, Z;
  uint32_t Color;
  float U0, V0, U1, V1;
};

enum class TTextureKind : int {
  Managed = 0,       // uploaded once, kept
  RenderTarget = 1,  // drawn into
  RenderTarget2 = 2, // drawn into (pooled)
  VideoPlane = 3,    // single channel, written by the CPU every frame
  Grey = 4,          // single channel
};
inline bool IsRenderTargetKind(TTextureKind k) {
  return k == TTextureKind::RenderTarget || k == TTextureKind::RenderTarget2;
}
inline bool IsSingleChannelKind(TTextureKind k) {
  return k == TTextureKind::VideoPlane || k == TTextureKind::Grey;
}

enum class TBlendMode {
  Normal,        // src·a + dst·(1 − a); alpha: a + dst.a·(1 − a)
  Premultiplied, // src + dst·(1 − a): drawing a render target's content
  Maximum,       // max(src, dst) per channel
  Replace,       // src: what lay there before is not read
};

// The camera and the mapping of logical coordinates onto the viewport.
struct TProjection {
  float LogicalWidth = 1, LogicalHeight = 1;
  float CenterX = 0.5f, CenterY = 0.5f; // the camera's foot point
  float Distance = 1;                  // the camera is at z = −Distance
};

class T3DTexture {
public:
  virtual ~T3DTexture() = default;
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  TTextureKind Kind() const { return fKind; }
  // Writes a rectangle of pixels: 4 bytes per pixel (B, G, R, A) for colour textures,
  // 1 byte for single-channel ones; `stride` in bytes. The rectangle lies inside.
  virtual void Upload(const uint8_t *pixels, size_t stride, int x, int y, int w, int h) = 0;

protected:
  T3DTexture(TTextureKind kind, int w, int h) : fWidth(w), fHeight(h), fKind(kind) {}
  int fWidth, fHeight;
  TTextureKind fKind;
};

class T3DShader {
public:
  virtual ~T3DShader() = default;
};

// What a renderer did between BeginStats and EndStats: for benchmarks that count the
// fill a frame costs. Samples are fragments that passed (all targets, window included);
// clears do not shade and are counted apart, in pixels.
struct TRenderStats {
  uint64_t Triangles = 0;
  uint64_t BlendedTriangles = 0; // of them, those drawn over what lay there (not replacing it)
  uint64_t DrawCalls = 0;
  uint64_t ClearedPixels = 0;
  int64_t SamplesPassed = -1; // -1: the device cannot count them
};

class T3DRenderer {
public:
  virtual ~T3DRenderer() = default;

  // Drawing thread, around whole frames (not nested). Counting samples may cost a wait
  // for the device at EndStats; the counters themselves are free.
  virtual void BeginStats() {
    fStats = {};
    fCounting = true;
  }
  virtual TRenderStats EndStats() {
    fCounting = false;
    return fStats;
  }

  // Once per frame.
  virtual bool BeginScene() = 0;
  virtual void EndScene() = 0;
  // Shows the back buffer; false when nothing could be shown.
  virtual bool Present() = 0;

  // Target state. nullptr is the back buffer.
  virtual void SetRenderTarget(T3DTexture *target) = 0;
  virtual void SetViewport(const TRect &rect) = 0;
  // Limits drawing on the back buffer to a rectangle (empty: no limit); render targets
  // are not clipped.
  virtual void SetClipRect(const TRect &rect) = 0;
  virtual void SetProjection(const TProjection &projection) = 0;
  // Clears the viewport of the current target (colour 0xAARRGGBB).
  virtual void Clear(uint32_t color) = 0;

  // Creation; nullptr when the size is out of the device's limits or memory is out.
  virtual std::unique_ptr<T3DTexture> CreateTexture(TTextureKind kind, int width, int height) = 0;
  virtual std::unique_ptr<T3DShader> CreateShader(const std::string &name,
                                                  const std::string &source) = 0;

  // Draw state. A texture stage of nullptr draws vertex colours only.
  virtual void SetTexture(int stage, T3DTexture *texture, bool smooth) = 0;
  virtual void SetShader(T3DShader *shader) = 0; // nullptr: the built-in shader
  // Float constants c[start … start + count − 1], four floats each.
  virtual void SetShaderConstants(int start, const float *values, int count) = 0;
  virtual void SetBlend(TBlendMode mode) = 0;
  virtual void DrawTriangles(const TVertex3D *vertices, int count) = 0;

  // The colour the whole back buffer was last cleared to when nothing was drawn on it since
  // (0xAARRGGBB); none when that is not known. A pass over the whole back buffer can then
  // replace its pixels instead of blending with them.
  virtual std::optional<uint32_t> PlainBackBuffer() const { return std::nullopt; }

  // The back buffer (or the current render target) into `out`, device size.
  virtual bool ReadPixels(const TRect &rect, TPixelBuffer &out) = 0;

  // Read-back through a ring of kReadRing buffers, so that drawing the next frames overlaps
  // the copy of this one (a long run of frames: export). QueueReadPixels starts a copy of
  // `rect` of the current target and returns; false when the ring is full, the rectangle
  // lies outside the target or nothing can be read. TakeReadPixels waits for the oldest
  // queued copy and hands it over; false when none is queued or it failed (it is dropped).
  // UseReadPixels hands it to `use` where the device keeps it (a driver's mapping, valid
  // during the call only) instead of copying it out: false also when `use` returns false.
  // A device that cannot copy in the background reads at once (this default).
  static constexpr int kReadRing = 3;
  virtual bool QueueReadPixels(const TRect &rect);
  virtual bool UseReadPixels(const TPixelVisitor &use);
  bool TakeReadPixels(TPixelBuffer &out);
  virtual int QueuedReads() const { return static_cast<int>(fReadsDone.size()); }

  virtual bool IsLost() const = 0;
  virtual bool CanDraw() const = 0;
  virtual int MaxTextureSize() const = 0;
  // Test hook: the device behaves as lost until it is recreated.
  virtual void SimulateDeviceLoss() = 0;

protected:
  // Implementations add what they draw and clear while counting.
  void CountDraw(int vertices, bool blended) {
    if (!fCounting) return;
    fStats.DrawCalls++;
    fStats.Triangles += static_cast<uint64_t>(vertices / 3);
    if (blended) fStats.BlendedTriangles += static_cast<uint64_t>(vertices / 3);
  }
  void CountClear(const TRect &rect) {
    if (fCounting && !rect.Empty()) fStats.ClearedPixels += static_cast<uint64_t>(rect.Width()) * rect.Height();
  }
  TRenderStats fStats;
  bool fCounting = false;

private:
  std::deque<TPixelBuffer> fReadsDone; // the default ring: read at once
};

// The window (or offscreen surface) drawn into.
class TDrawDevice {
public:
  TDrawDevice() = default;
  virtual ~TDrawDevice() = default;
  TRect Bounds;
  bool FullScreen = false;
  int Identity = 0;
  // The GL context of a GL device (not owned); nullptr for other devices.
  TGLContext *Context = nullptr;
  // Re-reads the bounds and identity from the window (begin scene calls it every frame).
  virtual void UpdateBounds() {}
  // Device-killed messengers: called when the device objects are lost.
  std::vector<std::function<void()> *> KilledMessengers;
};

struct TDisplayMode {
  int Width = 0, Height = 0, RefreshRate = 0;
};

class T3DEngine {
public:
  virtual ~T3DEngine() = default;
  virtual bool Init() = 0;
  virtual int ChooseAdapter(const TDrawDevice &device) = 0;
  virtual bool GetDisplayMode(const TDrawDevice &device, int adapter, TDisplayMode &mode) = 0;
  virtual std::unique_ptr<T3DRenderer> CreateRenderer(TDrawDevice &device,
                                                      const TDisplayMode &mode) = 0;
  // Capability by key ("Vendor", "PixelShaderVersion", "MaxAnisotropy", "Raster", and the
  // per-device lower-case keys); 0 when unknown.
  virtual double QueryCap(const std::string &key) = 0;
  // 0 none, 1 YUV shaders, 2 everything (sharpening).
  int ShaderLevel() { return ShaderLevelFor(QueryCap("Vendor"), QueryCap("PixelShaderVersion")); }
  // 0 default interval, 1 immediate, 2 one retrace per frame.
  int SyncMode = 0;

  static int ShaderLevelFor(double vendor, double pixelShaderVersion);
};

// The process-wide device mutex around every device call.
std::recursive_mutex &DeviceMutex();

} // namespace kel
