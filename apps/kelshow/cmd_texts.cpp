// kelshow texts SHOW [--json]: every text of every slide with its lines as the player shows
// them, macros expanded (slide numbers, the main picture's size, name and metadata).
#include <iostream>

#include "compose/slide_producer.h"
#include "json_writer.h"
#include "model/kel_text.h"
#include "show_input.h"
#include "subcommand.h"

namespace kel::tool {
namespace {

// One text as read from a built slide: Source holds the lines as written, Lines the lines after
// macro expansion.
struct TShownText {
  UString Name;
  bool ButtonText = false;
  std::vector<UString> Source, Lines;
};

// Takes one SHOW and an optional --json. Any other word starting with '-' is a usage error.
int Texts(const std::vector<std::string> &args) {
  std::string show;
  bool json = false;
  for (const std::string &a : args) {
    if (a == "--json") json = true;
    else if (!a.empty() && a[0] == '-') return UsageError("texts", "unknown option " + a);
    else if (show.empty()) show = a;
    else return UsageError("texts", "expected one SHOW");
  }
  if (show.empty()) return UsageError("texts", "expected SHOW");
  TOpenShow opened = OpenShowForCommand(show);
  if (!opened.model) return 1;
  TKelSource *model = opened.model.get();
  TSlideProducer producer(model);
  try {
    // Slides are built for a fixed 640×480 fitted output. A show that yields a zero-size
    // presentation throws here, and the command exits with 1.
    producer.SetOutput({640, 480}, TSizeMode::Fit, 100, 100);
  } catch (const EZeroSizePresentation &e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  // Set before any slide is created below.
  producer.Timing = MakeRef<TTiming>();

  TJsonWriter out;
  out.BeginObject();
  out.Key("slides");
  out.BeginArray();
  // Builds each slide from index 0 with CreateSlide(k, 0).
  for (int32_t k = 0; k < model->SlideCount; ++k) {
    std::unique_ptr<TKelSlide> slide = producer.CreateSlide(k, 0);
    std::vector<TShownText> texts;
    // A slide that cannot be built contributes no texts: empty in JSON, marked "cannot be built"
    // in the plain listing.
    if (slide)
      slide->ForEach([&](TKelObject &o) {
        auto *text = dynamic_cast<TKelText *>(&o);
        if (!text) return;
        text->RefreshMacros(); // objects read after the text may hold its facts
        texts.push_back({text->Name, text->IsButtonText(), text->SourceLines, text->Lines});
      });
    const TIniSection *section = model->SlideSection(k);
    // A slide without a section gets an empty section name.
    const UString sectionName = section ? UString(section->Name()) : UString();
    if (json) {
      out.BeginObject();
      out.Key("slide");
      // Slides are numbered from 1 in both outputs.
      out.Number(k + 1);
      out.Key("section");
      out.String(sectionName);
      out.Key("texts");
      out.BeginArray();
      for (const TShownText &t : texts) {
        out.BeginObject();
        out.Key("name");
        out.String(t.Name);
        out.Key("button");
        out.Bool(t.ButtonText);
        out.Key("lines");
        out.BeginArray();
        for (const UString &line : t.Lines) out.String(line);
        out.EndArray();
        out.Key("source");
        out.BeginArray();
        for (const UString &line : t.Source) out.String(line);
        out.EndArray();
        out.EndObject();
      }
      out.EndArray();
      out.EndObject();
    } else {
      std::cout << "slide " << k + 1 << " [" << ToUtf8(sectionName) << "]" << (slide ? "" : ": cannot be built") << "\n";
      for (const TShownText &t : texts) {
        std::cout << "  " << (t.ButtonText ? "button text" : "text") << " " << ToUtf8(t.Name) << "\n";
        for (const UString &line : t.Lines) std::cout << "    " << ToUtf8(line) << "\n";
      }
    }
  }
  out.EndArray();
  out.EndObject();
  // The JSON is assembled in either mode but printed only with --json.
  if (json) std::cout << out.Text() << "\n";
  return 0;
}

} // namespace

KEL_SUBCOMMAND("texts", "list every slide text as the player shows it, macros expanded",
               "usage: kelshow texts SHOW [--json]\n\n"
               "Lists the texts of every slide of SHOW (a container or a plain project text)\n"
               "in play order, each with its lines as the player shows them: macros such as\n"
               "<%SlideIndex%>, <%SlidesCount%>, <%MainImg.FileName%>, <%MainImg.Exif.Date%>\n"
               "or <%MainImg.IPTC.Headline%> are replaced by their values. Texts of buttons\n"
               "are marked. With --json: {\"slides\": [{\"slide\", \"section\", \"texts\":\n"
               "[{\"name\", \"button\", \"lines\", \"source\"}]}]}, where source holds the lines\n"
               "as written.\n",
               Texts);

} // namespace kel::tool
