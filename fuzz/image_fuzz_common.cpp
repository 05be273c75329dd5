// Shared by the picture fuzz targets (each declares what it uses): run a loader over the input and touch what a slide
// would ask for (level 0 and 1 in the working format).

#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "image/bitmap_store.h"

namespace kel::fuzz {

// Inputs beyond this are cut: the loaders' own caps are tested, not the fuzzer's patience.
inline constexpr size_t kMaxInput = 1 << 20;
// Pictures declaring more pixels than this are not decoded here (decoding is correct but
// slow): under the sanitizers level 0 and 1 of a picture cost about 80 ns a pixel, so a
// 256 × 256 picture already takes 5 ms. Every loader and level path is reached by pictures
// of this size too (1 × 65536 as well as 65536 × 1).
inline constexpr int64_t kMaxDecodedPixels = int64_t{1} << 16;

void Exercise(TBitmapStore *store) {
  if (!store) return;
  const TSize s = store->Params().Size;
  if (int64_t{s.Width} * s.Height > kMaxDecodedPixels) return;
  store->GetMipLevel(0, pf::A8R8G8B8());
  store->GetMipLevel(1, pf::A8R8G8B8());
}

// Pictures are capped far below the player's limit so that a run explores, not allocates:
// a few bytes of run-length data can describe a picture of the whole cap, and filling 4 MB
// takes some milliseconds under the sanitizers already.
void LowerCaps() {
  static const bool once = [] {
    SetMaxPictureBytes(int64_t{4} << 20);
    return true;
  }();
  (void)once;
}

void RunLoader(TImageLoaderFunc loader, const uint8_t *data, size_t size) {
  LowerCaps();
  if (size > kMaxInput) size = kMaxInput;
  TMemoryViewStream stream(data, static_cast<int64_t>(size));
  TRef<TBitmapStore> store = loader(stream, u"fuzz", {}, 0, 0);
  if (!store && stream.Position() != 0) __builtin_trap(); // a decline must restore the stream
  Exercise(store.Get());
}

} // namespace kel::fuzz
