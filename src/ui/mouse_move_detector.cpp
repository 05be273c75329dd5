/*
 * Turns pointer positions into moves of at least kMoveThreshold pixels, and compares the time of
 * the last move with the interval.
 */
#include "ui/mouse_move_detector.h"

#include <cstdlib>

namespace kel {

bool TMouseMoveDetector::Touch(int32_t x, int32_t y, int64_t nowMs) {
  if (fEvents < 2) ++fEvents;
  if (fEvents == 1) {
    fX = x;
    fY = y;
    return false;
  }
  // Summed in 64 bits so extreme coordinates cannot overflow; fEvents stops at 2, so this never
  // wraps either.
  const int64_t moved = std::llabs(int64_t{x} - fX) + std::llabs(int64_t{y} - fY);
  if (moved < kMoveThreshold) return false;
  fX = x;
  fY = y;
  fLastMove = nowMs;
  return true;
}

void TMouseMoveDetector::Restart(bool idleNow, int64_t nowMs) {
  fRestartPending = !idleNow;
  // Puts the last move one millisecond beyond the interval, so the next IsIdle at the same time
  // returns true.
  if (idleNow) fLastMove = nowMs - fInterval - 1;
}

bool TMouseMoveDetector::IsIdle(int64_t nowMs) {
  if (fRestartPending) {
    fRestartPending = false;
    fLastMove = nowMs;
  }
  return fInterval < nowMs - fLastMove;
}

} // namespace kel
