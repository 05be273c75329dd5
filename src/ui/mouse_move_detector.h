// The pointer-move detector: tells whether the pointer has rested for an interval. It
// drives the navigation panel's auto-hide and the exit-on-move rule of screen savers.
// Times are milliseconds of the program clock, passed in by the caller.
//
// Used by one thread at a time (the engine thread for the panel, the user-interface thread
// for the input mapping).
#pragma once

#include <cstdint>

namespace kel {

class TMouseMoveDetector {
public:
  // Moves of at least this many pixels (|dx| + |dy|) count as movement.
  static constexpr int64_t kMoveThreshold = 6;

  explicit TMouseMoveDetector(int64_t intervalMs = 0) : fInterval(intervalMs < 0 ? 0 : intervalMs) {}

  // A pointer position: the first only records it; later ones report (and record) a move
  // of kMoveThreshold pixels or more from the recorded position.
  bool Touch(int32_t x, int32_t y, int64_t nowMs);
  // idleNow: the pointer counts as resting at once; otherwise the rest starts at the next
  // IsIdle.
  void Restart(bool idleNow, int64_t nowMs);
  // True when the pointer has not moved for longer than the interval.
  bool IsIdle(int64_t nowMs);

  int64_t Interval() const { return fInterval; }
  int32_t Events() const { return fEvents; }

private:
  bool fRestartPending = false;
  int32_t fX = 0, fY = 0;
  int32_t fEvents = 0;
  int64_t fLastMove = 0;
  int64_t fInterval;
};

} // namespace kel
