// Any project text as a show: the model, its time line, transitions, end actions, the
// slides on screen at a few times, and speed-curve texts of its keys.
#include <cstddef>
#include <cstdint>

#include "core/random.h"
#include "core/stream.h"
#include "model/kel_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 16)) return 0;
  kel::RandomSeed(1);
  kel::TMemoryViewStream in(data, static_cast<int64_t>(size));
  auto *ini = new kel::TIniFile;
  ini->LoadFromStream(in);
  // Speed curves: any key's value as curve text.
  if (const kel::TIniSection *main = ini->FindSection(u"Main"))
    for (auto *c = main->FirstChild(); c; c = c->Next())
      if (c->Kind() == kel::TIniItemKind::Ident) {
        kel::TSpeedStorage store;
        store.Parse(kel::ToUtf8(static_cast<const kel::TIniIdent *>(c)->Value()));
      }
  try {
    kel::TKelSource model(nullptr, true, ini, "/opt/kelviewer");
    for (int32_t i = -3; i < model.SlideCount + 3 && i < 300; ++i) {
      model.GetSlideEffect(i < 0 ? 0 : i);
      double loop;
      model.GetEndAction(i, loop);
      model.GetSlideInfo(i);
    }
    kel::TSlideCursor cursor;
    auto times = [&](int32_t n) { return model.GetSlideInfo(n); };
    for (double t : {-5.0, 0.0, 1234.5, 1e7, 3e12, -1e12})
      cursor.Update(t, times, model.SlideCount, model.TotalTime), model.FindSlide(t);
  } catch (const kel::EIncorrectTime &) {
  }
  return 0;
}
