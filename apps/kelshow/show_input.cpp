#include "show_input.h"

namespace kel::tool {

TShowInput OpenShowProject(const std::string &path) {
  TShowInput in;
  auto ini = std::make_unique<TIniFile>();
  if (!ini->LoadFromFile(path)) {
    in.error = "cannot read " + path;
    return in;
  }
  in.project = std::move(ini);
  return in;
}

} // namespace kel::tool
