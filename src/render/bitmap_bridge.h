// Between the bitmap classes and the device's plain "A8R8G8B8" pixel blocks.
#pragma once

#include <memory>

#include "image/bitmap.h"
#include "render/pixel_buffer.h"

namespace kel {

// Any format converted to "A8R8G8B8"; nullptr for an empty bitmap.
std::shared_ptr<TPixelBuffer> PixelsFromBitmap(const TBitmap &bitmap);
// A new bitmap of the given format (by default "A8R8G8B8") holding the pixels.
std::unique_ptr<TBitmap> BitmapFromPixels(const TPixelBuffer &pixels,
                                          const TCommonPixelFormat *format = nullptr);

} // namespace kel
