// The cursor monitor: hides the cursor for a whole show or after a pause in mouse
// movement, shows it again when the mouse moves, and ignores clicks right after the
// window appeared. Times are milliseconds of a steady clock, passed in by the caller.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>

#include "engine/main_form.h"

namespace kel {

class TMouseMonitor {
public:
  using TChangeHook = std::function<void(bool hidden)>;

  explicit TMouseMonitor(int64_t windowCreatedMs) : fCreatedMs(windowCreatedMs) {}
  void SetOnChange(TChangeHook hook) { fOnChange = std::move(hook); }

  // A show's cursor settings: 1 hidden throughout (movement does not show it), 2 hidden
  // after the interval without movement (from the start when asked), else always shown.
  void Configure(const TCursorSettings &settings, int64_t nowMs, int32_t x, int32_t y);
  void SetHidden(bool hidden, int64_t nowMs, int32_t x, int32_t y);
  // Movement of more than 4 pixels in x or y shows the cursor when a delay is set.
  void OnMove(int32_t x, int32_t y, int64_t nowMs);
  // The 20 ms tick while the pointer is inside the window.
  void Tick(int64_t nowMs);
  // Clicks within the first second of the window are ignored.
  bool AcceptsClick(int64_t nowMs) const { return nowMs - fCreatedMs >= 1000; }

  bool Hidden() const { return fHidden; }
  int32_t HideDelayMs() const { return fDelayMs; }

private:
  int64_t fCreatedMs;
  bool fHidden = false;
  int32_t fDelayMs = 0;
  int64_t fLastActivityMs = 0;
  int32_t fLastX = 0, fLastY = 0;
  TChangeHook fOnChange;
};

} // namespace kel
