// Picture stores and images.
//
// A picture is a family of bitmaps: the full-size bitmap as decoded, its mip levels (each
// half the size of the one above) and copies of any of them in the formats and classes
// consumers ask for. A TBitmapStore holds that family and is shared (reference-counted)
// by every TImage made from it. GetMipLevel may be called from any thread: the store's
// lock is held for the whole request, so two threads asking the same level produce it
// once. Bitmaps handed out stay owned by the store.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/utf.h"
#include "image/bitmap.h"

namespace kel {

struct TImageParams {
  UString FileName;
  TSize Size;
  const TCommonPixelFormat *PixelFormat = nullptr;
};

// Objects hung on stores and images by other subsystems (animation records, textures).
class TAttachedObject {
public:
  virtual ~TAttachedObject() = default;
};

// A thread-safe list of attached objects, freed with its holder.
class TAttachedList {
public:
  void Add(std::unique_ptr<TAttachedObject> object);
  // Takes an object out without freeing it; nullptr when it is not in the list.
  std::unique_ptr<TAttachedObject> Remove(const TAttachedObject *object);
  void Clear();
  size_t Count() const;
  // The first object of type T, or nullptr.
  template <class T> T *Find() const {
    std::lock_guard lock(fLock);
    for (const auto &o : fObjects)
      if (auto *t = dynamic_cast<T *>(o.get())) return t;
    return nullptr;
  }

private:
  mutable std::mutex fLock;
  std::vector<std::unique_ptr<TAttachedObject>> fObjects;
};

struct TLevelCache {
  std::vector<TBitmap *> Bitmaps;
  int FirstOwned = 0; // 1 when the producer kept the first bitmap
};

struct TProducedLevel {
  TBitmap *Bitmap = nullptr;
  int Level = 0;
  bool Owned = true;
};

// Mip levels above this index are refused: every picture is 1 × 1 long before it.
inline constexpr int kMaxMipLevel = 62;

class TBitmapStore : public TRefObject {
public:
  explicit TBitmapStore(TImageParams params);
  ~TBitmapStore() override;

  // The bitmap of `level` in `format` (nullptr: as produced) and of a class deriving from
  // `wanted`; produced or converted on first request and cached.
  TBitmap *GetMipLevel(int level, const TCommonPixelFormat *format = nullptr,
                       TBitmapClass wanted = TBitmapClass::None);

  const TImageParams &Params() const { return fParams; }
  TAttachedList &Attached() { return fAttached; }
  // Handed to every bitmap the store creates.
  void SetProgress(TProgressHook hook);
  TProgressHook Progress() const;
  // How many bitmaps level `level` holds (for checks).
  size_t CachedCount(int level);

protected:
  // Produces a level; the store's lock is held.
  virtual TProducedLevel ProduceLevel(int level, const TCommonPixelFormat *format, TBitmapClass wanted) = 0;
  // Returns the bitmap when it suits the request, else nullptr.
  virtual TBitmap *Accept(TBitmap *bitmap, const TCommonPixelFormat *format, TBitmapClass wanted);

  TImageParams fParams;
  std::recursive_mutex fLock;

private:
  std::vector<TLevelCache> fLevels;
  TAttachedList fAttached;
  mutable std::mutex fProgressLock;
  TProgressHook fProgress;
};

// A picture as slides hold it: a counted reference to a shared store, a copy of its
// parameters and its own attached objects.
class TImage : public TRefObject {
public:
  explicit TImage(TRef<TBitmapStore> store);

  // Another image over the same store.
  virtual TRef<TImage> Clone() const;

  TBitmapStore *Store() const { return fStore.Get(); }
  const TImageParams &Params() const { return fParams; }
  int32_t Width() const { return fParams.Size.Width; }
  int32_t Height() const { return fParams.Size.Height; }
  const TCommonPixelFormat *PixelFormat() const { return fParams.PixelFormat; }
  TBitmap *GetMipLevel(int level, const TCommonPixelFormat *format = nullptr,
                       TBitmapClass wanted = TBitmapClass::None) const {
    return fStore->GetMipLevel(level, format, wanted);
  }
  TAttachedList &Attached() { return fAttached; }

private:
  TRef<TBitmapStore> fStore;
  TImageParams fParams;
  TAttachedList fAttached;
};

// ---- Loaders ----

// A post-processing hook: runs on every level a loader delivers directly; returns a
// replacement bitmap (owned by the store) or nullptr when it changed the bitmap in place.
using TPostHook = std::function<std::unique_ptr<TBitmap>(TBitmap &level)>;
// Called once when a store is created: may change the store's parameters (an orientation
// that swaps width and height) and returns the hook to apply, or an empty one.
using TGetPostHook = std::function<TPostHook(TImageParams &params)>;

// A loader: reads the picture at the stream's position. Returns a store, or nullptr with
// the stream position restored so the next loader can try. Never throws for bad data.
// The two options are passed through unchanged (both 0 in the player).
using TImageLoaderFunc = TRef<TBitmapStore> (*)(TStream &stream, const UString &fileName,
                                                const TGetPostHook &getHook, int option1, int option2);

// Extensions are normalised: leading control characters and one "*" dropped, "." added.
void RegisterImageLoader(TImageLoaderFunc loader, const std::vector<UString> &extensions);
// The lower-cased extension of a name, with its dot ("" when there is none).
UString FileExtension(const UString &fileName);

// Chooses loaders by extension (".bmp" holding a PNG counts as ".png") in registration
// order; an empty name tries them all. Returns nullptr when none accepts the picture.
TRef<TImage> LoadImage(TStream &stream, const UString &fileName, const TGetPostHook &getHook = {});
// Nothing when the file cannot be opened or read; any exception gives nothing.
TRef<TImage> LoadImageFile(const std::string &path, const TGetPostHook &getHook = {});
// A picture over an existing bitmap (a TDirectBitmap is wrapped; any other non-row
// bitmap is copied into one), under a name (made pictures carry the name they were made
// from).
TRef<TImage> WrapBitmapAsImage(std::unique_ptr<TBitmap> bitmap, UStringView name = {});
// The same without taking the bitmap over: a row bitmap or TDirectBitmap must outlive the
// image; any other bitmap is copied.
TRef<TImage> WrapBitmapAsImage(TBitmap *borrowed);

// The level whose size is the smallest still strictly larger than `shown` in both
// dimensions (0 when the full size is not). Both sizes must be at least 1 × 1.
int MipLevelForSize(TSize full, TSize shown);
// The size of a level: halved with rounding up, `level` times.
TSize MipLevelSize(TSize full, int level);

} // namespace kel
