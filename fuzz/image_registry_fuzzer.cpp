// Fuzz target: the loader registry. The first byte picks the file name's extension, the
// rest is the picture, as a show hands it over.
#include <algorithm>

#include "core/stream.h"
#include "image/bitmap_store.h"

namespace kel::fuzz {
inline constexpr size_t kMaxInput = 1 << 20;
void RunLoader(TImageLoaderFunc loader, const uint8_t *data, size_t size);
void Exercise(TBitmapStore *store);
void LowerCaps();
} // namespace kel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const char16_t *const kNames[] = {u"a.brgfx", u"a.bmp", u"a.dib", u"a.jpg", u"a.jpeg", u"a.gif",
                                           u"a.png",   u"a.jfif", u"a.jpe", u"",      u"a.txt"};
  if (size < 1) return 0;
  kel::fuzz::LowerCaps();
  const kel::UString name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  size = std::min(size - 1, kel::fuzz::kMaxInput);
  kel::TMemoryViewStream stream(data + 1, static_cast<int64_t>(size));
  kel::TRef<kel::TImage> image = kel::LoadImage(stream, name);
  if (image) kel::fuzz::Exercise(image->Store());
  return 0;
}
