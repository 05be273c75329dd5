#include <gtest/gtest.h>

#include "engine/action_parser.h"

namespace kel {
namespace {

TEST(ParseAction, WordsPrefixesAndArguments) {
  struct Case {
    const char16_t *text;
    int32_t kind, number;
    const char16_t *argument;
  } cases[] = {
      {u"exit", kActExit, 0, u""},
      {u"EXIT", kActExit, 0, u""},
      {u"NextSlide", kActNextSlide, 0, u""},
      {u"prevslide", kActPrevSlide, 0, u""},
      {u"help", kActHelp, 0, u""},
      {u"gotofirstslide", kActGotoSlide, 0, u""},
      {u"pause", kActPause, 0, u""},
      {u"print", kActPrint, 0, u""},
      {u"stop", kActStop, 0, u""},
      {u"closedialog", kActCloseDialog, 0, u""},
      {u"saveslide", kActSaveSlide, 0, u""},
      {u"changeprinter", kActChangePrinter, 0, u""},
      // Nothing is trimmed.
      {u" exit", kActNone, 0, u""},
      {u"exit ", kActNone, 0, u""},
      {u"exit()", kActNone, 0, u""},
      {u"", kActNone, 0, u""},
      // Go to a slide by number or by name; the argument keeps its case.
      {u"gotoslide(3)", kActGotoSlide, 3, u"3"},
      {u"GoToSlide(3)", kActGotoSlide, 3, u"3"},
      {u"gotoslide(Intro)", kActGotoSlide, -1, u"Intro"},
      {u"gotoslide()", kActGotoSlide, -1, u""},
      // Too short for an argument: an empty one, never a negative length.
      {u"gotoslide(", kActGotoSlide, -1, u""},
      // Quoted arguments: the opening quote and the closing quote and parenthesis go.
      {u"openwebsite(\"Example.com/Page\")", kActWebSite, 0, u"Example.com/Page"},
      {u"writeemail(\"me@example.com\")", kActWriteMail, 0, u"me@example.com"},
      {u"runapp(\"notes.txt\")", kActRunApp, 0, u"notes.txt"},
      {u"RunAppAndExit(\"a b\")", kActRunAppAndExit, 0, u"a b"},
      {u"runpresentation(\"next.exe -slide 2\")", kActRunShow, 0, u"next.exe -slide 2"},
      {u"runpresentationandreturn(\"x\")", kActRunShowAndReturn, 0, u"x"},
      {u"opendialog(\"About\")", kActOpenDialog, 0, u"About"},
      {u"runapp(\"", kActRunApp, 0, u""},
      {u"runapp(", kActRunApp, 0, u""},
      {u"runapp(\"\")", kActRunApp, 0, u""},
      {u"opendialog(\"x", kActOpenDialog, 0, u""},
  };
  for (const Case &c : cases) {
    TKelActionInfo a = ParseAction(c.text);
    EXPECT_EQ(a.Kind, c.kind) << ToUtf8(c.text);
    EXPECT_EQ(a.Number, c.number) << ToUtf8(c.text);
    EXPECT_EQ(a.Text, UString(c.argument)) << ToUtf8(c.text);
  }
}

} // namespace
} // namespace kel
