/*
 * Keeps a picture's pixel levels for the drawer and registers texture stores with the drawer that
 * made them. A TRenderImage has one of two sources: a pixel buffer that it halves itself, or a
 * store picture whose levels it requests and converts. Either way, each level is made once, cached
 * in fLevels and shared out under fLock. Opaque scans a level's alpha and remembers the answer
 * against the exact buffer it scanned.
 */
#include "render/render_image.h"

#include <algorithm>

#include "core/exceptions.h"
#include "render/3d_drawer.h"
#include "render/bitmap_bridge.h"

namespace kel {

TTextureStore::TTextureStore(T3DDrawer &drawer) : fDrawer(&drawer) { drawer.fStores.insert(this); }

TTextureStore::~TTextureStore() {
  if (fDrawer) fDrawer->fStores.erase(this);
}

TTextureWrapper *TTextureStore::Find(const std::string &key) {
  for (auto &w : fWrappers)
    if (w->Key == key) return w.get();
  return nullptr;
}

TTextureWrapper &TTextureStore::Add(const std::string &key, std::unique_ptr<TTileSet> textures) {
  fWrappers.push_back(std::make_unique<TTextureWrapper>(TTextureWrapper{key, std::move(textures)}));
  return *fWrappers.back();
}

TRenderImage::TRenderImage(std::shared_ptr<const TPixelBuffer> pixels) {
  KEL_ASSERT(pixels && pixels->Width > 0 && pixels->Height > 0);
  fWidth = pixels->Width;
  fHeight = pixels->Height;
  fLevels.push_back(std::move(pixels));
}

TRenderImage::TRenderImage(TImage &image) : fImage(&image) {
  fWidth = fImage->Width();
  fHeight = fImage->Height();
}

std::shared_ptr<const TPixelBuffer> TRenderImage::GetMipLevel(int level) {
  std::lock_guard lock(fLock);
  if (level < 0) level = 0;
  // For store pictures, the level is capped at kMaxMipLevel and each slot is filled on first
  // request. A failed request leaves the slot empty, so a later call tries again.
  if (fImage) {
    level = std::min(level, kMaxMipLevel);
    if (static_cast<int>(fLevels.size()) <= level) fLevels.resize(level + 1);
    if (!fLevels[level]) {
      TBitmap *bitmap = fImage->GetMipLevel(level, pf::A8R8G8B8());
      if (!bitmap) return nullptr;
      fLevels[level] = PixelsFromBitmap(*bitmap);
    }
    return fLevels[level];
  }
  // Plain pixels are built level by level from the last one, each pixel a rounded 2 × 2 average.
  // The clamp repeats the only column or row once a side is 1. Example: 5 × 3 gives 2 × 1, then 1
  // × 1. Asking for level 4 stops at 1 × 1 and returns it without storing more levels.
  while (static_cast<int>(fLevels.size()) <= level) {
    const TPixelBuffer &src = *fLevels.back();
    if (src.Width == 1 && src.Height == 1) return fLevels.back();
    auto dst = std::make_shared<TPixelBuffer>(std::max(1, src.Width / 2), std::max(1, src.Height / 2));
    for (int y = 0; y < dst->Height; ++y)
      for (int x = 0; x < dst->Width; ++x) {
        int sum[4] = {};
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            const uint32_t p = src.Pixel(std::min(src.Width - 1, 2 * x + dx),
                                         std::min(src.Height - 1, 2 * y + dy));
            for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
          }
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c) out |= static_cast<uint32_t>((sum[c] + 2) / 4) << (8 * c);
        dst->SetPixel(x, y, out);
      }
    fLevels.push_back(std::move(dst));
  }
  return fLevels[level];
}

bool TRenderImage::Opaque(int level) {
  // Levels past the last one are the last one (as GetMipLevel has them): the answers are
  // kept for the levels that can differ only.
  level = std::clamp(level, 0, kMaxMipLevel);
  // GetMipLevel takes fLock itself, so it must run before this lock is taken; std::mutex is not
  // recursive.
  const std::shared_ptr<const TPixelBuffer> pixels = GetMipLevel(level);
  if (!pixels) return false;
  std::lock_guard lock(fLock);
  // One answer per level, for the pixels it was found on: a level made again is looked at
  // again.
  if (static_cast<size_t>(level) >= fOpaque.size()) fOpaque.resize(static_cast<size_t>(level) + 1);
  auto &[seen, opaque] = fOpaque[static_cast<size_t>(level)];
  if (seen.lock() == pixels) return opaque;
  opaque = true;
  // The alpha bytes sit at offsets 3, 7, 11 and so on (B, G, R, A per pixel), and the scan stops
  // at the first one that is not 0xFF.
  for (size_t i = 3; opaque && i < pixels->Bytes.size(); i += 4) opaque = pixels->Bytes[i] == 0xFF;
  seen = pixels;
  return opaque;
}

} // namespace kel
