/*
 * Tests the box shown before a program is started. CommandLineText quotes the arguments for
 * display. TKelRunDialog shows the command read-only, with Don't run as the default. AskToRun
 * turns what a runner returns into Yes, Always or No. Scripted answers go through a
 * TWindowDialogRunner whose callback is counted. Runners that fail, or that close the box with OK,
 * must answer No.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "ui/kel_run_dialog.h"
#include "ui/scripted_dialog_runner.h"
#include "ui/window_dialog_runner.h"

namespace kel {
namespace {

TEST(RunDialog, ShowsTheCommandExactlyAsItWillRun) {
  struct Case {
    std::vector<std::string> args;
    const char *text;
  } cases[] = {
      {{"/usr/bin/tool", "-x", "a=b,c:d/e@f%"}, "/usr/bin/tool -x a=b,c:d/e@f%"},
      {{"/opt/my tool/run", "two words", ""}, "'/opt/my tool/run' 'two words' ''"},
      {{"/bin/x", "it's", "$HOME;x|y", "*", "a\\b"}, "/bin/x 'it'\\''s' '$HOME;x|y' '*' 'a\\b'"},
      {{"/bin/x", "\xC3\xA9t\xC3\xA9"}, "/bin/x \xC3\xA9t\xC3\xA9"},
  };
  for (const Case &c : cases) EXPECT_EQ(CommandLineText(c.args), c.text);

  TKelRunDialog box({"/usr/bin/xdg-open", "/shows/a b.pdf"}, "/shows");
  ASSERT_NE(box.Command, nullptr);
  EXPECT_TRUE(box.Command->ReadOnly);
  // The working folder follows the command on a second line.
  EXPECT_EQ(box.Command->Text, u"/usr/bin/xdg-open '/shows/a b.pdf'\nin the folder /shows");
  // "Don't run" is the default; Run and Always are the only answers that start anything.
  const auto *dontRun = static_cast<const TDialogButton *>(box.ItemById(kDialogCancel));
  ASSERT_NE(dontRun, nullptr);
  EXPECT_TRUE(dontRun->Default);
  for (uint16_t id : {kRunYes, kRunAlways}) {
    const auto *button = static_cast<const TDialogButton *>(box.ItemById(id));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->Default);
  }
}

TEST(RunDialog, ScriptedAnswers) {
  std::ostringstream transcript;
  auto inner = std::make_unique<TScriptedDialogRunner>(
      std::deque<std::string>{"run yes", "run always", "run no", "run maybe", "dialog press 10", "run  yes"},
      &transcript, nullptr);
  int drops = 0;
  // The callback counts calls; it reaches 7 after seven questions, including the one asked after
  // the script is used up.
  TWindowDialogRunner runner(std::move(inner), [&] { ++drops; });
  const std::vector<std::string> args = {"/usr/bin/tool", "a b"};
  // "run maybe" is no answer and "dialog press 10" belongs to another box, so both give No; the
  // extra space in "run  yes" still gives Yes.
  const TRunAnswer expected[] = {TRunAnswer::Yes, TRunAnswer::Always, TRunAnswer::No,
                                 TRunAnswer::No,  // not an answer
                                 TRunAnswer::No,  // a line for another box
                                 TRunAnswer::Yes, // spaces do not matter
                                 TRunAnswer::No}; // nothing left
  for (TRunAnswer answer : expected) EXPECT_EQ(AskToRun(runner, args, ""), answer);
  EXPECT_EQ(drops, 7);
  const std::string said = transcript.str();
  EXPECT_NE(said.find("run dialog \"Run a program?\""), std::string::npos) << said;
  EXPECT_NE(said.find("[edit read-only \"/usr/bin/tool 'a b'\"]"), std::string::npos) << said;
  EXPECT_NE(said.find("[button 2 \"Don't run\" default] -> 2"), std::string::npos) << said;
  // The transcript shows boxes ending with results 10 and 11 for the answered questions.
  EXPECT_NE(said.find("-> 10"), std::string::npos) << said;
  EXPECT_NE(said.find("-> 11"), std::string::npos) << said;
}

// A runner that cannot show the box (no display) answers no.
TEST(RunDialog, NoBoxMeansNo) {
  // kDialogFailed stands for a box that could not be shown, which AskToRun must treat as No.
  struct TFailing : IDialogRunner {
    int Run(TDialog &) override { return kDialogFailed; }
    bool PrinterSetup() override { return false; }
    bool PrintPicture(const TBitmap &, const UString &, bool) override { return false; }
    std::optional<std::string> SaveFileName(const TSaveFileRequest &) override { return std::nullopt; }
    void ShowMessage(const std::string &) override {}
  } failing;
  EXPECT_EQ(AskToRun(failing, {"/usr/bin/tool"}, ""), TRunAnswer::No);
  // A box ended with Enter on nothing (1) does not run either.
  struct TEnter : TFailing {
    // Closing with kDialogOk, as Enter would, is neither Run nor Always, so AskToRun answers No.
    int Run(TDialog &dialog) override {
      dialog.Close(kDialogOk);
      return dialog.Result;
    }
  } enter;
  EXPECT_EQ(AskToRun(enter, {"/usr/bin/tool"}, ""), TRunAnswer::No);
}

} // namespace
} // namespace kel
