// Small helpers for project-text tests: load a text from UTF-8 source, save it back.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "core/stream.h"
#include "text/ini_file.h"

namespace kel::test {

struct TIniErrorRecord {
  int code, column, line;
  bool operator==(const TIniErrorRecord &) const = default;
};

// Loads `text` (bytes as given: add a mark to get UTF-8, else it is read as ANSI).
inline bool LoadIni(TIniFile &ini, const std::string &text, std::vector<TIniErrorRecord> *errors = nullptr) {
  TMemoryStream stream(text);
  if (errors) ini.SetErrorHook([errors](int c, int col, int l) { errors->push_back({c, col, l}); });
  return ini.LoadFromStream(stream);
}

inline std::string Utf8Bom(const std::string &text) { return "\xEF\xBB\xBF" + text; }

inline std::string SaveIni(const TIniFile &ini) {
  TMemoryStream out;
  ini.SaveToStream(out);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

} // namespace kel::test
