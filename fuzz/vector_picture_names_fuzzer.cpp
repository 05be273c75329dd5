// The generated-picture names a show can spell ("Shadow: ", "Button: ", "Text: "): parsed,
// formatted back, and small shadows produced.
#include <cstddef>
#include <cstdint>

#include "vector/button_producer.h"
#include "vector/shadow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return 0;
  kel::UString name = kel::FromUtf8(std::string_view(reinterpret_cast<const char *>(data), size));
  kel::TShadowParams p;
  if (kel::ParseShadowName(name, p)) {
    // Names are written with fixed decimals, so a parsed name may lose digits once; after
    // that, formatting and parsing are stable.
    kel::TShadowParams q;
    const kel::UString once = kel::ShadowName(p);
    if (!kel::ParseShadowName(once, q) || kel::ShadowName(q) != once || q.SourceName != p.SourceName)
      __builtin_trap();
    const int64_t area = int64_t{p.SourceRect.Width()} * p.SourceRect.Height();
    if (area > 0 && area < 20000 && p.Margin.X < 100 && p.Margin.Y < 100 && p.ShadowSize < 50) {
      kel::TShadowGenerator generator;
      generator.Produce(p, [](kel::UStringView) { return kel::TRef<kel::TImage>(); });
    }
  }
  if (auto b = kel::TButtonFaceName::Parse(name)) kel::TButtonFaceName::Parse(b->Format());
  if (auto t = kel::TTextPictureName::Parse(name)) {
    auto again = kel::TTextPictureName::Parse(t->Format());
    if (!again || again->Lines.size() < 1) __builtin_trap();
  }
  return 0;
}
