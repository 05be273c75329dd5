/*
 * Tests the password gate that AccessCheck puts in front of a loaded project. Each case builds an
 * ini from text and gives a scripted dialog runner one answer line. It then checks whether access
 * is granted, whether the prompt appeared in the transcript, and that no typed text was written
 * there. Two stub runners and null arguments check what happens when asking fails. The prompt
 * dialog's layout and texts are checked straight from its Items.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/stream.h"
#include "ui/kel_password_dialog.h"
#include "ui/scripted_dialog_runner.h"

namespace kel {
namespace {

// Builds a TIniFile from in-memory text with the UTF-8 byte order mark in front, so each test's
// text loads as a marked UTF-8 stream.
std::unique_ptr<TIniFile> Project(const std::string &text) {
  auto ini = std::make_unique<TIniFile>();
  TMemoryStream stream("\xEF\xBB\xBF" + text);
  ini->LoadFromStream(stream);
  return ini;
}

// Run throws instead of answering, to show that an exception while asking counts as a refusal; the
// other overrides do nothing and report no result.
class TThrowingRunner : public IDialogRunner {
public:
  int Run(TDialog &) override { throw std::runtime_error("no dialog"); }
  bool PrinterSetup() override { return false; }
  bool PrintPicture(const TBitmap &, const UString &, bool) override { return false; }
  std::optional<std::string> SaveFileName(const TSaveFileRequest &) override { return std::nullopt; }
  void ShowMessage(const std::string &) override {}
};

// Keeps the inert overrides and changes only Run, which returns kDialogFailed as a prompt that
// could not be shown would.
class TFailingRunner : public TThrowingRunner {
public:
  int Run(TDialog &) override { return kDialogFailed; }
};

TEST(PasswordPrompt, GrantsOnlyTheRightTextAccepted) {
  // A case pairs the body of [Main] with one scripted answer. The prompt is shown only with
  // opt_usepass=1, and with it off or absent access is granted unasked. Without opt_pass, only the
  // built-in password opens; an empty opt_pass is matched by an empty edit.
  struct Case {
    const char *main, *answer;
    bool granted;
  } cases[] = {
      {"opt_usepass=1\nopt_pass=abc\n", "dialog edit 1 abc; press 1", true},
      {"opt_usepass=1\nopt_pass=abc\n", "dialog edit 1 abc; enter", true},
      {"opt_usepass=1\nopt_pass=abc\n", "dialog edit 1 ABC; press 1", false},   // letter case counts
      {"opt_usepass=1\nopt_pass=abc\n", "dialog edit 1 abc ; press 1", true},   // (the script trims)
      {"opt_usepass=1\nopt_pass=abc\n", "dialog edit 1 abcd; press 1", false},  // the whole text
      {"opt_usepass=1\nopt_pass=abc\n", "dialog edit 1 abc; press 2", false},
      {"opt_usepass=1\nopt_pass=abc\n", "dialog edit 1 abc; escape", false},
      {"opt_usepass=1\nopt_pass=abc\n", "dialog edit 1 abc; close", false},
      {"opt_usepass=1\nopt_pass=abc\n", "dialog edit 1 abc", false},            // left open
      {"opt_usepass=1\nopt_pass=abc\n", "", false},                             // nobody answers
      {"opt_usepass=1\nopt_pass=\n", "dialog press 1", true},                   // empty password
      {"opt_usepass=1\nopt_pass=\n", "dialog edit 1 x; press 1", false},
      {"opt_usepass=1\n", "dialog edit 1 qpzr71mkvtnbxceyo92Ruwd; press 1", true}, // the built-in one
      {"opt_usepass=1\n", "dialog press 1", false},
      {"opt_usepass=0\nopt_pass=abc\n", "", true},
      {"opt_pass=abc\n", "", true},
  };
  for (const Case &c : cases) {
    auto ini = Project(std::string("[Main]\n") + c.main);
    std::ostringstream transcript;
    std::deque<std::string> lines;
    // An empty answer pushes no line, so the runner has no script left and the prompt must end in
    // refusal.
    if (*c.answer) lines.push_back(c.answer);
    TScriptedDialogRunner runner(lines, &transcript, nullptr);
    EXPECT_EQ(AccessCheck(ini.get(), &runner), c.granted) << c.main << " / " << c.answer;
    // The caption must be in the transcript exactly when opt_usepass=1 is in the text; for
    // example, the last two cases grant access with no dialog written at all.
    const bool asked = std::string(c.main).find("opt_usepass=1") != std::string::npos;
    EXPECT_EQ(transcript.str().find("dialog \"Password required\"") != std::string::npos, asked) << c.main;
    // The transcript records the dialog but never the edit's content, so none of these typed
    // strings, including the start of the built-in password, may appear.
    for (const char *secret : {"abc", "ABC", "qpzr71"})
      EXPECT_EQ(transcript.str().find(secret), std::string::npos) << "nothing typed is written: " << transcript.str();
  }
  // The built-in password is 23 UTF-16 units long, the same length as the answer in the built-in
  // case.
  EXPECT_EQ(std::u16string(kBuiltInShowPassword).size(), 23u);
}

TEST(PasswordPrompt, FailsClosed) {
  auto ini = Project("[Main]\nopt_usepass=1\nopt_pass=abc\n");
  TThrowingRunner throwing;
  TFailingRunner failing;
  EXPECT_FALSE(AccessCheck(ini.get(), &throwing)) << "an error while asking refuses";
  EXPECT_FALSE(AccessCheck(ini.get(), &failing)) << "a prompt that cannot be shown refuses";
  // A password is set but no runner can ask, so access is refused; with no ini at all nothing is
  // asked and access is granted.
  EXPECT_FALSE(AccessCheck(ini.get(), nullptr));
  EXPECT_TRUE(AccessCheck(nullptr, nullptr)) << "no project text asks for nothing";
}

TEST(PasswordPrompt, LayoutAndTextsFromTheShow) {
  auto ini = Project("[Main]\nopt_lng_password_caption=Kennwort\nopt_lng_password_label=<b>Kennwort</b> _eingeben:\n"
                     "opt_lng_button_ok=&Gut\nopt_lng_button_cancel=Abbrechen\n");
  // A 260 × 98 box whose label, password edit, OK and Cancel are Items 0 to 3. OK is the default
  // with id 1 and Cancel has id 2. Each text comes from its opt_lng_ key as written, markup and
  // mnemonics included.
  TKelPasswordDialog prompt(ini.get());
  EXPECT_EQ(prompt.Text, u"Kennwort");
  EXPECT_EQ(prompt.Bounds, (TDialogRect{0, 0, 260, 98}));
  ASSERT_EQ(prompt.Items.size(), 4u);
  EXPECT_EQ(prompt.Items[0]->Text, u"<b>Kennwort</b> _eingeben:") << "kept as written: shown as plain text";
  EXPECT_EQ(prompt.Items[0]->Bounds, (TDialogRect{12, 12, 244, 16}));
  EXPECT_TRUE(prompt.Input->Password);
  EXPECT_EQ(prompt.Input->Bounds, (TDialogRect{12, 32, 236, 21}));
  auto &ok = static_cast<TDialogButton &>(*prompt.Items[2]);
  EXPECT_EQ(ok.Text, u"&Gut");
  EXPECT_TRUE(ok.Default);
  EXPECT_EQ(ok.Id, 1);
  EXPECT_EQ(ok.Bounds, (TDialogRect{52, 62, 75, 25}));
  EXPECT_EQ(prompt.Items[3]->Id, 2);
  EXPECT_EQ(prompt.Items[3]->Bounds, (TDialogRect{133, 62, 75, 25}));
  // Without an ini, every text falls back to its English default.
  TKelPasswordDialog defaults(nullptr);
  EXPECT_EQ(defaults.Text, u"Password required");
  EXPECT_EQ(defaults.Items[0]->Text, u"Enter password:");
  EXPECT_EQ(defaults.Items[2]->Text, u"OK");
  EXPECT_EQ(defaults.Items[3]->Text, u"Cancel");
}

} // namespace
} // namespace kel
