// Inside the image folder: what the bitmaps whose rows lie in memory share.
#pragma once

#include <cstdint>

#include "image/bitmap.h"

namespace kel {

// The checks of GetPixels: (x, y) inside the bitmap, the offset inside the buffer and room
// in it for the pixels from x on (count is held to the row's end). Returns how many bytes
// the caller copies from pixel (x, y) to buffer + offset; fails with the internal errors
// of GetPixels.
int64_t CheckedRowBytes(const TBitmap &bitmap, int64_t bufferLength, int64_t count, int32_t y, int32_t x,
                        int64_t offset);

} // namespace kel
