// TShowFrameRenderer: the frames of a show drawn offscreen, as the player draws them, at
// any show time: the slide producer and its cache, the frame root with the transition
// between slides, the drawer on an EGL context (Mesa's software driver without a GPU).
// Pixels outside the slide area take the show's hider colour. `kelshow render` and the
// export draw through it.
//
// Every operation runs on one drawing thread, the one that called Create (the GL context
// is current there). Show data never makes it throw: bad pictures draw as placeholders.
#pragma once

#include <memory>
#include <string>

#include "compose/root_item.h"
#include "compose/slide_producer.h"
#include "platform/gl_context.h"
#include "render/3d_device.h"

namespace kel {

class T3DDrawer;
class TBitmap;
class TEGLContext;
class TGLDrawDevice;

class TShowFrameRenderer {
public:
  static constexpr int kMaxSide = 16384;
  // Frames queued for read-back at most (QueueRead).
  static constexpr int kReadRing = T3DRenderer::kReadRing;

  // The size the show's window would have (its output size), 640 x 480 when it names none.
  static TGLSize ShowSize(const TKelSource &model);

  // A renderer of `model` (not owned; it outlives the renderer) at width x height pixels
  // (1 to kMaxSide each). nullptr with the reason in `error` when no offscreen GL 3.3
  // context can be had or the size cannot be drawn.
  static std::unique_ptr<TShowFrameRenderer> Create(TKelSource &model, int width, int height,
                                                    std::string &error);
  ~TShowFrameRenderer();

  // Draws the frame at show time `t` (ms). With `fresh`, the slides are prepared anew for
  // this time alone, so the frame does not depend on the frames drawn before; otherwise
  // one cache and one frame root follow the times as the player's do (a run of increasing
  // times), and a frame in which nothing changed is not drawn: false, the last frame drawn
  // is this one too (nothing to read). A clip on a slide shows its exact frame at `t`.
  // Ends the previous frame first.
  bool Draw(double t, bool fresh = false);
  // Ends the frame just drawn now instead of at the next Draw: the driver starts drawing
  // it while the caller goes on (with a read of an earlier frame). It can still be read.
  void Submit() { EndFrame(); }
  // The frame just drawn, read at once: "A8R8G8B8" top row first, or as a new "R8G8B8"
  // bitmap. False / nullptr when nothing can be read.
  bool Read(TPixelBuffer &out);
  std::unique_ptr<TBitmap> ReadBitmap();
  // The read-back ring: QueueRead starts copying the frame just drawn (false when
  // kReadRing copies are already queued or nothing can be read), UseRead waits for the
  // oldest queued one and hands it to `use` where the driver keeps it, without a copy
  // (valid during the call); false when none is queued, its copy failed or `use` did.
  bool QueueRead();
  bool UseRead(const TPixelVisitor &use);
  int QueuedReads();

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  // The device's renderer, for counting what frames cost it (nullptr when none).
  T3DRenderer *Renderer();

private:
  TShowFrameRenderer() = default;
  void EndFrame();

  TKelSource *fModel = nullptr;
  int fWidth = 0, fHeight = 0;
  uint32_t fHider = 0xFF000000u;
  std::unique_ptr<TEGLContext> fContext;
  std::unique_ptr<TGLDrawDevice> fDevice;
  std::unique_ptr<T3DDrawer> fDrawer;
  std::unique_ptr<TSlideProducer> fProducer;
  std::unique_ptr<TSlideCache> fRunCache, fFreshCache;
  std::unique_ptr<TRootItem> fRoot;
  bool fFrameOpen = false;
  bool fLastDrewAnything = false;
};

} // namespace kel
