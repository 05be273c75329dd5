#include "show/image_handle.h"

#include <atomic>
#include <unordered_map>
#include <vector>

#include "core/load_progress.h"
#include "core/log.h"
#include "image/sys_bitmap_store.h"
#include "show/file_names.h"
#include "show/file_source.h"
#include "vector/text_producer.h"

namespace kel {

namespace {

struct TPictureMap {
  std::mutex lock;
  std::unordered_map<UString, std::vector<TImageHandle *>> handles{9997};
};

TPictureMap &Map() {
  static TPictureMap *map = new TPictureMap; // outlives every handle released at exit
  return *map;
}

std::atomic<int64_t> gLiveHandles{0};
std::atomic<int64_t> gDecodes{0};
std::mutex gMakerLock;
TPlaceholderMaker gMaker;

// Without any font to draw with: a plain opaque picture in the placeholder's colours.
TRef<TBitmapStore> PlainPlaceholder() {
  auto bitmap = std::make_unique<TDirectBitmap>(320, 80, pf::A8R8G8B8());
  bitmap->FillRect(TRect{0, 0, 320, 80}, 0xFF0000FFu);
  bitmap->FillRect(TRect{2, 2, 318, 78}, 0xFFFFFF00u);
  bitmap->FillRect(TRect{4, 4, 316, 76}, 0xFF0000FFu);
  TRef<TImage> image = WrapBitmapAsImage(std::move(bitmap));
  return TRef<TBitmapStore>(image->Store());
}

} // namespace

TImageHandle::~TImageHandle() {
  // Never runs under the map's lock: the last reference is released outside it.
  TPictureMap &map = Map();
  std::lock_guard lock(map.lock);
  auto it = map.handles.find(fKey);
  if (it != map.handles.end()) {
    std::erase(it->second, this);
    if (it->second.empty()) map.handles.erase(it);
  }
  --gLiveHandles;
}

TSharedImage::TSharedImage(TRef<TImageHandle> handle)
    : TImage(TRef<TBitmapStore>(handle->Store())), fHandle(std::move(handle)) {}

TRef<TImage> TSharedImage::Clone() const { return MakeRef<TSharedImage>(fHandle); }

const char16_t *PlaceholderTitle(TPlaceholderKind kind) {
  switch (kind) {
  case TPlaceholderKind::ImageNotFound: return u"Image not found:";
  case TPlaceholderKind::ImageLoadError: return u"Image load error:";
  case TPlaceholderKind::VideoNotFound: return u"Video not found:";
  case TPlaceholderKind::VideoLoadError: return u"Video load error:";
  }
  return u"Image not found:";
}

void SetPlaceholderMaker(TPlaceholderMaker maker) {
  std::lock_guard lock(gMakerLock);
  gMaker = std::move(maker);
}

TRef<TBitmapStore> MakePlaceholder(const TPlaceholderText &text) {
  TPlaceholderMaker maker;
  {
    std::lock_guard lock(gMakerLock);
    maker = gMaker;
  }
  if (maker) return maker(text);
  // Four lines, yellow on blue, a quarter of the text size: what is missing and where.
  std::vector<UString> lines = {PlaceholderTitle(text.kind), text.fileName, u"Path:", text.folder};
  if (TRef<TImage> image = RenderPlainText(lines, 0xFFFFFF00u, 0xFF0000FFu, 0.25, text.fileName))
    return TRef<TBitmapStore>(image->Store());
  return PlainPlaceholder();
}

TRef<TImage> LoadSharedPicture(UStringView name, TFileSource &source, const TPictureOpener &open) {
  // File names fold to one case; generated pictures (texts) keep theirs.
  UString key = source.IsExactName(name) ? u'\x01' + UString(name) : FoldName(name);
  TRef<TImageHandle> handle;
  {
    TPictureMap &map = Map();
    std::lock_guard lock(map.lock);
    auto &list = map.handles[key];
    for (TImageHandle *h : list)
      // A handle whose count already reached 0 is on its way out: it takes no new
      // reference (AddRef answers 0) and a new handle stands in for it.
      if (h->SourceIdentity() == source.Identity() && h->AddRef() > 0) {
        handle = TRef<TImageHandle>::Adopt(h);
        break;
      }
    if (!handle) {
      handle = MakeRef<TImageHandle>(key, source.Identity());
      ++gLiveHandles;
      list.push_back(handle.Get());
    }
  }
  {
    std::lock_guard lock(handle->fLock);
    if (!handle->fLoaded) {
      if (TImage *provided = source.ProvidePicture(name)) {
        handle->fStore = TRef<TBitmapStore>(provided->Store());
        provided->Release();
      } else {
        bool found = false;
        if (auto stream = open ? open(name) : source.Open(name)) {
          found = true;
          TGetPostHook orientation;
          if (const TOrientationQuery &query = source.OrientationQuery()) {
            UString n(name);
            orientation = [query, n](TImageParams &params) -> TPostHook {
              int w = params.Size.Width, h = params.Size.Height;
              return OrientationQuery(query(n, w, h))(params);
            };
          }
          ++gDecodes;
          try {
            if (TRef<TImage> image = LoadImage(*stream, UString(name), orientation)) {
              handle->fStore = TRef<TBitmapStore>(image->Store());
              // Levels made later move data in pieces too: let the show's pacing see them.
              handle->fStore->SetProgress([](float) { return DefCallBack(); });
            }
          } catch (const std::exception &e) {
            KelLog("Picture load error: ", UString(name), ": ", e.what());
          }
        }
        if (!handle->fStore) {
          UString folder = ExcludeTrailingBackslash(ExtractFilePath(name));
          handle->fStore = MakePlaceholder({found ? TPlaceholderKind::ImageLoadError : TPlaceholderKind::ImageNotFound,
                                            ExtractFileName(name), folder});
        }
      }
      handle->fLoaded = true;
    }
  }
  TRef<TImage> result;
  if (handle->Store()) result = MakeRef<TSharedImage>(handle);
  return result; // `handle` goes here, outside the map's lock
}

int64_t LiveImageHandles() { return gLiveHandles.load(); }
int64_t SharedPictureDecodes() { return gDecodes.load(); }

} // namespace kel
