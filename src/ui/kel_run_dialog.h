// The question a show's launch asks first: a box over the show that shows the program and
// its arguments exactly as they will be run, with "Run", "Always for this show" and
// "Don't run" (the default; Enter on nothing, Escape and the close box also mean no).
//
// User-interface thread. Its texts are the player's own, never the show's: a show must not
// be able to word the question.
#pragma once

#include <string>
#include <vector>

#include "ui/custom_dialog.h"

namespace kel {

enum class TRunAnswer : uint8_t { No, Yes, Always };

inline constexpr uint16_t kRunYes = 10;
inline constexpr uint16_t kRunAlways = 11;

// The command as one line a user can read and a shell would take back unchanged: each
// argument as it is when it holds only plain characters, else between single quotes.
std::string CommandLineText(const std::vector<std::string> &args);

class TKelRunDialog : public TDialog {
public:
  // `args` as they will be started (args[0] the program's path); `folder` the working
  // folder, empty for the player's own.
  TKelRunDialog(const std::vector<std::string> &args, const std::string &folder);
  TDialogEdit *Command = nullptr; // read-only
};

// Asks the runner (scripted runs answer "run yes|no|always"); anything but an answer is no.
TRunAnswer AskToRun(IDialogRunner &runner, const std::vector<std::string> &args, const std::string &folder);

} // namespace kel
