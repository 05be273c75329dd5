// Stores whose levels are row-pointer bitmaps: the base of every loader's store, the
// store over one existing bitmap, and the orientation hooks.
#pragma once

#include "image/bitmap_store.h"
#include "image/sys_bitmap.h"

namespace kel {

// A level is delivered by the loader (LoadLevel) when it can, else halved from the level
// above. The post-processing hook runs on every level the loader delivers.
class TSysBitmapStore : public TBitmapStore {
public:
  TSysBitmapStore(const UString &fileName, const TGetPostHook &getHook, const TCommonPixelFormat *format,
                  TSize size);

protected:
  TProducedLevel ProduceLevel(int level, const TCommonPixelFormat *format, TBitmapClass wanted) override;
  // The loader's own way to deliver a level directly, or a result without a bitmap.
  virtual TProducedLevel LoadLevel(int level) = 0;

private:
  TPostHook fPostHook;
};

// A store over one bitmap (level 0); deeper levels are halved.
class TWrapperBitmapStore : public TSysBitmapStore {
public:
  // Owns the bitmap.
  TWrapperBitmapStore(const UString &fileName, const TGetPostHook &getHook, std::unique_ptr<TBitmap> bitmap);
  // Borrows the bitmap: it must outlive the store.
  TWrapperBitmapStore(const UString &fileName, const TGetPostHook &getHook, TBitmap *bitmap);

protected:
  TProducedLevel LoadLevel(int level) override;

private:
  TBitmap *fBitmap;
  std::unique_ptr<TBitmap> fOwned;
};

// The orientation hook for a stored orientation code: 3 rotates by 180°, 6 by 90°
// clockwise, 8 by 90° counter-clockwise; other codes give an empty hook.
TPostHook OrientationHook(int code);
// The hook-obtaining function for a code: swaps width and height for 6 and 8.
TGetPostHook OrientationQuery(int code);

} // namespace kel
