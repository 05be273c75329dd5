#include "show_desktop.h"

#include <algorithm>
#include <iostream>

#include "core/log.h"
#include "dialog_setup.h"
#include "platform/gtk_dialogs.h"
#include "platform/sdl_desktop.h"
#include "platform/termination_watch.h"
#include "ui/kel_password_dialog.h"
#include "ui/kel_run_dialog.h"

namespace kel {

namespace {

// Boxes show lines broken by "\r" as separate lines.
std::string BoxText(const std::string &text) {
  std::string shown = text;
  for (char &c : shown)
    if (c == '\r') c = '\n';
  return shown;
}

} // namespace

std::vector<TMonitor> TShowDesktop::Monitors() {
  std::vector<TMonitor> out;
  auto displays = TSDLGLWindow::Displays();
  for (size_t i = 0; i < displays.size(); ++i) {
    const auto &d = displays[i];
    out.push_back({{d.x, d.y, d.x + d.w, d.y + d.h}, {d.workX, d.workY, d.workX + d.workW, d.workY + d.workH}, i == 0});
  }
  return out;
}

TIntSize TShowDesktop::PrimaryScreen() {
  auto displays = TSDLGLWindow::Displays();
  if (displays.empty()) return {640, 480};
  return {displays[0].w, displays[0].h};
}

TIntSize TShowDesktop::FrameExtra() {
  int w = 0, h = 0;
  fWindow.FrameExtra(w, h);
  return {w, h};
}

void TShowDesktop::Apply(const TWindowPlacement &p) {
  // A full-screen show that covers one monitor asks the window manager for full screen there,
  // so that panels go and focus changes keep it; one spread over several monitors
  // (-desktopalign) stays a borderless window across them.
  const std::vector<TMonitor> monitors = Monitors();
  const bool full = p.fullScreen && std::any_of(monitors.begin(), monitors.end(),
                                                 [&p](const TMonitor &m) { return m.bounds == p.window; });
  if (full && fWindow.FullScreen()) return;
  fWindow.SetFullScreen(false); // a window leaves full screen before it takes its new frame and size
  fWindow.SetFrame(p.framed, p.sizable);
  // Also puts a full-screen window on its monitor first.
  fWindow.SetBounds(p.window.left, p.window.top, p.window.right - p.window.left, p.window.bottom - p.window.top);
  if (full) fWindow.SetFullScreen(true);
}

void TShowDesktop::ShowError(const std::string &text) {
  const std::string shown = BoxText(text);
  std::cerr << "Slideshow Error: " << shown << "\n";
  KelLog("Slideshow Error: ", shown);
  if (TTerminationWatch::Requested()) return; // the program is ending: no new box
  if (BoxesOnStandardError()) return;        // scripted runs answer nothing
  ShowMessageBox(TMessageBoxKind::Error, "Slideshow Error", shown, &fWindow);
}

bool TShowDesktop::AskAccess(TKelShowLocator &locator) { return AccessCheck(locator.ProjectText(), &fDialogs); }

int TShowDesktop::RunStartupChild(const std::vector<std::string> &arguments) {
  return WaitProcess(SpawnProcess(arguments, false));
}

void TShowDesktop::ShowMessage(const std::string &text) {
  const std::string shown = BoxText(text);
  std::cerr << "Message: " << shown << "\n";
  KelLog("Message: ", shown);
  if (TTerminationWatch::Requested()) return;
  if (BoxesOnStandardError()) return; // scripted runs answer nothing
  ShowMessageBox(TMessageBoxKind::Information, "", shown, &fWindow);
}

bool TShowDesktop::Spawn(const TLaunch &launch) {
  pid_t pid = SpawnProcess(launch.Args, false, launch.WorkingFolder);
  Children.Add(pid);
  return pid > 0;
}

TRunAnswer TShowDesktop::AskToRun(const TLaunch &launch) {
  if (TTerminationWatch::Requested()) return TRunAnswer::No; // the program is ending: no new box
  // Where nobody can be asked, nothing starts.
  const std::string mode = DialogMode();
  if (mode == "stderr" || (mode.rfind("script:", 0) != 0 && !GtkAvailable())) {
    const std::string command = CommandLineText(launch.Args);
    std::cerr << "kelviewer: nobody can be asked whether to start it, so it is not started: " << command << "\n";
    KelLog("Launch: nobody can be asked: ", command);
    return TRunAnswer::No;
  }
  return kel::AskToRun(fDialogs, launch.Args, launch.WorkingFolder);
}

void TShowDesktop::ScreenSaver(TScreenSaverRequest request) {
  AllowScreenSaver(!(request == TScreenSaverRequest::InhibitOn || request == TScreenSaverRequest::RunningOn));
}

} // namespace kel
