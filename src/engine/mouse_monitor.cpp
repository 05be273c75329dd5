/*
 * Tracks whether the cursor is hidden. Configure sets the delay and the first state, OnMove shows
 * the cursor again, and Tick hides it after the delay. Every change passes through SetHidden,
 * which calls the hook only when the state actually flips.
 */
#include "engine/mouse_monitor.h"

namespace kel {

void TMouseMonitor::Configure(const TCursorSettings &settings, int64_t nowMs, int32_t x, int32_t y) {
  fDelayMs = settings.mode == 2 ? std::max(settings.hideIntervalMs, 0) : 0;
  bool hidden = settings.mode == 1 || (settings.mode == 2 && settings.hideOnStartup);
  SetHidden(hidden, nowMs, x, y);
}

void TMouseMonitor::SetHidden(bool hidden, int64_t nowMs, int32_t x, int32_t y) {
  fLastActivityMs = nowMs;
  fLastX = x;
  fLastY = y;
  if (hidden == fHidden) return;
  fHidden = hidden;
  if (fOnChange) fOnChange(hidden);
}

void TMouseMonitor::OnMove(int32_t x, int32_t y, int64_t nowMs) {
  // Mode 1 sets no delay, so movement never brings its cursor back.
  if (fDelayMs <= 0) return;
  if (std::abs(x - fLastX) > 4 || std::abs(y - fLastY) > 4) SetHidden(false, nowMs, x, y);
}

void TMouseMonitor::Tick(int64_t nowMs) {
  if (fDelayMs > 0 && !fHidden && nowMs - fLastActivityMs >= fDelayMs) SetHidden(true, nowMs, fLastX, fLastY);
}

} // namespace kel
