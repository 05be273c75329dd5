/*
 * Holds the default transition (only `to` is drawn), the process-wide frame lock, and the
 * top-level bracket around drawing one item.
 */
#include "render/device_drawer.h"

namespace kel {

void TFilterParams::DrawTransition(TDeviceDrawer &drawer, TDrawItem *, TDrawItem *to) {
  if (to) drawer.DrawItem(*to);
}

std::recursive_mutex &FrameMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

bool TDeviceDrawer::DrawItem(TDrawItem &item) {
  if (DrawCounter > 0) return IsReady() && DrawInFrame(item);
  std::lock_guard frame(FrameMutex());
  // AfterDraw runs from this guard's destructor, so it fires on every exit, an exception from the
  // draw included.
  struct TAfter {
    TDrawItem &Item;
    ~TAfter() {
      if (Item.AfterDraw) Item.AfterDraw();
    }
  } after{item};
  BeginDraw();
  ++DrawCounter;
  try {
    if (IsReady()) DrawInFrame(item);
  } catch (...) {
    --DrawCounter;
    EndDraw();
    throw;
  }
  --DrawCounter;
  EndDraw();
  return Present();
}

} // namespace kel
