#include "dialog_setup.h"

#include <cstdlib>
#include <iostream>

#include "platform/sdl_input.h"
#include "ui/gtk_dialog_runner.h"
#include "ui/scripted_dialog_runner.h"

namespace kel {

std::string DialogMode() {
  const char *mode = std::getenv("KEL_DIALOGS");
  return mode ? mode : "";
}

bool BoxesOnStandardError() {
  const std::string mode = DialogMode();
  return mode == "stderr" || mode.rfind("script:", 0) == 0;
}

std::unique_ptr<IDialogRunner> MakeDialogRunner(std::string &error) {
  const std::string mode = DialogMode();
  std::unique_ptr<IDialogRunner> inner;
  if (mode.rfind("script:", 0) == 0) {
    inner = TScriptedDialogRunner::FromFile(mode.substr(7), &std::cerr, PrintPictureToPdf, error);
    if (!inner) return nullptr;
  } else {
    inner = std::make_unique<TGtkDialogRunner>();
  }
  // Input meant for a box reaches the show window too: it goes when the box has gone.
  return std::make_unique<TWindowDialogRunner>(std::move(inner), DropQueuedInput);
}

} // namespace kel
