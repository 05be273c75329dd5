// Text entries ("VectTxt2: ") from a show: read, laid out, measured and rendered with a
// small synthetic font, and written back byte for byte.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "vector/text_producer.h"

namespace {

const kel::TFontCache &Fonts() {
  static kel::TFontCache fonts;
  static bool made = [] {
    for (const char16_t *key : {u"Arial:", u"A:", u""}) {
      for (int32_t index = 0; index < 4; ++index) {
        kel::TGlyphData g;
        g.Info.ID = {key, index, 72};
        g.Info.A = index - 1;
        g.Info.B = 10 * index;
        g.Info.C = 2;
        g.Info.Ascent = 20;
        g.Info.Descent = index;
        g.Path.AddRect(float(index), -20, float(10 * index), float(index));
        fonts.AddGlyph(g);
      }
    }
    return true;
  }();
  (void)made;
  return fonts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  kel::TMemoryViewStream stream(data, static_cast<int64_t>(size));
  int keys = 0;
  auto text = kel::LoadVectorText(stream, [&](const kel::UString &) { ++keys; }, &Fonts());
  if (!text) return 0;
  auto bytes = text->Serialize();
  auto again = kel::TCachedVectorText::Read(bytes.data(), bytes.size(), &Fonts());
  if (!again || again->Serialize() != bytes) __builtin_trap();
  kel::TTextProducer producer;
  producer.LineSpacing = static_cast<float>(size % 300) - 100;
  producer.TextAlign = static_cast<uint8_t>(size % 3);
  kel::TTextExtent e = producer.Measure(*text, 0.05);
  if (!(e.Width >= 1) || !(e.Height >= 1)) __builtin_trap();
  // Only small renderings: a stored text may place glyphs anywhere. A row costs the
  // rasterizer about as much as 64 pixels, so a text of one column and a million rows is
  // no small rendering either.
  if ((e.Width + 64) * e.Height < 1e6) producer.RenderBitmap(*text, 0xFFFFFFFFu, 0xFF0000FFu, 0, 0, true, true, 0.05);
  return 0;
}
