// Builds show models from project texts written in the tests.
#pragma once

#include <memory>
#include <string>

#include "core/random.h"
#include "core/stream.h"
#include "model/kel_source.h"

namespace kel::test {

inline std::unique_ptr<TIniFile> Project(const std::string &text) {
  auto ini = std::make_unique<TIniFile>();
  TMemoryStream stream("\xEF\xBB\xBF" + text);
  ini->LoadFromStream(stream);
  return ini;
}

// A model over the text (owning it), as a player named `program` would build it.
inline std::unique_ptr<TKelSource> Model(const std::string &text, const std::string &program = "/opt/kelviewer") {
  return std::make_unique<TKelSource>(nullptr, true, Project(text).release(), program);
}

} // namespace kel::test
