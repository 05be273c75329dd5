// Shared pictures: every picture a show names is decoded once per name and file source,
// and every slide that shows it gets a wrapper over the same decoded store.
//
// A process-wide map from the upper-cased name to one handle per source identity, under
// one global lock. Each handle decodes under its own lock, so two loader threads asking for
// the same picture at once decode it once. A failed load is not retried: the handle keeps
// the placeholder picture (or nothing).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/ref_object.h"
#include "core/utf.h"
#include "image/bitmap_store.h"

namespace kel {

class TFileSource;
class TStream;
using TPictureOpener = std::function<std::unique_ptr<TStream>(UStringView name)>;

class TImageHandle : public TRefObject {
public:
  TImageHandle(UString key, uint32_t sourceIdentity) : fKey(std::move(key)), fSourceIdentity(sourceIdentity) {}
  ~TImageHandle() override;

  const UString &Key() const { return fKey; }
  uint32_t SourceIdentity() const { return fSourceIdentity; }
  bool Loaded() const { return fLoaded; }
  TBitmapStore *Store() const { return fStore.Get(); }

private:
  friend TRef<TImage> LoadSharedPicture(UStringView name, TFileSource &source, const TPictureOpener &open);
  std::mutex fLock;
  UString fKey;
  uint32_t fSourceIdentity;
  bool fLoaded = false;
  TRef<TBitmapStore> fStore;
};

// The picture handed out: holds one reference to its handle. Copying makes another
// wrapper on the same handle.
class TSharedImage : public TImage {
public:
  explicit TSharedImage(TRef<TImageHandle> handle);
  TRef<TImage> Clone() const override;
  TImageHandle *Handle() const { return fHandle.Get(); }

private:
  TRef<TImageHandle> fHandle;
};

// What a placeholder is asked to show, and the maker that draws it (by default the four
// lines in yellow on blue; a plain opaque picture when no font can be had).
enum class TPlaceholderKind { ImageNotFound, ImageLoadError, VideoNotFound, VideoLoadError };
struct TPlaceholderText {
  TPlaceholderKind kind;
  UString fileName; // the name's file part
  UString folder;   // without the trailing backslash
};
using TPlaceholderMaker = std::function<TRef<TBitmapStore>(const TPlaceholderText &text)>;
void SetPlaceholderMaker(TPlaceholderMaker maker);
TRef<TBitmapStore> MakePlaceholder(const TPlaceholderText &text);
// The first line of a placeholder: "Image not found:", "Image load error:", …
const char16_t *PlaceholderTitle(TPlaceholderKind kind);

// Loads a picture by name through a file source (providers first, then the file opened by
// `open` and the picture loaders with the source's orientation, then a placeholder).
TRef<TImage> LoadSharedPicture(UStringView name, TFileSource &source, const TPictureOpener &open);

// Live handles in the process (the map is freed at exit only when none is left).
int64_t LiveImageHandles();
// Decodes so far (tests: a picture shown by two slides decodes once).
int64_t SharedPictureDecodes();

} // namespace kel
