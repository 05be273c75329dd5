// Who answers the player's dialogs, chosen by KEL_DIALOGS: "stderr" answers error boxes on
// standard error; "script:FILE" answers every dialog from FILE (ui/scripted_dialog_runner.h)
// and error boxes on standard error; anything else shows GTK dialogs and SDL boxes.
#pragma once

#include <memory>
#include <string>

#include "ui/window_dialog_runner.h"

namespace kel {

// KEL_DIALOGS as it is set now ("" when unset).
std::string DialogMode();
// True when message boxes are answered on standard error only (scripted runs).
bool BoxesOnStandardError();
// The dialog runner of KEL_DIALOGS; nullptr with `error` set when its script cannot be read.
std::unique_ptr<IDialogRunner> MakeDialogRunner(std::string &error);

} // namespace kel
