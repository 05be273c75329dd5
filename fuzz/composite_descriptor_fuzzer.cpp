// Composite sound descriptors from any source: read, write and read again, then mix a few
// blocks (the pieces open nothing, so they are silent; the envelopes and time lines run).
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/composite_converter.h"
#include "audio/composite_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 16)) return 0;
  using namespace kel;
  UString text = FromUtf8(std::string(reinterpret_cast<const char *>(data), size));
  // Most inputs should reach the reader, not stop at the missing GUID.
  if (!IsCompositeName(text)) text = UString(kCompositeGuid) + text;

  TCompositeParams p;
  const bool valid = p.Read(text);
  if (valid && !(p.Duration > 0 && !p.Items.empty())) __builtin_trap();
  // What is written reads back to the same text.
  const UString w1 = p.Write();
  if (!w1.empty()) {
    TCompositeParams q, r;
    q.Read(w1);
    const UString w2 = q.Write();
    r.Read(w2);
    if (r.Write() != w2) __builtin_trap();
  }
  TMediaInfo info;
  if (CompositePreOpenProbe(text, info) != valid) __builtin_trap();
  if (!valid) return 0;

  TStreamHandlers none{[](void *, UStringView) -> std::unique_ptr<TStream> { return nullptr; },
                       [](void *, std::unique_ptr<TStream>) {}};
  TCompositeConverter conv(none, TPlaybackServices{}, text);
  if (!conv.Open(info)) return 0;
  for (int i = 0; i < 4 && conv.Render(10000); ++i) conv.Output().Consume(conv.Output().Used());
  conv.Seek(size > 0 ? data[0] * 1000.0 : 0);
  for (int i = 0; i < 4 && conv.Render(10000); ++i) conv.Output().Consume(conv.Output().Used());
  return 0;
}
