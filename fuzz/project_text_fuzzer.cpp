// Project texts from any source: load, read keys of every section and object, save.
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "text/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  kel::TMemoryViewStream in(data, static_cast<int64_t>(size));
  kel::TIniFile ini;
  int errors = 0;
  ini.SetErrorHook([&](int, int, int) { ++errors; });
  ini.LoadFromStream(in);
  std::vector<kel::UString> names;
  ini.ReadSections(names);
  for (const auto &name : names) {
    const kel::TIniSection *s = ini.FindSection(name);
    if (!s) __builtin_trap(); // every listed section must be found again
    int32_t list[8];
    s->ReadIntegerList(u"x", list, 8);
    s->ReadColorAlpha(u"color", {});
    for (auto *o = s->FirstObject(); o; o = o->NextSibling()) o->ReadFloat(u"x", 0);
  }
  kel::TMemoryStream out;
  // A text with unpaired surrogates cannot be written as UTF-8: that save fails cleanly.
  if (!ini.SaveToStream(out)) return 0;
  // What was saved loads again to the same text.
  out.SetPosition(0);
  kel::TIniFile again;
  if (!again.LoadFromStream(out)) __builtin_trap();
  kel::TMemoryStream out2;
  again.SaveToStream(out2);
  if (out.Bytes() != out2.Bytes()) __builtin_trap();
  return 0;
}
