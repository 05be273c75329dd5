/*
 * Caches pictures by lower-cased name and loads each one once. A failed or non-A8R8G8B8 load is
 * kept as null, so it is not retried. Use adds grey or disabled copies of a rectangle, cached per
 * picture under the rectangle and kind.
 */
#include "ui/bmp_cache.h"

#include "image/sys_bitmap_utils.h"
#include "ui/nine_patch.h"

namespace kel {

const TSysBitmap *TBmpCache::Get(const UString &name) {
  const UString key = LowerCase(name);
  auto it = fItems.find(key);
  if (it == fItems.end()) {
    TItem item;
    if (fLoader) {
      ++fLoads;
      item.Picture = fLoader(name);
      if (item.Picture && item.Picture->PixelFormat() != pf::A8R8G8B8()) item.Picture.reset();
    }
    it = fItems.emplace(key, std::move(item)).first;
  }
  return it->second.Picture.get();
}

TNavImage TBmpCache::Use(const UString &name, const TRect &source, bool grey, bool disabled) {
  const TSysBitmap *picture = Get(name);
  if (!picture) return {};
  // A plain request returns the shared picture with the given rectangle; a derived copy is
  // returned with its whole area.
  if (!grey && !disabled) return {picture, source};
  // The rectangle's four numbers, with separators (run together, 1,23 and 12,3 would meet).
  const std::string key = std::to_string(source.Left) + "," + std::to_string(source.Top) + "," +
                          std::to_string(source.Right) + "," + std::to_string(source.Bottom) + (disabled ? "D" : "G");
  TItem &item = fItems[LowerCase(name)];
  auto it = item.Derived.find(key);
  if (it == item.Derived.end()) {
    std::unique_ptr<TSysBitmap> copy = CopyRect(*picture, source);
    if (copy) MakeGreyscale(*copy, disabled);
    it = item.Derived.emplace(key, std::move(copy)).first;
  }
  // A failed copy stays cached as null.
  if (!it->second) return {};
  return {it->second.get(), {0, 0, it->second->Width(), it->second->Height()}};
}

} // namespace kel
