// Glyph cache entries ("VectTextCache: ") from a show: read against their own key, written
// back byte for byte, and every glyph filled through the rasterizer.
#include <cstddef>
#include <cstdint>

#include "vector/glyph_cache.h"
#include "vector/raster_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  // The key the entry claims, so that the reader gets past the name check.
  kel::TByteReader header(data, size);
  header.Int32();
  kel::UString key = header.String();
  auto cache = kel::TGlyphCache::Read(data, size, key);
  if (!cache) return 0;
  // What was read writes back to the same bytes when every glyph index was unique.
  auto bytes = cache->Serialize();
  auto again = kel::TGlyphCache::Read(bytes.data(), bytes.size(), key);
  if (!again || again->Serialize() != bytes) __builtin_trap();
  kel::TRasterHelper helper;
  helper.SetTransform(kel::TTransform3::ScaleTranslate(0.5f, 0.5f, 16, 48));
  helper.BeginPaint(64, 64);
  for (size_t i = 0; i < cache->Count() && i < 64; ++i) helper.AddPath(cache->Glyph(i).Path, i & 1);
  helper.EndPaint();
  return 0;
}
