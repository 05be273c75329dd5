// Fuzz target: the bmp picture loader.
#include "image/bmp_reader.h"

namespace kel::fuzz {
inline constexpr size_t kMaxInput = 1 << 20;
void RunLoader(TImageLoaderFunc loader, const uint8_t *data, size_t size);
void Exercise(TBitmapStore *store);
} // namespace kel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kel::fuzz::RunLoader(&kel::LoadBmpStore, data, size);
  return 0;
}
