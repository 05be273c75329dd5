/*
 * Builds the confirmation box that asks whether to start a program, showing the command as
 * shell-style text so every argument stays readable and unambiguous. CommandLineText joins the
 * quoted arguments, and the dialog shows them in a read-only edit with three answer buttons.
 * AskToRun runs the box and turns the pressed button into a TRunAnswer.
 */
#include "ui/kel_run_dialog.h"

namespace kel {

namespace {

bool PlainCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
         std::string_view("_-+=.,/:@%").find(static_cast<char>(c)) != std::string_view::npos;
}

// An empty argument is never plain, so it shows as ''. Each single quote inside closes the quotes,
// adds an escaped quote and reopens them, so it's becomes 'it'\''s'.
std::string Quoted(const std::string &arg) {
  bool plain = !arg.empty();
  for (unsigned char c : arg) plain = plain && PlainCharacter(c);
  if (plain) return arg;
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

} // namespace

std::string CommandLineText(const std::vector<std::string> &args) {
  std::string out;
  for (const std::string &arg : args) out += (out.empty() ? "" : " ") + Quoted(arg);
  return out;
}

TKelRunDialog::TKelRunDialog(const std::vector<std::string> &args, const std::string &folder) {
  Text = u"Run a program?";
  SetBounds(0, 0, 460, 196);
  Add<TDialogStatic>(u"This show asks to start a program on your computer. Run it only if you trust the show "
                     u"and know the program:",
                     12, 10, 436, 34);
  std::string shown = CommandLineText(args);
  if (!folder.empty()) shown += "\nin the folder " + Quoted(folder);
  // The folder is quoted by the same rule as the arguments and put on its own line.
  Command = &Add<TDialogEdit>(FromUtf8(shown), 12, 50, 436, 94);
  Command->ReadOnly = true;
  Command->MultiLine = true;
  Command->ScrollBars = TScrollBars::Both;
  Add<TDialogButton>(u"Run", 12, 156, 100, 28, kRunYes);
  Add<TDialogButton>(u"Always for this show", 120, 156, 170, 28, kRunAlways);
  Add<TDialogButton>(u"Don't run", 348, 156, 100, 28, kDialogCancel).Default = true;
}

TRunAnswer AskToRun(IDialogRunner &runner, const std::vector<std::string> &args, const std::string &folder) {
  TKelRunDialog dialog(args, folder);
  // Only the two run button ids give a yes; cancel and any other result give No.
  switch (runner.AskToRun(dialog)) {
  case kRunYes: return TRunAnswer::Yes;
  case kRunAlways: return TRunAnswer::Always;
  default: return TRunAnswer::No;
  }
}

} // namespace kel
