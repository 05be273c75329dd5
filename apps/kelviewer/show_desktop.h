// The show window and the desktop services the main window's logic asks for, over the SDL
// window and desktop of src/platform. Main thread, except IsForeground.
#pragma once

#include <atomic>

#include "engine/main_form.h"
#include "engine/show_viewer.h"
#include "platform/sdl_gl_window.h"
#include "platform/spawn_process.h"
#include "ui/window_dialog_runner.h"

namespace kel {

class TShowDesktop : public IShowWindow, public IDesktop {
public:
  TShowDesktop(TSDLGLWindow &window, IDialogRunner &dialogs) : fWindow(window), fDialogs(dialogs) {}

  // IShowWindow
  std::vector<TMonitor> Monitors() override;
  TIntSize PrimaryScreen() override;
  TIntSize FrameExtra() override;
  void Apply(const TWindowPlacement &p) override;
  void ShowWindow() override { fWindow.Show(); }
  bool Visible() override { return fWindow.Shown(); }
  TGLContext *Context() override { return &fWindow; }
  bool IsForeground() override { return Foreground.load(); }

  // IDesktop
  void ShowError(const std::string &text) override;
  void SetCaption(const UString &caption) override { fWindow.SetTitle(ToUtf8(caption)); }
  void CloseWindow() override { CloseRequested = true; }
  void Terminate() override { Running = false; }
  bool AskAccess(TKelShowLocator &locator) override;
  int RunStartupChild(const std::vector<std::string> &arguments) override;
  void ShowMessage(const std::string &text) override;
  bool Spawn(const TLaunch &launch) override;
  TRunAnswer AskToRun(const TLaunch &launch) override;
  void ScreenSaver(TScreenSaverRequest request) override;

  std::atomic<bool> Foreground{true};
  TChildReaper Children; // programs the show started
  bool CloseRequested = false;
  bool Running = true;

private:
  TSDLGLWindow &fWindow;
  IDialogRunner &fDialogs;
};

} // namespace kel
