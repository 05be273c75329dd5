/*
 * Produces the mip levels of stores whose bitmaps are row-pointer bitmaps. A level comes from the
 * loader's LoadLevel when that yields a bitmap, and then passes through the post hook, which may
 * put a new bitmap in its place. Otherwise the level is built by halving the level above in a 24-
 * or 32-bit working format. The wrapper store serves one existing bitmap, owned or borrowed, as
 * level 0. The orientation query swaps the recorded width and height for quarter turns before the
 * store keeps the hook that rotates each delivered level.
 */
#include "image/sys_bitmap_store.h"

#include "core/exceptions.h"
#include "image/sys_bitmap_utils.h"

namespace kel {

namespace {
TImageParams MakeParams(const UString &fileName, const TCommonPixelFormat *format, TSize size) {
  TImageParams p;
  p.FileName = fileName;
  p.PixelFormat = format;
  p.Size = size;
  return p;
}
} // namespace

TSysBitmapStore::TSysBitmapStore(const UString &fileName, const TGetPostHook &getHook,
                                 const TCommonPixelFormat *format, TSize size)
    : TBitmapStore(MakeParams(fileName, format, size)) {
  // getHook receives fParams by reference, so it can rewrite them (OrientationQuery swaps the
  // size) before the hook is stored; an empty getHook leaves no hook.
  if (getHook) fPostHook = getHook(fParams);
}

TProducedLevel TSysBitmapStore::ProduceLevel(int level, const TCommonPixelFormat *format, TBitmapClass wanted) {
  KEL_ASSERT_MSG(level >= 0, "TSysBitmapStore.GetMipLevel - Index<0");
  TProducedLevel loaded = LoadLevel(level);
  if (loaded.Bitmap) {
    loaded.Bitmap->SetProgress(Progress());
    if (fPostHook) {
      std::unique_ptr<TBitmap> replacement;
      // If the hook throws, an owned loaded bitmap is deleted before rethrowing so it is not lost.
      try {
        replacement = fPostHook(*loaded.Bitmap);
      } catch (...) {
        if (loaded.Owned) delete loaded.Bitmap;
        throw;
      }
      // An empty replacement means the hook worked in place or did nothing, and the loaded level
      // is returned as it is; otherwise the replacement becomes an owned level.
      if (replacement) {
        if (loaded.Owned) delete loaded.Bitmap;
        replacement->SetProgress(Progress());
        loaded.Bitmap = replacement.release();
        loaded.Owned = true;
      }
    }
    return loaded;
  }
  // Halved levels are A8R8G8B8 when the store's format has alpha, else R8G8B8, the only formats
  // HalveBitmap accepts.
  const TCommonPixelFormat *working =
      fParams.PixelFormat && fParams.PixelFormat->HasAlpha() ? pf::A8R8G8B8() : pf::R8G8B8();
  // Reaches the level above through GetMipLevel, so building level n may in turn build levels n−1,
  // n−2 and so on up to one the loader delivers.
  const TSysBitmap *above = AsSysBitmap(GetMipLevel(level - 1, working, TBitmapClass::SysBitmap));
  KEL_ASSERT(above != nullptr);
  // Rounds up, so a 5×3 level halves to 3×2.
  const int32_t w = (above->Width() + 1) / 2, h = (above->Height() + 1) / 2;
  // The wanted class is kept only when it derives from SysBitmap and no other format was asked
  // for; otherwise a plain SysBitmap is made.
  TBitmapClass cls = InheritsFrom(wanted, TBitmapClass::SysBitmap) && wanted != TBitmapClass::None &&
                             (format == nullptr || format == working)
                         ? wanted
                         : TBitmapClass::SysBitmap;
  std::unique_ptr<TBitmap> made = CreateBitmap(w, h, working, Progress(), nullptr, cls);
  // HalveBitmap writes through row pointers, so a result that is not a row-pointer bitmap is
  // replaced by a plain SysBitmap.
  if (!AsSysBitmap(made.get())) made = CreateBitmap(w, h, working, Progress(), nullptr, TBitmapClass::SysBitmap);
  HalveBitmap(*above, *AsSysBitmap(made.get()));
  return {made.release(), level, true};
}

TWrapperBitmapStore::TWrapperBitmapStore(const UString &fileName, const TGetPostHook &getHook,
                                         std::unique_ptr<TBitmap> bitmap)
    : TWrapperBitmapStore(fileName, getHook, bitmap.get()) {
  // The delegated constructor has already stored the raw pointer; fOwned only ties the bitmap's
  // lifetime to the store.
  fOwned = std::move(bitmap);
}

TWrapperBitmapStore::TWrapperBitmapStore(const UString &fileName, const TGetPostHook &getHook, TBitmap *bitmap)
    : TSysBitmapStore(fileName, getHook, bitmap ? bitmap->PixelFormat() : nullptr,
                      bitmap ? bitmap->Size() : TSize{}),
      fBitmap(bitmap) {
  // The base is built first, so the null checks in the initializer keep a null bitmap from being
  // dereferenced before this assertion runs.
  KEL_ASSERT(bitmap != nullptr);
}

TProducedLevel TWrapperBitmapStore::LoadLevel(int level) {
  // Deeper levels get an empty result, which makes ProduceLevel halve them; level 0 is returned
  // unowned, so the store never deletes it here.
  if (level != 0) return {};
  return {fBitmap, 0, false};
}

// ---- Orientation ----

namespace {
// The bitmap as a row bitmap in its working format: itself when it already is one,
// else a converted copy (returned in `copy`).
TSysBitmap *Working(TBitmap &bitmap, std::unique_ptr<TBitmap> &copy) {
  // When the bitmap is already a row bitmap in its working format it is used directly and `copy`
  // stays empty; otherwise a converted copy built from it is kept in `copy`.
  const TCommonPixelFormat *f = bitmap.PixelFormat()->HasAlpha() ? pf::A8R8G8B8() : pf::R8G8B8();
  if (bitmap.PixelFormat() == f)
    if (TSysBitmap *s = AsSysBitmap(&bitmap)) return s;
  copy = CreateBitmap(bitmap.Width(), bitmap.Height(), f, bitmap.Progress(), &bitmap, TBitmapClass::SysBitmap);
  return AsSysBitmap(copy.get());
}
} // namespace

TPostHook OrientationHook(int code) {
  switch (code) {
  case 3:
    return [](TBitmap &level) -> std::unique_ptr<TBitmap> {
      std::unique_ptr<TBitmap> copy;
      // When no copy was needed the level itself is rotated and the empty return keeps it;
      // otherwise the rotated copy replaces the level.
      Rotate180InPlace(*Working(level, copy));
      return copy;
    };
  case 6:
  case 8:
    return [clockwise = code == 6](TBitmap &level) -> std::unique_ptr<TBitmap> {
      std::unique_ptr<TBitmap> copy;
      TSysBitmap *source = Working(level, copy);
      // Width and height swap for the quarter turn; the rotated bitmap always replaces the level,
      // and any working copy is freed on return.
      std::unique_ptr<TSysBitmap> rotated = CreateSysBitmap(source->Height(), source->Width(), source->PixelFormat());
      Rotate90(*source, *rotated, clockwise);
      return rotated;
    };
  default: return {};
  }
}

TGetPostHook OrientationQuery(int code) {
  return [code](TImageParams &params) -> TPostHook {
    // Swapping the recorded size here makes the store's dimensions match the rotated levels the
    // hook will deliver.
    if (code == 6 || code == 8) std::swap(params.Size.Width, params.Size.Height);
    return OrientationHook(code);
  };
}

} // namespace kel
