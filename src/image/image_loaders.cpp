// The built-in loaders, registered in the order the player relies on: a packed picture
// may carry any of the other extensions, so it is tried first.
#include "image/bitmap_store.h"
#include "image/bmp_reader.h"
#include "image/gfx_image.h"
#include "image/gif_reader.h"
#include "image/image_lib.h"
#include "image/jpeg_loader.h"

namespace kel {

void RegisterStandardImageLoaders(void (*add)(TImageLoaderFunc, const std::vector<UString> &)) {
  add(&LoadGfxStore, {u".brgfx", u".bmp", u".dib", u".png", u".gif"});
  add(&LoadBmpStore, {u".bmp", u".dib"});
  add(&LoadJpegStore, {u".jpg", u".jpeg", u".jpe", u".jfif"});
  add(&LoadGifStore, {u".gif"});
  add(&LoadImageLibStore, TImageLib::Extensions());
}

} // namespace kel
