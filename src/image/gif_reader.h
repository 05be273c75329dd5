// GIF pictures by our own decoder: LZW, interlace, transparency, and for looping files
// the animation strip (every frame composed into its own cell, side by side) with its
// animation record.
#pragma once

#include <string>

#include "image/bitmap_store.h"
#include "image/sys_bitmap.h"

namespace kel {

// The animation record attached to the store of an animated GIF.
class TTilesTag : public TAttachedObject {
public:
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
  int32_t FrameCount = 0;
  int32_t FramesPerRow = 1;
  int32_t TotalDuration = 0; // ms
  int32_t AverageDelay = 0;  // ms, total div count
  std::string Delays;        // decimal ms separated by ","
  int32_t LoopCount = 0;     // 0: forever
};

// Animation support: when off, looping files give their first frame only. On by default
// (the player turns it on at start).
void SetGifAnimation(bool on);
bool GifAnimation();

struct TGifPicture {
  std::unique_ptr<TDirectBitmap> Bitmap;
  std::unique_ptr<TTilesTag> Tiles; // set for the strip of a looping file
};

// Reads a GIF at the stream's position. Fails "Unknown/Unsupported GIF image type" on a
// bad signature; damaged data gives an empty result.
TGifPicture ReadGif(TStream &stream);

TRef<TBitmapStore> LoadGifStore(TStream &stream, const UString &fileName, const TGetPostHook &getHook,
                                int option1, int option2);

} // namespace kel
