// Button themes ("btn.ini") from a show: parsed, and faces made from pieces of a fixed
// picture, so that any rectangle or size in the description is exercised.
#include <cstddef>
#include <cstdint>

#include "vector/button_producer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 16)) return 0;
  static kel::THashBitmaps pieces;
  static kel::TRef<kel::TImage> piece = [] {
    auto b = std::make_unique<kel::TDirectBitmap>(24, 12, kel::pf::A8R8G8B8());
    b->FillRect({0, 0, 12, 12}, 0xFF336699u);
    return kel::WrapBitmapAsImage(std::move(b), u"piece");
  }();
  kel::TButtonProducer producer(u"fuzz", [](kel::UStringView) { return piece; }, {}, &pieces);
  kel::TMemoryViewStream stream(data, static_cast<int64_t>(size));
  producer.Load(&stream);
  // Faces only for themes of the piece's size (others give the error picture, which needs
  // system fonts and tells nothing new).
  if (producer.ThemeSize() == kel::TSize{24, 12})
    for (int look = 0; look < 3; ++look)
      for (int width : {1, 7, 24, 100}) producer.MakeFace(look, width, look * 40, 10, -10);
  return 0;
}
