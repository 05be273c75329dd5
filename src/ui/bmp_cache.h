// The pictures of a navigation skin: each name loaded once (names compare without regard
// to case), and grey or disabled copies of a rectangle made once per rectangle.
//
// One thread at a time (the thread that owns the bar).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/utf.h"
#include "image/sys_bitmap.h"

namespace kel {

// Loads a picture by name as an "A8R8G8B8" bitmap; nullptr when it cannot be read.
using TNavPictureLoader = std::function<std::unique_ptr<TSysBitmap>(const UString &name)>;

// A picture and the rectangle of it in use; nothing to draw without a picture.
struct TNavImage {
  const TSysBitmap *Picture = nullptr;
  TRect Source;
};

class TBmpCache {
public:
  explicit TBmpCache(TNavPictureLoader loader) : fLoader(std::move(loader)) {}

  // The picture of a name, or nullptr (a name that failed is not asked for again).
  const TSysBitmap *Get(const UString &name);
  // The picture with a source rectangle (shared), or a grey copy of just that rectangle
  // (alpha divided by 4 as well when `disabled`), whose source is then its whole area.
  TNavImage Use(const UString &name, const TRect &source, bool grey = false, bool disabled = false);
  // How often the loader was asked (each name once).
  int32_t Loads() const { return fLoads; }
  void Clear() { fItems.clear(); }

private:
  struct TItem {
    std::unique_ptr<TSysBitmap> Picture;
    std::map<std::string, std::unique_ptr<TSysBitmap>> Derived;
  };
  TNavPictureLoader fLoader;
  std::map<UString, TItem> fItems;
  int32_t fLoads = 0;
};

} // namespace kel
