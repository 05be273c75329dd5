// Writes bitmaps as RGBA PNG files (straight alpha), for tools and tests.
#pragma once

#include <string>
#include <vector>

#include "image/bitmap.h"

namespace kel {

// Any format is converted to "A8R8G8B8" first. False when libpng fails.
bool EncodePng(const TBitmap &bitmap, std::vector<uint8_t> &out);
bool WritePngFile(const TBitmap &bitmap, const std::string &path);

} // namespace kel
