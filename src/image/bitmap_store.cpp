/*
 * Provides shared picture storage and the image-loader registry. A TBitmapStore caches, per mip
 * level, the bitmap its subclass produces plus copies in other formats or classes made from it
 * through CreateBitmap; TImage references a store and copies its parameters. Loaders register with
 * extensions normalised once. LoadImage takes a snapshot of them, picks by extension (sniffing a
 * PNG signature behind a .bmp name) and rewinds the stream between attempts so each loader starts
 * at the same byte. WrapBitmapAsImage turns a bitmap already in memory into an image.
 */
#include "image/bitmap_store.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"
#include "core/log.h"
#include "image/sys_bitmap_store.h"

namespace kel {

// Defined with the loaders: registers the built-in loaders in their order through `add`.
void RegisterStandardImageLoaders(void (*add)(TImageLoaderFunc, const std::vector<UString> &));

void TAttachedList::Add(std::unique_ptr<TAttachedObject> object) {
  if (!object) return;
  std::lock_guard lock(fLock);
  fObjects.push_back(std::move(object));
}

// The pointer is only compared, so any pointer may be passed; on a match, ownership goes back to
// the caller.
std::unique_ptr<TAttachedObject> TAttachedList::Remove(const TAttachedObject *object) {
  std::lock_guard lock(fLock);
  for (auto it = fObjects.begin(); it != fObjects.end(); ++it) {
    if (it->get() == object) {
      std::unique_ptr<TAttachedObject> result = std::move(*it);
      fObjects.erase(it);
      return result;
    }
  }
  return nullptr;
}

void TAttachedList::Clear() {
  // The objects are moved out under the lock and destroyed when this scope ends, after the lock is
  // released, so their destructors may use the list again without deadlocking.
  std::vector<std::unique_ptr<TAttachedObject>> objects;
  {
    std::lock_guard lock(fLock);
    objects.swap(fObjects);
  }
}

size_t TAttachedList::Count() const {
  std::lock_guard lock(fLock);
  return fObjects.size();
}

TBitmapStore::TBitmapStore(TImageParams params) : fParams(std::move(params)) {}

TBitmapStore::~TBitmapStore() {
  // Entries before FirstOwned belong to the producer and are left alone; produced levels and
  // converted copies after them are owned by the store.
  for (TLevelCache &cache : fLevels)
    for (size_t i = static_cast<size_t>(cache.FirstOwned); i < cache.Bitmaps.size(); ++i) delete cache.Bitmaps[i];
}

void TBitmapStore::SetProgress(TProgressHook hook) {
  std::lock_guard lock(fProgressLock);
  fProgress = std::move(hook);
}

TProgressHook TBitmapStore::Progress() const {
  std::lock_guard lock(fProgressLock);
  return fProgress;
}

size_t TBitmapStore::CachedCount(int level) {
  std::lock_guard lock(fLock);
  return level >= 0 && static_cast<size_t>(level) < fLevels.size() ? fLevels[static_cast<size_t>(level)].Bitmaps.size() : 0;
}

TBitmap *TBitmapStore::Accept(TBitmap *bitmap, const TCommonPixelFormat *format, TBitmapClass wanted) {
  // A null format accepts any format; None as the wanted class accepts any class.
  if (format && bitmap->PixelFormat() != format) return nullptr;
  if (!InheritsFrom(bitmap->BitmapClass(), wanted)) return nullptr;
  return bitmap;
}

TBitmap *TBitmapStore::GetMipLevel(int level, const TCommonPixelFormat *format, TBitmapClass wanted) {
  std::lock_guard lock(fLock);
  KEL_ASSERT_MSG(level >= 0, "TSysBitmapStore.GetMipLevel - Index<0");
  KEL_ASSERT_MSG(level <= kMaxMipLevel, "Incorrect MipLevelIndex");
  if (static_cast<size_t>(level) >= fLevels.size()) {
    // Grows by doubling from at least 4 entries, so level 9 on an empty array gives 4 → 8 → 16.
    size_t n = std::max<size_t>(fLevels.size(), 4);
    while (n <= static_cast<size_t>(level)) n *= 2;
    fLevels.resize(n);
  }
  // Index again after every call that may produce other levels: they may grow the array.
  auto cache = [&]() -> TLevelCache & { return fLevels[static_cast<size_t>(level)]; };
  for (TBitmap *b : cache().Bitmaps)
    if (TBitmap *accepted = Accept(b, format, wanted)) return accepted;
  // Production happens only for an empty level; a level that holds bitmaps but none that fits goes
  // straight to conversion from its first bitmap.
  if (cache().Bitmaps.empty()) {
    TProducedLevel produced = ProduceLevel(level, format, wanted);
    if (!produced.Bitmap)
      KEL_FAIL("\"" + ClassName() + ".GetMipLevel(" + std::to_string(level) + ")\" Not Assigned");
    if (produced.Level != level) {
      if (produced.Owned) delete produced.Bitmap;
      KEL_FAIL("Incorrect MipLevelIndex");
    }
    // Set only while the level is empty, so the producer's bitmap is always at index 0.
    if (!produced.Owned) cache().FirstOwned = 1;
    cache().Bitmaps.push_back(produced.Bitmap);
    if (TBitmap *accepted = Accept(produced.Bitmap, format, wanted)) return accepted;
  }
  // The front is the produced bitmap, the source of every converted copy; a null format keeps its
  // format and changes only the class.
  TBitmap *source = cache().Bitmaps.front();
  const TCommonPixelFormat *target = format ? format : source->PixelFormat();
  KEL_ASSERT_MSG(target != nullptr, "brBitmap.DefBitmapClass Not Assigned");
  std::unique_ptr<TBitmap> copy =
      CreateBitmap(source->Width(), source->Height(), target, Progress(), source, wanted);
  KEL_ASSERT_MSG(copy != nullptr, "Invalid Combination Of Bitmap Parameters");
  // Recorded in the cache before release, so later requests find it and the destructor frees it.
  cache().Bitmaps.push_back(copy.get());
  return copy.release();
}

TImage::TImage(TRef<TBitmapStore> store) : fStore(std::move(store)) {
  KEL_ASSERT(fStore);
  fParams = fStore->Params();
}

// Shares the store and its cached bitmaps; the new image starts with its own empty attached list.
TRef<TImage> TImage::Clone() const { return MakeRef<TImage>(fStore); }

// ---- Loader registry ----

namespace {

struct TImageLoader {
  TImageLoaderFunc Loader;
  std::vector<UString> Extensions;
};

class TLoaderRegistry {
public:
  // The registry with the built-in loaders registered first.
  static TLoaderRegistry &Instance() {
    static std::once_flag standard;
    // Standard loaders are registered once, before the registry is first handed out, so they
    // precede any loader the program adds. The callback uses Raw() rather than Instance(), because
    // re-entering call_once on the same flag inside it would not return.
    std::call_once(standard, [] {
      RegisterStandardImageLoaders([](TImageLoaderFunc loader, const std::vector<UString> &extensions) {
        Raw().Add(loader, extensions);
      });
    });
    return Raw();
  }

