#include "engine/action_parser.h"

#include <array>

#include "text/ini_file.h"

namespace kel {

namespace {

struct TWord {
  UStringView word;
  int32_t kind;
};

constexpr std::array<TWord, 11> kWords = {{
    {u"exit", kActExit},
    {u"nextslide", kActNextSlide},
    {u"prevslide", kActPrevSlide},
    {u"help", kActHelp},
    {u"gotofirstslide", kActGotoSlide},
    {u"pause", kActPause},
    {u"print", kActPrint},
    {u"stop", kActStop},
    {u"closedialog", kActCloseDialog},
    {u"saveslide", kActSaveSlide},
    {u"changeprinter", kActChangePrinter},
}};

// The prefixes whose argument is written in double quotes, in the order they are tried.
constexpr std::array<TWord, 7> kQuoted = {{
    {u"openwebsite(", kActWebSite},
    {u"writeemail(", kActWriteMail},
    {u"runapp(", kActRunApp},
    {u"runappandexit(", kActRunAppAndExit},
    {u"runpresentation(", kActRunShow},
    {u"runpresentationandreturn(", kActRunShowAndReturn},
    {u"opendialog(", kActOpenDialog},
}};

// The text between `skip` characters at the front and `cut` at the end; empty when the
// text is too short for both.
UString Middle(UStringView text, size_t skip, size_t cut) {
  if (text.size() < skip + cut) return {};
  return UString(text.substr(skip, text.size() - skip - cut));
}

} // namespace

TKelActionInfo ParseAction(UStringView text) {
  const UString lower = LowerCase(text);
  TKelActionInfo out;
  for (const TWord &w : kWords) {
    if (lower == w.word) {
      out.Kind = w.kind;
      return out;
    }
  }
  constexpr UStringView kGoto = u"gotoslide(";
  if (lower.starts_with(kGoto)) {
    out.Kind = kActGotoSlide;
    out.Text = Middle(text, kGoto.size(), 1);
    int32_t number = 0;
    out.Number = iniparse::ParseInteger(out.Text, number) ? number : -1;
    return out;
  }
  for (const TWord &w : kQuoted) {
    if (lower.starts_with(w.word)) {
      out.Kind = w.kind;
      out.Text = Middle(text, w.word.size() + 1, 2);
      return out;
    }
  }
  return out;
}

} // namespace kel
