#include "export/show_frame_renderer.h"

#include <algorithm>

#include "core/exceptions.h"
#include "image/bitmap.h"
#include "model/kel_source.h"
#include "platform/egl_context.h"
#include "render/3d_drawer.h"
#include "render/gl_device.h"

namespace kel {

TGLSize TShowFrameRenderer::ShowSize(const TKelSource &model) {
  int width = std::clamp(model.MainSection->ReadInteger(u"opt_scr_width", 0), 0, kMaxSide);
  int height = std::clamp(model.MainSection->ReadInteger(u"opt_scr_height", 0), 0, kMaxSide);
  if (width < 1 || height < 1) width = 640, height = 480;
  return {width, height};
}

std::unique_ptr<TShowFrameRenderer> TShowFrameRenderer::Create(TKelSource &model, int width, int height,
                                                               std::string &error) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    error = "cannot draw at " + std::to_string(width) + " x " + std::to_string(height);
    return nullptr;
  }
  std::unique_ptr<TShowFrameRenderer> r(new TShowFrameRenderer);
  r->fModel = &model;
  r->fWidth = width;
  r->fHeight = height;
  r->fContext = TEGLContext::Create(width, height);
  if (!r->fContext) {
    error = "no offscreen OpenGL 3.3 context";
    return nullptr;
  }
  r->fDevice = std::make_unique<TGLDrawDevice>(*r->fContext);
  r->fDrawer = std::make_unique<T3DDrawer>(std::make_shared<TGLEngine>());
  r->fDrawer->Init(r->fDevice.get());
  if (!r->fDrawer->IsReady()) {
    error = "cannot draw at " + std::to_string(width) + " x " + std::to_string(height);
    return nullptr;
  }
  r->fProducer = std::make_unique<TSlideProducer>(&model);
  try {
    r->fProducer->SetOutput({width, height}, TSizeMode::Fit, 100, 100);
  } catch (const EZeroSizePresentation &e) {
    error = e.what();
    return nullptr;
  }
  r->fProducer->Timing = MakeRef<TTiming>();
  r->fHider = 0xFF000000u | (uint32_t{model.HiderColor.r} << 16) | (uint32_t{model.HiderColor.g} << 8) |
              model.HiderColor.b;
  return r;
}

TShowFrameRenderer::~TShowFrameRenderer() {
  if (fDrawer && fDrawer->IsReady()) {
    EndFrame();
    while (fDrawer->QueuedScreenshots() > 0) fDrawer->UseScreenshot([](const TPixelView &) { return true; });
  }
  fRoot.reset();
  fRunCache.reset();
  fFreshCache.reset();
}

void TShowFrameRenderer::EndFrame() {
  if (!fFrameOpen) return;
  fFrameOpen = false;
  fDrawer->Present();
  // Video frames held for the draw go back to their clips.
  if (fRoot && fRoot->AfterDraw) fRoot->AfterDraw();
}

bool TShowFrameRenderer::Draw(double t, bool fresh) {
  EndFrame();
  TSlideCache *cache = nullptr;
  if (fresh) {
    // The root points at slides of the cache: it goes before the cache.
    fRoot.reset();
    fFreshCache = std::make_unique<TSlideCache>(fProducer.get(), 3, false);
    cache = fFreshCache.get();
  } else {
    if (fFreshCache) fRoot.reset();
    fFreshCache.reset();
    if (!fRunCache) fRunCache = std::make_unique<TSlideCache>(fProducer.get(), 3, false);
    cache = fRunCache.get();
  }
  fProducer->Timing->SetTime(t);
  for (int i = 0; i < 8 && cache->Update(t); ++i) {
  }
  std::vector<TDrawContainer *> held;
  for (auto &c : cache->Items()) held.push_back(c.get());
  // A run keeps its root, as the engine does: it knows what the last frame showed.
  const bool first = !fRoot;
  if (first) {
    fRoot = std::make_unique<TRootItem>();
    fRoot->DrawHider = false;
    // The show's hider colour and sharpening, as the player applies them to every frame.
    fRoot->TakeShowLook(*fModel);
    // The slides are clipped to their rectangle: the bars beside them keep the hider colour.
    const TIntRect r = fProducer->GetSlideRect();
    fRoot->SlideRect = {r.left, r.top, r.right, r.bottom};
  }
  const bool anything = fRoot->Build(held, nullptr, t);
  // As the player, a frame in which nothing changed is not drawn again: it is the last one.
  if (!first && !fresh && anything == fLastDrewAnything && (!anything || !fRoot->IsChanged())) return false;
  fLastDrewAnything = anything;
  // Still capture: a clip waits for its exact frame instead of showing the nearest one.
  fDrawer->StillCapture = true;
  fDrawer->BeginDraw();
  fDrawer->DrawCounter++;
  fDrawer->Clear(fHider);
  if (anything) fRoot->Draw(*fDrawer);
  fDrawer->DrawCounter--;
  fDrawer->EndDraw();
  fFrameOpen = true;
  return true;
}

bool TShowFrameRenderer::Read(TPixelBuffer &out) { return fDrawer->Screenshot(out); }

T3DRenderer *TShowFrameRenderer::Renderer() { return fDrawer->Screen().Renderer(); }

std::unique_ptr<TBitmap> TShowFrameRenderer::ReadBitmap() { return fDrawer->ScreenshotImage(); }

bool TShowFrameRenderer::QueueRead() { return fDrawer->QueueScreenshot(); }

bool TShowFrameRenderer::UseRead(const TPixelVisitor &use) { return fDrawer->UseScreenshot(use); }

int TShowFrameRenderer::QueuedReads() { return fDrawer->QueuedScreenshots(); }

} // namespace kel
