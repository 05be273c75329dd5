/*
 * Converts between bitmaps and A8R8G8B8 pixel buffers. A bitmap of another format is first
 * converted through CreateBitmap. The way back copies rows into an A8R8G8B8 bitmap and converts
 * that when another format is asked for. An empty size or a failed conversion gives nullptr.
 */
#include "render/bitmap_bridge.h"

#include <cstring>

namespace kel {

std::shared_ptr<TPixelBuffer> PixelsFromBitmap(const TBitmap &bitmap) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return nullptr;
  std::unique_ptr<TBitmap> converted;
  const TBitmap *src = &bitmap;
  if (bitmap.PixelFormat() != pf::A8R8G8B8()) {
    converted = CreateBitmap(bitmap.Width(), bitmap.Height(), pf::A8R8G8B8(), {}, &bitmap);
    if (!converted) return nullptr;
    src = converted.get();
  }
  auto out = std::make_shared<TPixelBuffer>(src->Width(), src->Height());
  // Each row is fetched separately into the buffer's own row, so the bitmap's pitch and the
  // buffer's stride need not match.
  for (int y = 0; y < out->Height; ++y)
    src->GetPixels(out->Row(y), static_cast<int64_t>(out->Stride()), out->Width, y, 0, 0);
  return out;
}

std::unique_ptr<TBitmap> BitmapFromPixels(const TPixelBuffer &pixels, const TCommonPixelFormat *format) {
  if (pixels.Width <= 0 || pixels.Height <= 0) return nullptr;
  auto argb = std::make_unique<TDirectBitmap>(pixels.Width, pixels.Height, pf::A8R8G8B8(), false);
  for (int y = 0; y < pixels.Height; ++y) std::memcpy(argb->ScanLine(y), pixels.Row(y), pixels.Stride());
  if (!format || format == pf::A8R8G8B8()) return argb;
  return CreateBitmap(pixels.Width, pixels.Height, format, {}, argb.get());
}

} // namespace kel
