// The Windows-bitmap reader and its loader: all depths (1, 4, 8 with a palette; 16 as
// 5-5-5 or 5-6-5; 24; 32 with alpha), run-length 4 and 8 bit, bottom-up and top-down.
#pragma once

#include <memory>

#include "image/bitmap_store.h"
#include "image/sys_bitmap.h"

namespace kel {

// Reads a bitmap file at the stream's position. Foreign or damaged data gives nullptr
// with the stream position restored.
std::unique_ptr<TDirectBitmap> ReadBmp(TStream &stream);

// The loader for ".bmp" and ".dib".
TRef<TBitmapStore> LoadBmpStore(TStream &stream, const UString &fileName, const TGetPostHook &getHook,
                                int option1, int option2);

} // namespace kel