  void Add(TImageLoaderFunc loader, const std::vector<UString> &extensions) {
    TImageLoader entry{loader, {}};
    for (const UString &e : extensions) {
      size_t i = 0;
      while (i < e.size() && e[i] < 33) ++i;
      if (i < e.size() && e[i] == u'*') ++i;
      UString ext = LowerCase(UStringView(e).substr(i));
      if (ext.empty() || ext[0] != u'.') ext.insert(ext.begin(), u'.');
      entry.Extensions.push_back(std::move(ext));
    }
    std::lock_guard lock(fLock);
    fLoaders.push_back(std::move(entry));
  }

  std::vector<TImageLoader> Snapshot() {
    std::lock_guard lock(fLock);
    // A copy, so loaders run without the lock held and may themselves register loaders.
    return fLoaders;
  }

private:
  static TLoaderRegistry &Raw() {
    static TLoaderRegistry *registry = [] {
      auto *r = new TLoaderRegistry; // lives until the process ends
      r->fLoaders.reserve(8);
      return r;
    }();
    return *registry;
  }

  std::mutex fLock;
  std::vector<TImageLoader> fLoaders;
};

// Restores a stream's position; a stream that cannot seek stays where it is.
void RestorePosition(TStream &stream, int64_t position) {
  try {
    stream.SetPosition(position);
  } catch (...) {
  }
}

} // namespace

void RegisterImageLoader(TImageLoaderFunc loader, const std::vector<UString> &extensions) {
  TLoaderRegistry::Instance().Add(loader, extensions);
}

UString FileExtension(const UString &fileName) {
  size_t slash = fileName.find_last_of(u"/\\");
  size_t dot = fileName.rfind(u'.');
  // Only a dot after the last separator counts: "dir.v2/readme" gives "", "a/b.PNG" gives ".png",
  // "name." gives ".".
  if (dot == UString::npos || (slash != UString::npos && dot < slash)) return {};
  return LowerCase(UStringView(fileName).substr(dot));
}

TRef<TImage> LoadImage(TStream &stream, const UString &fileName, const TGetPostHook &getHook) {
  int64_t start = 0;
  try {
    // A stream whose position cannot be read cannot be rewound between loaders, so no loader is
    // tried.
    start = stream.Position();
  } catch (...) {
    return nullptr;
  }
  UString ext = FileExtension(fileName);
  if (ext == u".bmp") {
    static const uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    uint8_t head[8] = {};
    int64_t got = 0;
    try {
      // A failed or short read keeps the .bmp choice; the position is restored either way before
      // any loader runs.
      got = stream.Read(head, 8);
    } catch (...) {
    }
    RestorePosition(stream, start);
    if (got == 8 && std::memcmp(head, kPngSignature, 8) == 0) ext = u".png";
  }
  for (const TImageLoader &entry : TLoaderRegistry::Instance().Snapshot()) {
    if (!fileName.empty() &&
        std::find(entry.Extensions.begin(), entry.Extensions.end(), ext) == entry.Extensions.end())
      continue;
    TRef<TBitmapStore> store;
    try {
      // Options are passed as 0, 0, as the player passes them; a throwing loader is logged and
      // treated like one that declined.
      store = entry.Loader(stream, fileName, getHook, 0, 0);
    } catch (const std::exception &e) {
      KelLog("Image loader failed: ", e.what());
      store = nullptr;
    }
    if (store) return MakeRef<TImage>(store);
    // Rewinding after each refusal means the next loader starts at `start` even if this one left
    // the stream elsewhere.
    RestorePosition(stream, start);
  }
  return nullptr;
}

TRef<TImage> LoadImageFile(const std::string &path, const TGetPostHook &getHook) {
  try {
    TFileStream stream(path, TFileMode::ReadRegular);
    // The path is converted from UTF-8 for extension matching; an open failure surfaces as nullptr
    // via the catch.
    return LoadImage(stream, FromUtf8(path), getHook);
  } catch (const std::exception &e) {
    KelLog("Image file not loaded: ", e.what());
    return nullptr;
  }
}

TRef<TImage> WrapBitmapAsImage(std::unique_ptr<TBitmap> bitmap, UStringView name) {
  KEL_ASSERT(bitmap != nullptr);
  if (bitmap->BitmapClass() == TBitmapClass::DirectBitmap) {
    bitmap = std::make_unique<TSysDirectWrapper>(
        std::unique_ptr<TDirectBitmap>(static_cast<TDirectBitmap *>(bitmap.release())));
  } else if (!AsSysBitmap(bitmap.get())) {
    // Any other non-row bitmap is copied whole, through Draw, into a new row bitmap of the same
    // size and format.
    std::unique_ptr<TBitmap> copy = CreateSysBitmap(bitmap->Size(), bitmap->PixelFormat());
    copy->Draw({0, 0, bitmap->Width(), bitmap->Height()}, *bitmap, {0, 0});
    bitmap = std::move(copy);
  }
  return MakeRef<TImage>(MakeRef<TWrapperBitmapStore>(UString(name), TGetPostHook(), std::move(bitmap)));
}

TRef<TImage> WrapBitmapAsImage(TBitmap *borrowed) {
  KEL_ASSERT(borrowed != nullptr);
  if (borrowed->BitmapClass() == TBitmapClass::DirectBitmap)
    return WrapBitmapAsImage(std::make_unique<TSysDirectWrapper>(static_cast<TDirectBitmap *>(borrowed)));
  if (!AsSysBitmap(borrowed)) {
    std::unique_ptr<TBitmap> copy = CreateSysBitmap(borrowed->Size(), borrowed->PixelFormat());
    copy->Draw({0, 0, borrowed->Width(), borrowed->Height()}, *borrowed, {0, 0});
    return WrapBitmapAsImage(std::move(copy));
  }
  return MakeRef<TImage>(MakeRef<TWrapperBitmapStore>(UString(), TGetPostHook(), borrowed));
}

int MipLevelForSize(TSize full, TSize shown) {
  KEL_ASSERT(full.Width >= 1 && full.Height >= 1 && shown.Width >= 1 && shown.Height >= 1);
  int level = -1;
  int64_t w = full.Width, h = full.Height;
  // Halves, rounding up, while the current size still exceeds `shown` in both directions. For 1000
  // × 1000 shown at 300 × 300, sizes 500 and 250 are reached, giving level 1, whose 500 is the
  // smallest above 300.
  while (shown.Width < w && h > shown.Height) {
    ++level;
    w = (w + 1) / 2;
    h = (h + 1) / 2;
  }
  // A full size not larger than shown leaves level at −1, which is clamped to 0.
  return std::max(level, 0);
}

TSize MipLevelSize(TSize full, int level) {
  // Stops once both sides are 1: 5 × 3 gives 3 × 2 at level 1 and 2 × 1 at level 2.
  for (int i = 0; i < level && (full.Width > 1 || full.Height > 1); ++i)
    full = {(full.Width + 1) / 2, (full.Height + 1) / 2};
  return full;
}

} // namespace kel
