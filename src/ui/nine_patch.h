// Nine-patch pictures: a picture cut into 3 × 3 cells by four margins, drawn into any
// rectangle with the corners kept, the edges stretched in one direction and the centre
// in both. The video-style bar draws its background, track line and thumb this way.
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "image/sys_bitmap.h"

namespace kel {

class TNinePatch {
public:
  TNinePatch() = default;
  // An owned "A8R8G8B8" copy of `sourceRect` of the picture (clipped to it), with the
  // margins (negative ones count as 0). Nothing is copied from an empty rectangle.
  TNinePatch(const TSysBitmap &picture, const TRect &sourceRect, int32_t left, int32_t top, int32_t right,
             int32_t bottom);

  bool Empty() const { return !fBitmap; }
  int32_t Width() const { return fBitmap ? fBitmap->Width() : 0; }
  int32_t Height() const { return fBitmap ? fBitmap->Height() : 0; }
  const TSysBitmap *Bitmap() const { return fBitmap.get(); }
  bool OneColorCentre() const { return fOneColor; }

  // Draws into `dest` (an "A8R8G8B8" bitmap) over the rectangle, blending over what is
  // there: equal-sized cells pixel for pixel, others stretched bilinearly, a one-colour
  // centre filled. Cells of no size are skipped.
  void Draw(TSysBitmap &dest, const TRect &rect) const;

  // The inner boundaries of one direction: lo + a and hi − b, or both the clamped middle
  // when they would cross.
  static void Split(int32_t lo, int32_t hi, int32_t a, int32_t b, int32_t &first, int32_t &second);

private:
  std::unique_ptr<TSysBitmap> fBitmap;
  int32_t fLeft = 0, fTop = 0, fRight = 0, fBottom = 0;
  bool fOneColor = false;
  uint32_t fCentreColor = 0;
};

// A copy of a rectangle of a picture (clipped to it) as a new "A8R8G8B8" bitmap; nullptr
// when nothing of it is inside.
std::unique_ptr<TSysBitmap> CopyRect(const TSysBitmap &picture, const TRect &rect);

} // namespace kel
