// Writes bitmaps as Windows bitmap files: 24 bits per pixel, rows bottom-up, each padded
// to four bytes.
#pragma once

#include <string>
#include <vector>

#include "image/bitmap.h"

namespace kel {

// Any format is converted to "A8R8G8B8" first (alpha dropped). False for an empty picture
// or one beyond 32767 pixels a side.
bool EncodeBmp(const TBitmap &bitmap, std::vector<uint8_t> &out);

} // namespace kel
