/*
 * Cross-fades two pictures. SetImage copies each into a 32-bit bitmap at a position, and SetPhase
 * blends both by 256ths into a fresh result covering their union.
 */
#include "vector/image_animator.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"

namespace kel {

void TImageAnimator::SetImage(int slot, const TBitmap &picture, TPoint position) {
  KEL_ASSERT_MSG(slot == 0 || slot == 1, "TImageAnimator.SetImage: Index must be in [0,1]");
  auto copy = std::make_unique<TDirectBitmap>(picture.Width(), picture.Height(), pf::A8R8G8B8());
  copy->Draw({0, 0, picture.Width(), picture.Height()}, picture, {0, 0});
  fImages[slot] = std::move(copy);
  fPositions[slot] = position;
}

// NaN and negative phases become 0. Ping-pong folds the fraction (0.25 → 0.5, 0.75 → 0.5);
// otherwise the phase is capped at 1. Ease bends each half: 0.25 gives c = 64 → 32/256 → weight
// 32.
int32_t TImageAnimator::WeightFor(double x) const {
  if (!(x > 0)) x = 0;
  if (PingPong) {
    x -= std::floor(x);
    x = x < 0.5 ? 2 * x : 2 - 2 * x;
  } else {
    x = std::min(x, 1.0);
  }
  if (Ease) {
    const double c = 256 * x;
    x = (c < 128 ? c * c / 128 : 256 - (256 - c) * (256 - c) / 128) / 256;
  }
  return static_cast<int32_t>(std::nearbyint(256 * x));
}

void TImageAnimator::SetPhase(double x) {
  KEL_ASSERT_MSG(fImages[0] && fImages[1], "TImageAnimator.SetPhase: Images not Set");
  // The weights sum to 256. Each byte of each picture is scaled by its weight and added into the
  // result, capped at 255, so where only one picture lies its pixels come out faded.
  const int32_t w1 = WeightFor(x), w0 = 256 - w1;
  int32_t left = std::min(fPositions[0].X, fPositions[1].X), top = std::min(fPositions[0].Y, fPositions[1].Y);
  int32_t right = std::max(fPositions[0].X + fImages[0]->Width(), fPositions[1].X + fImages[1]->Width());
  int32_t bottom = std::max(fPositions[0].Y + fImages[0]->Height(), fPositions[1].Y + fImages[1]->Height());
  fResultPos = {left, top};
  fResult = std::make_unique<TDirectBitmap>(right - left, bottom - top, pf::A8R8G8B8());
  const int32_t weights[2] = {w0, w1};
  for (int s = 0; s < 2; ++s) {
    const TDirectBitmap &img = *fImages[s];
    const int32_t ox = fPositions[s].X - left, oy = fPositions[s].Y - top;
    for (int32_t y = 0; y < img.Height(); ++y) {
      const uint8_t *in = img.ScanLine(y);
      uint8_t *out = fResult->RowAddress(ox, oy + y);
      for (int32_t i = 0; i < img.Width() * 4; ++i)
        out[i] = static_cast<uint8_t>(std::min(255, out[i] + ((weights[s] * in[i]) >> 8)));
    }
  }
}

} // namespace kel
