// A dialog runner over the show window: every dialog goes to the runner it wraps (GTK or the
// script), and afterwards the input the show window queued while the box was up is dropped,
// so that the keys and clicks meant for the box (the Enter that closed it, a click beside
// it) do not reach the show as well.
//
// User-interface thread only, like the runner it wraps.
#pragma once

#include <functional>
#include <memory>

#include "ui/custom_dialog.h"

namespace kel {

class TWindowDialogRunner : public IDialogRunner {
public:
  // `dropInput` empties the show window's input queue (DropQueuedInput in the player).
  TWindowDialogRunner(std::unique_ptr<IDialogRunner> inner, std::function<void()> dropInput)
      : fInner(std::move(inner)), fDropInput(std::move(dropInput)) {}

  int Run(TDialog &dialog) override { return Dropped(fInner->Run(dialog)); }
  bool PrinterSetup() override { return Dropped(fInner->PrinterSetup()); }
  bool PrintPicture(const TBitmap &picture, const UString &title, bool landscape) override {
    return Dropped(fInner->PrintPicture(picture, title, landscape));
  }
  std::optional<std::string> SaveFileName(const TSaveFileRequest &request) override {
    return Dropped(fInner->SaveFileName(request));
  }
  int AskToRun(TDialog &dialog) override { return Dropped(fInner->AskToRun(dialog)); }
  void ShowMessage(const std::string &text) override {
    fInner->ShowMessage(text);
    Dropped(0);
  }

private:
  template <class T> T Dropped(T value) {
    if (fDropInput) fDropInput();
    return value;
  }

  std::unique_ptr<IDialogRunner> fInner;
  std::function<void()> fDropInput;
};

} // namespace kel
