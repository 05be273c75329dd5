// The pictures the viewer hands back, wired to where they go: a capture's picture to its
// PNG file, the print action's picture (and a capture's "print") to the print dialog with
// the pictures it offers. Main thread.
#pragma once

#include "captures.h"
#include "engine/main_form.h"
#include "engine/show_viewer.h"
#include "ui/window_dialog_runner.h"

namespace kel {

// Sets the viewer's OnImage; every argument must outlive the viewer's reports.
void WireImages(TKelShowViewer &viewer, TMainForm &form, const TCaptures &captures, IDialogRunner &dialogs);

} // namespace kel
