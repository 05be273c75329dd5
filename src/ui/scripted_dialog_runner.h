// The scripted dialog runner: answers the player's dialogs from a script instead of showing
// them, for tests and for runs without a display (KEL_DIALOGS=script:FILE).
//
// The script answers one dialog per line, in the order they come ('#' starts a comment):
//   dialog STEP; STEP; ...   a box: "edit N TEXT" types TEXT into the N-th edit (from 1),
//                            "check N on|off" sets the N-th check box, "press ID" clicks
//                            the button with that identifier, "enter" (1), "escape" (2),
//                            "close" (the close box, 2). A box still open after its
//                            line is closed with 2.
//   save PATH | save cancel  the save-file dialog
//   printer ok | printer cancel
//   print FILE.pdf | print cancel   the picture is printed into a PDF file
//   run yes | run no | run always   the question before a show starts a program
// A line that does not fit the dialog asked for, or a script that has run out, cancels it.
//
// Each dialog is described in one transcript line (texts, kinds, identifiers, the
// result); what is typed into edits is never written anywhere (a read-only edit's text is
// the box's own and is shown).
#pragma once

#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "ui/custom_dialog.h"

namespace kel {

class TScriptedDialogRunner : public IDialogRunner {
public:
  // Prints a picture into a PDF file; false when it could not (the platform's).
  using TPdfPrinter = std::function<bool(const TBitmap &picture, const UString &title, bool landscape,
                                         const std::string &path)>;

  TScriptedDialogRunner(std::deque<std::string> lines, std::ostream *transcript, TPdfPrinter printer);
  // The script of a file; nullptr with the reason when it cannot be read.
  static std::unique_ptr<TScriptedDialogRunner> FromFile(const std::string &path, std::ostream *transcript,
                                                         TPdfPrinter printer, std::string &error);

  int Run(TDialog &dialog) override;
  bool PrinterSetup() override;
  bool PrintPicture(const TBitmap &picture, const UString &title, bool landscape) override;
  std::optional<std::string> SaveFileName(const TSaveFileRequest &request) override;
  void ShowMessage(const std::string &text) override;
  int AskToRun(TDialog &dialog) override;

  // The answers not used yet.
  size_t Remaining() const { return fLines.size(); }

private:
  // The next line if it begins with `word` (the rest in `rest`); otherwise the line is used
  // up as a mismatch.
  bool Next(const char *word, std::string &rest);
  void Say(const std::string &line);

  std::deque<std::string> fLines;
  std::ostream *fTranscript;
  TPdfPrinter fPrinter;
};

} // namespace kel
