/*
 * Connects the engine to a window's draw device. InitDrawer creates the drawer once and
 * initialises it on the device, and it hooks the screen's lost report to RndLost. GetState
 * condenses the lost flag, refresh requests, changed bounds and foreground state into flags each
 * time it is polled. The atomics let the window's thread and the screen's callback set flags that
 * the drawing thread then reads.
 */
#include "engine/draw_controller.h"

#include "compose/root_item.h"
#include "core/log.h"
#include "platform/gl_context.h"
#include "render/gl_device.h"

namespace kel {

TKelDrawController::TKelDrawController(TDrawDevice *device, bool ownsDevice)
    : fDevice(device), fOwnsDevice(ownsDevice) {}

TKelDrawController::~TKelDrawController() {
  // The drawer goes before the device it was initialised with.
  fDrawer.reset();
  if (fOwnsDevice) delete fDevice;
}

void TKelDrawController::InitDrawer() {
  if (!fDevice) return;
  if (!fDrawer) {
    // Made once; later calls only initialise the existing drawer again on the device.
    fDrawer = std::make_unique<T3DDrawer>(std::make_shared<TGLEngine>());
    fDrawer->Screen().OnLost = [this] { RndLost(); };
  }
  fDrawer->Init(fDevice);
}

TIntSize TKelDrawController::ClientSize() {
  if (!fDevice) return {};
  fDevice->UpdateBounds();
  return {fDevice->Bounds.Width(), fDevice->Bounds.Height()};
}

int TKelDrawController::GetState() {
  int flags = 0;
  // With no IsForeground callback set, the window counts as foreground.
  if (fDevice && (!IsForeground || IsForeground())) flags |= kStateActive;
  // exchange clears the request, so each refresh shows up in one poll only.
  bool refresh = fRefresh.exchange(false);
  if (fDevice && fDrawer) {
    fDevice->UpdateBounds();
    if (!(fDevice->Bounds == fDrawer->Screen().Bounds())) refresh = true;
  }
  if (refresh) flags |= kStateRedraw;
  bool lost = fLost.load();
  if (lost) flags |= kStateLost;
  // A ready drawer clears the lost flag, but the step that sees it still gets both Lost and Ready,
  // which the engine takes as "device came back".
  if (fDrawer && fDrawer->IsReady()) {
    if (lost) KelLog("TKelDrawController.GetState: Inited, not Reinited");
    fLost = false;
    flags |= kStateReady;
  }
  return flags;
}

bool TKelDrawController::DrawRoot(TRootItem &root) { return fDrawer ? fDrawer->DrawItem(root) : false; }

std::unique_ptr<TBitmap> TKelDrawController::Capture(TRootItem &root) {
  if (!fDrawer) return nullptr;
  // The catch below ensures the flag is always reset, even when drawing or reading back throws.
  fDrawer->StillCapture = true;
  std::unique_ptr<TBitmap> image;
  try {
    fDrawer->DrawItem(root);
    image = fDrawer->ScreenshotImage();
  } catch (const std::exception &e) {
    KelLog("Capture failed: ", e.what());
  }
  fDrawer->StillCapture = false;
  return image;
}

void TKelDrawController::ThreadEnds() {
  if (fDevice && fDevice->Context) fDevice->Context->ReleaseCurrent();
}

void TKelDrawController::RndLost() {
  fLost = true;
  KelLog("TKelDrawController.RndLost");
}

void TKelDrawController::DeviceRefresh() {
  fRefresh = true;
  KelLog("TKelDrawController.DeviceRefresh: DrawDevice Refresh!");
}

} // namespace kel
