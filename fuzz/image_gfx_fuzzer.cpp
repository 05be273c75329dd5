// Fuzz target: the gfx picture loader.
#include "image/gfx_image.h"

namespace kel::fuzz {
inline constexpr size_t kMaxInput = 1 << 20;
void RunLoader(TImageLoaderFunc loader, const uint8_t *data, size_t size);
void Exercise(TBitmapStore *store);
} // namespace kel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kel::fuzz::RunLoader(&kel::LoadGfxStore, data, size);
  return 0;
}
