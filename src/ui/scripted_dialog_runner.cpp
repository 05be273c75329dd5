/*
 * Answers the player's dialogs from a list of script lines and records each in a transcript. Every
 * dialog call takes the next line through Next, which consumes it whether or not it starts with
 * the expected word, so one missing answer shifts all later ones. Run applies a line's
 * semicolon-separated steps to the dialog's items, while the print, save and printer calls each
 * read a single answer. Run and AskToRun close a dialog still open with kDialogCancel.
 */
#include "ui/scripted_dialog_runner.h"

#include <fstream>
#include <ostream>
#include <sstream>

#include "image/bitmap.h"
#include "ui/kel_run_dialog.h"

namespace kel {

namespace {

// Strips carriage returns as well, so lines from CRLF files still compare equal to their words.
std::string Trim(const std::string &s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Quotes and backslashes are escaped, and newlines become spaces so that a text cannot split a
// transcript line.
std::string Quoted(const UString &s) {
  std::string out = "\"";
  for (char c : ToUtf8(s)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c == '\n' ? ' ' : c;
  }
  return out + "\"";
}

const char *KindWord(TDialogItemKind kind) {
  switch (kind) {
  case TDialogItemKind::Button: return "button";
  case TDialogItemKind::CheckBox: return "check";
  case TDialogItemKind::Edit: return "edit";
  case TDialogItemKind::Static: return "static";
  }
  return "item";
}

// The n-th item (from 1) of a kind.
TDialogItem *NthOfKind(TDialog &dialog, TDialogItemKind kind, int n) {
  // Counts n down over items of that kind; an n of 0 or less never reaches 0 and gives nullptr.
  for (auto &item : dialog.Items)
    if (item->Kind == kind && --n == 0) return item.get();
  return nullptr;
}

// The box as one line: its title and items (an edit shows only that it is one).
std::string Describe(const TDialog &dialog) {
  std::string out = "dialog " + Quoted(dialog.Text);
  for (const auto &item : dialog.Items) {
    out += std::string(" [") + KindWord(item->Kind);
    if (item->Id != 0) out += " " + std::to_string(item->Id);
    if (item->Kind == TDialogItemKind::Edit) {
      const auto &edit = static_cast<const TDialogEdit &>(*item);
      if (edit.Password) out += " password";
      else if (edit.ReadOnly) out += " read-only " + Quoted(edit.Text);
    } else {
      out += " " + Quoted(item->Text);
    }
    if (item->Kind == TDialogItemKind::Button && static_cast<const TDialogButton &>(*item).Default) out += " default";
    if (item->Kind == TDialogItemKind::CheckBox && static_cast<const TDialogCheckBox &>(*item).Checked) out += " checked";
    out += "]";
  }
  return out;
}

} // namespace

TScriptedDialogRunner::TScriptedDialogRunner(std::deque<std::string> lines, std::ostream *transcript,
                                             TPdfPrinter printer)
    : fTranscript(transcript), fPrinter(std::move(printer)) {
  // Lines are trimmed before the test, so a '#' after leading blanks still marks a comment; blank
  // lines are dropped.
  for (std::string &line : lines) {
    std::string t = Trim(line);
    if (!t.empty() && t[0] != '#') fLines.push_back(std::move(t));
  }
}

std::unique_ptr<TScriptedDialogRunner> TScriptedDialogRunner::FromFile(const std::string &path,
                                                                       std::ostream *transcript, TPdfPrinter printer,
                                                                       std::string &error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the dialog script " + path;
    return nullptr;
  }
  std::deque<std::string> lines;
  std::string line;
  // A script is a handful of lines: a runaway file is not read on.
  while (lines.size() < 10000 && std::getline(in, line)) lines.push_back(line.substr(0, 4096));
  return std::make_unique<TScriptedDialogRunner>(std::move(lines), transcript, std::move(printer));
}

void TScriptedDialogRunner::Say(const std::string &line) {
  if (fTranscript) *fTranscript << "kelviewer: " << line << std::endl;
}

bool TScriptedDialogRunner::Next(const char *word, std::string &rest) {
  if (fLines.empty()) return false;
  std::string line = fLines.front();
  fLines.pop_front();
  const std::string w = word;
  // The word must be followed by a space or end the line, so "printers ok" does not answer
  // "printer"; on a mismatch the line has already been removed.
  if (line.compare(0, w.size(), w) != 0 || (line.size() > w.size() && line[w.size()] != ' ')) {
    Say("dialog script: \"" + w + "\" expected, the line does not answer it");
    return false;
  }
  rest = Trim(line.substr(w.size()));
  return true;
}

int TScriptedDialogRunner::Run(TDialog &dialog) {
  dialog.BeginRun();
  std::string steps;
  // Described before the steps run, so the transcript shows the dialog as it opened.
  const std::string described = Describe(dialog);
  if (Next("dialog", steps)) {
    std::stringstream in(steps);
    std::string step;
    // Steps are split on ';', so an edit's text cannot contain one; steps after the dialog has
    // ended are not run.
    while (!dialog.Ended() && std::getline(in, step, ';')) {
      step = Trim(step);
      std::stringstream words(step);
      std::string verb;
      words >> verb;
      if (verb == "edit" || verb == "check") {
        int n = 0;
        words >> n;
        std::string value;
        std::getline(words, value);
        value = Trim(value);
        if (verb == "edit") {
          if (auto *edit = NthOfKind(dialog, TDialogItemKind::Edit, n)) edit->Text = FromUtf8(value);
          else Say("dialog script: no edit " + std::to_string(n));
        } else if (auto *box = static_cast<TDialogCheckBox *>(NthOfKind(dialog, TDialogItemKind::CheckBox, n))) {
          // Only the exact value "on" checks the box; any other value clears it.
          box->Checked = value == "on";
        } else {
          Say("dialog script: no check box " + std::to_string(n));
        }
      } else if (verb == "press") {
        int id = 0;
        words >> id;
        // Identifiers outside 1..65535 give no item, and a matching item that is not a button is
        // reported like a missing one.
        TDialogItem *button = id > 0 && id <= 0xFFFF ? dialog.ItemById(static_cast<uint16_t>(id)) : nullptr;
        if (button && button->Kind == TDialogItemKind::Button) {
          button->Click();
          dialog.Command(static_cast<uint16_t>(id));
        } else {
          Say("dialog script: no button " + std::to_string(id));
        }
      } else if (verb == "enter") {
        dialog.Close(kDialogOk);
      } else if (verb == "escape" || verb == "close") {
        dialog.Close(kDialogCancel);
      } else if (!verb.empty()) {
        Say("dialog script: unknown step " + verb);
      }
    }
  }
  // Also reached when the line did not start with "dialog" or the script had run out.
  if (!dialog.Ended()) dialog.Close(kDialogCancel);
  Say(described + " -> " + std::to_string(dialog.Result));
  return dialog.Result;
}

bool TScriptedDialogRunner::PrinterSetup() {
  std::string rest;
  // Only the exact answer "ok" accepts; anything else, or no line at all, cancels.
  const bool ok = Next("printer", rest) && rest == "ok";
  Say(std::string("printer set-up -> ") + (ok ? "ok" : "cancel"));
  return ok;
}

bool TScriptedDialogRunner::PrintPicture(const TBitmap &picture, const UString &title, bool landscape) {
  std::string path;
  const std::string what = "print " + Quoted(title) + " " + std::to_string(picture.Width()) + "x" +
                           std::to_string(picture.Height()) + (landscape ? " landscape" : " portrait");
  if (!Next("print", path) || path == "cancel" || path.empty()) {
    Say(what + " -> cancel");
    return false;
  }
  // Without a printer function the print is reported as failed rather than cancelled.
  const bool ok = fPrinter && fPrinter(picture, title, landscape, path);
  Say(what + " -> " + (ok ? path : "failed"));
  return ok;
}

std::optional<std::string> TScriptedDialogRunner::SaveFileName(const TSaveFileRequest &request) {
  std::string path;
  const std::string what = "save " + Quoted(request.ProposedName) + " " + ToUtf8(request.Filter);
  if (!Next("save", path) || path == "cancel" || path.empty()) {
    Say(what + " -> cancel");
    return std::nullopt;
  }
  Say(what + " -> " + path);
  return path;
}

void TScriptedDialogRunner::ShowMessage(const std::string &text) { Say("message: " + text); }

int TScriptedDialogRunner::AskToRun(TDialog &dialog) {
  dialog.BeginRun();
  std::string answer;
  const std::string described = Describe(dialog);
  if (Next("run", answer)) {
    // "no" leaves the dialog open so the close below cancels it; "yes" and "always" press their
    // button only when the dialog has it as a button.
    if (answer == "yes" || answer == "always") {
      const uint16_t id = answer == "yes" ? kRunYes : kRunAlways;
      if (TDialogItem *button = dialog.ItemById(id); button && button->Kind == TDialogItemKind::Button) {
        button->Click();
        dialog.Command(id);
      }
    } else if (answer != "no") {
      Say("dialog script: run yes, no or always expected");
    }
  }
  if (!dialog.Ended()) dialog.Close(kDialogCancel);
  Say("run " + described + " -> " + std::to_string(dialog.Result));
  return dialog.Result;
}

} // namespace kel
