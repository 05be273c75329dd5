// Opening the show a command names: a container (a self-playing program or a ".KlShow"
// file) or a plain project text.
#pragma once

#include <memory>
#include <string>

#include "text/ini_file.h"

namespace kel::tool {

struct TShowInput {
  std::unique_ptr<TIniFile> project; // the parsed project text
  std::string error;                 // why it could not be opened
};

TShowInput OpenShowProject(const std::string &path);

} // namespace kel::tool
