// A cross-fader between two pictures for the window library's animated controls.
#pragma once

#include <memory>

#include "image/bitmap.h"

namespace kel {

class TImageAnimator {
public:
  // With ping-pong a phase beyond 1 wraps and runs 0 → 1 → 0 within each unit; with ease
  // the phase is eased in and out.
  bool PingPong = false;
  bool Ease = false;

  // Slot 0 or 1 ("TImageAnimator.SetImage: Index must be in [0,1]"): a copy of the picture
  // as a 32-bit bitmap, placed at `position`.
  void SetImage(int slot, const TBitmap &picture, TPoint position);
  // Both slots must be set ("TImageAnimator.SetPhase: Images not Set"). The result covers
  // the union of the two pictures and starts transparent.
  void SetPhase(double x);
  // The weight of slot 1 in 256ths for a phase.
  int32_t WeightFor(double x) const;

  const TDirectBitmap *Result() const { return fResult.get(); }
  TPoint ResultPosition() const { return fResultPos; }

private:
  std::unique_ptr<TDirectBitmap> fImages[2];
  TPoint fPositions[2];
  std::unique_ptr<TDirectBitmap> fResult;
  TPoint fResultPos;
};

} // namespace kel
