// A small JSON writer for the tool's machine-readable output.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/utf.h"

namespace kel::tool {

// Builds JSON text by appending to one string, with two flags deciding where commas go, so callers
// only emit tokens in order. For example, BeginObject, Key("a"), Number(1), Key("b"), BeginArray,
// EndArray, EndObject gives {"a":1,"b":[]}. The comma before "b" comes from fNeedComma, and the
// missing comma after each colon comes from fAfterKey. Nothing checks that opens and closes
// balance or that keys sit inside objects.
class TJsonWriter {
public:
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view key) {
    Separator();
    Quoted(key);
    fOut += ':';
    fAfterKey = true;
  }
  void String(std::string_view s) {
    Separator();
    Quoted(s);
  }
  void String(UStringView s) { String(ToUtf8(s)); }
  void Bool(bool b) { Raw(b ? "true" : "false"); }
  void Null() { Raw("null"); }
  // Whole numbers print as integers; others with the shortest exact form.
  void Number(double v) {
    // JSON has no NaN or infinity, so these become null rather than invalid text.
    if (!std::isfinite(v)) return Null();
    char buffer[64];
    // Below 1e15 every whole double is exact and "%.0f" prints it without a fraction or exponent
    // (3.0 gives "3"). Other values take to_chars' shortest round-trip form (2.5 gives "2.5", 1e20
    // gives "1e+20").
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
      std::snprintf(buffer, sizeof buffer, "%.0f", v);
      Raw(buffer);
    } else {
      auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
      Raw(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
    }
  }
  const std::string &Text() const { return fOut; }

private:
  void Quoted(std::string_view s) {
    fOut += '"';
    for (unsigned char c : s) {
      if (c == '"' || c == '\\') {
        fOut += '\\';
        fOut += static_cast<char>(c);
      } else if (c < 0x20) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
        fOut += buffer;
      } else {
        fOut += static_cast<char>(c);
      }
    }
    fOut += '"';
  }
  // A comma before every value but the first of its container; none right after a key.
  void Separator() {
    if (fAfterKey) {
      fAfterKey = false;
      return;
    }
    if (fNeedComma) fOut += ',';
    fNeedComma = true;
  }
  void Raw(std::string_view s) {
    Separator();
    fOut += s;
  }
  void Open(char c) {
    Separator();
    fOut += c;
    fNeedComma = false;
  }
  void Close(char c) {
    // Setting fNeedComma makes the next sibling after this container get its comma.
    fOut += c;
    fNeedComma = true;
  }
  std::string fOut;
  bool fNeedComma = false;
  bool fAfterKey = false;
};

} // namespace kel::tool
