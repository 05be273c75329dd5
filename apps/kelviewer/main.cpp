// kelviewer: the show player. Finds the show (in its own file, a ".KlShow" file or a
// project text), plays it in a window or full screen, and ends with the show, Escape or
// the window's close box.
#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "captures.h"
#include "command_line.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "core/process.h"
#include "dialog_setup.h"
#include "engine/application.h"
#include "engine/input_mapping.h"
#include "engine/main_form.h"
#include "engine/mouse_monitor.h"
#include "engine/show_viewer.h"
#include "frame_stats.h"
#include "platform/gtk_dialogs.h"
#include "platform/sdl_desktop.h"
#include "platform/sdl_gl_window.h"
#include "platform/sdl_input.h"
#include "platform/termination_watch.h"
#include "print_wiring.h"
#include "remote_control.h"
#include "run_policy.h"
#include "show_desktop.h"

namespace kel {
namespace {

// The player's log: a file (-filelog, in the user's state folder unless a path is given),
// standard error (-log), or none. The program's own folder is never written to.
void OpenLog(const TCommandsStorage &commands, const std::string &programPath) {
  TKelLog &log = TKelLog::Instance();
  if (commands.Exists(u"filelog")) {
    std::string error;
    const std::string path = LogFilePath(commands, error);
    if (!path.empty()) log.OpenFile(path);
    if (!path.empty() && !log.Enabled()) error = "cannot write the log " + path + ": " + std::strerror(errno);
    if (!error.empty()) std::cerr << "kelviewer: " << error << "\n";
  } else if (commands.Exists(u"log")) {
    log.OpenDebug();
  }
  log.WriteStartBanner(programPath);
}

// What the main loop works on while the show plays.
struct TLoop {
  TApplication &application;
  TShowDesktop &desktop;
  TKelShowViewer &viewer;
  TMainForm &form;
  TMouseMonitor &mouse;
  TSdlCursor &cursor;
  TFrameStats *stats;
  TRemoteControl *remote;
  const Uint32 wakeEvent, windowId;
  uint32_t buttons = 0; // the buttons held, as the pointer events saw them
  TWheelAccumulator wheel;
};

void OnWindowEvent(TLoop &loop, const SDL_WindowEvent &e) {
  switch (e.event) {
  case SDL_WINDOWEVENT_CLOSE: loop.form.SetUserClose(); loop.desktop.CloseRequested = true; break;
  case SDL_WINDOWEVENT_FOCUS_GAINED: loop.desktop.Foreground = true; break;
  case SDL_WINDOWEVENT_FOCUS_LOST: loop.desktop.Foreground = false; break;
  case SDL_WINDOWEVENT_EXPOSED:
  case SDL_WINDOWEVENT_SIZE_CHANGED:
  case SDL_WINDOWEVENT_RESTORED: loop.viewer.DeviceRefresh(); break;
  default: break;
  }
}

void OnKeyDown(TLoop &loop, const SDL_KeyboardEvent &e) {
  const SDL_Keycode sym = e.keysym.sym;
  const bool volume = sym == SDLK_VOLUMEUP || sym == SDLK_VOLUMEDOWN;
  const bool mute = sym == SDLK_MUTE || sym == SDLK_AUDIOMUTE;
  // The volume keys are the player's own, except in a screen saver, which any key ends. A
  // held key acts once (its repeats would toggle pause back and forth), but the volume
  // follows it.
  if ((volume || mute) && !loop.form.Input().ScreenSaver()) {
    if (volume) loop.viewer.ChangeVolume(sym == SDLK_VOLUMEUP ? 0.1f : -0.1f);
    else if (!e.repeat) loop.viewer.ToggleMute();
  } else if (!e.repeat) {
    loop.form.OnKey(ModifierBitsOf(e.keysym.mod, loop.buttons), VirtualKeyOf(sym), kKeyPress);
  }
}

void OnButton(TLoop &loop, const SDL_MouseButtonEvent &e) {
  const int32_t button = ButtonOf(e.button);
  if (button == 0) return;
  const bool down = e.type == SDL_MOUSEBUTTONDOWN;
  // As with the desktop's own events: a press counts its button as held, a release no
  // longer does.
  if (down) loop.buttons |= ButtonMaskOf(e.button);
  else loop.buttons &= ~ButtonMaskOf(e.button);
  const uint8_t modifiers = ModifierBitsOf(SDL_GetModState(), loop.buttons);
  loop.form.OnPointer(modifiers, e.x, e.y, button, down ? kPointerPress : kPointerRelease, TicksMs());
  if (down && e.clicks == 2) loop.form.OnPointer(modifiers, e.x, e.y, button, kPointerDoubleClick, TicksMs());
}

void HandleEvent(TLoop &loop, const SDL_Event &e) {
  if (e.type == loop.wakeEvent) {
    loop.application.ProcessPosted();
  } else if (e.type == SDL_QUIT) {
    loop.desktop.CloseRequested = true;
  } else if (e.type == SDL_WINDOWEVENT && e.window.windowID == loop.windowId) {
    OnWindowEvent(loop, e.window);
  } else if (e.type == SDL_KEYDOWN && e.key.windowID == loop.windowId) {
    OnKeyDown(loop, e.key);
  } else if (e.type == SDL_MOUSEMOTION && e.motion.windowID == loop.windowId) {
    loop.mouse.OnMove(e.motion.x, e.motion.y, TicksMs());
    loop.buttons = e.motion.state;
    loop.form.OnPointer(ModifierBitsOf(SDL_GetModState(), loop.buttons), e.motion.x, e.motion.y, 0, kPointerMove,
                        TicksMs());
  } else if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.windowID == loop.windowId) {
    OnButton(loop, e.button);
  } else if (e.type == SDL_MOUSEWHEEL && e.wheel.windowID == loop.windowId) {
    const int32_t notches =
        loop.wheel.Add(WheelUnitsOf(e.wheel.y, e.wheel.preciseY, e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED));
    int wx = 0, wy = 0;
    PointerPosition(wx, wy);
    if (notches != 0) loop.form.OnWheel(ModifierBitsOf(SDL_GetModState(), loop.buttons), wx, wy, notches);
  }
}

// The steps after each wait for events; false when the window may close.
bool AfterEvents(TLoop &loop) {
  loop.application.ProcessPosted();
  loop.mouse.Tick(TicksMs());
  loop.desktop.Children.Reap();
  if (loop.remote) loop.remote->Publish();
  if (loop.stats) {
    if (loop.desktop.Visible()) loop.stats->FirstFrame();
    loop.stats->Tick();
  }
  if (TKelEngine *engine = loop.viewer.Engine()) {
    loop.cursor.SetHand(engine->PointerOverAction());
    // The cursor shows while hidden too when it is over the navigation panel.
    if (loop.mouse.Hidden()) loop.cursor.Show(engine->PointerClassName() == "NavPanel");
  }
  if (loop.desktop.CloseRequested) {
    loop.desktop.CloseRequested = false;
    if (loop.form.CloseQuery()) return false;
  }
  return true;
}

// The main loop, from the started show until it ends, the window closes or a signal comes.
void RunLoop(TApplication &application, TShowDesktop &desktop, TKelShowViewer &viewer, TMainForm &form,
             TFrameStats *stats, Uint32 wakeEvent, Uint32 windowId) {
  // The desktop's media remote, while the show plays (a startup window is no show).
  std::unique_ptr<TRemoteControl> remote;
  if (!form.StartupMode()) remote = std::make_unique<TRemoteControl>(application, viewer, form);
  // The cursor: hidden as the show asks, a hand over objects with an action.
  TSdlCursor cursor;
  TMouseMonitor mouse(TicksMs());
  mouse.SetOnChange([&cursor](bool hidden) { cursor.Show(!hidden); });
  int mx = 0, my = 0;
  PointerPosition(mx, my);
  mouse.Configure(form.Cursor(), TicksMs(), mx, my);
  form.SetMouseMonitor(&mouse);
  TLoop loop{application, desktop, viewer, form, mouse, cursor, stats, remote.get(), wakeEvent, windowId, 0, {}};
  while (desktop.Running && !TTerminationWatch::Requested()) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 20)) {
      do {
        HandleEvent(loop, e);
      } while (SDL_PollEvent(&e));
    }
    if (!AfterEvents(loop)) break;
  }
  form.SetMouseMonitor(nullptr);
}

// Opens the show the command line names and plays it; the exit status.
int RunShow(TApplication &application, TShowDesktop &desktop, const TCommandsStorage &commands,
            TRunPolicy runPolicy, IDialogRunner &dialogs, const std::string &programPath, Uint32 wakeEvent,
            Uint32 windowId) {
  TCaptures captures = TCaptures::FromEnvironment();
  TKelShowViewer viewer(application, desktop, commands);
  std::unique_ptr<TFrameStats> stats = TFrameStats::IfAsked();
  if (stats) viewer.OnFrameDrawn = [&stats] { stats->Frame(); };
  if (const float vdpi = DisplayVerticalDpi(); vdpi > 0) viewer.DpiScale = std::clamp(vdpi / 96.0, 0.5, 4.0);
  TMainForm form(viewer, desktop, programPath);
  form.SetRunPolicy(runPolicy);
  WireImages(viewer, form, captures, dialogs);
  // A dialog holds this loop up: the show window is drawn again meanwhile when uncovered.
  SetGtkDialogTick([&viewer, windowId] {
    if (TakeWindowExposures(windowId)) viewer.DeviceRefresh();
  });
  struct TTickReset {
    ~TTickReset() { SetGtkDialogTick(nullptr); }
  } tickReset;
  viewer.OnPosition = [&](int32_t position, bool finished) {
    const int32_t request = viewer.Engine() ? viewer.Engine()->RequestCounter() : -1;
    captures.OnPosition(position, request, [&viewer](int32_t tag) { viewer.RequestImage(tag); });
    if (finished) form.ShowFinished();
  };
  viewer.OnAction = [&](const TKelActionInfo &action) { form.PerformViewerAction(action); };

  bool started = false;
  try {
    started = form.Start(commands);
  } catch (const std::exception &e) {
    desktop.ShowError(e.what());
  }
  int exitCode = 1;
  if (started) {
    RunLoop(application, desktop, viewer, form, stats.get(), wakeEvent, windowId);
    viewer.Shutdown();
    exitCode = form.ExitCode();
    if (stats) stats->Report();
  }
  viewer.Shutdown();
  return exitCode;
}

int Play(int argc, char **argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (PrintInfoIfAsked(args)) return 0;
  const TRunPolicy runPolicy = TakeRunPolicy(args);
  std::string argumentError;
  std::error_code noFolder; // a removed current folder leaves relative paths as they are
  args = ShellArguments(args, std::filesystem::current_path(noFolder).string(), argumentError);
  if (!argumentError.empty()) {
    std::cerr << "kelviewer: " << argumentError << " (kelviewer --help shows the usage)\n";
    return 1;
  }
  std::vector<const char *> raw;
  for (const std::string &a : args) raw.push_back(a.c_str());
  TCommandsStorage commands = TCommandsStorage::FromArguments(static_cast<int>(raw.size()), raw.data());

  const std::string programPath = ProgramPath();
  OpenLog(commands, programPath);
  struct TStopBanner {
    ~TStopBanner() { TKelLog::Instance().WriteStopBanner(); }
  } stopBanner;

  // Termination signals are taken by our own watch (SDL's handlers would only queue a quit
  // event that a message box never reads).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  auto window = TSDLGLWindow::Create("KelViewer", 640, 480, true);
  if (!window) {
    std::cerr << "kelviewer: cannot open a window: no display or no OpenGL 3.3 (" << SDL_GetError() << ")\n";
    return 2;
  }
  window->ReleaseCurrent(); // the engine thread draws
  SetGtkDialogOwner(window->X11Window()); // dialogs stay over the show window
  if (const int bits = DesktopBitsPerPixel(); bits > 0 && bits < 15) {
    ShowMessageBox(TMessageBoxKind::Warning, "Slideshow Error",
                   "Currently you have 256 or 16 colors display mode.\nSet True color or High color display mode.",
                   nullptr);
    return 1;
  }

  const Uint32 wakeEvent = SDL_RegisterEvents(1);
  TApplication application;
  application.Wake = [wakeEvent] {
    SDL_Event e{};
    e.type = wakeEvent;
    SDL_PushEvent(&e);
  };

  std::string dialogError;
  std::unique_ptr<IDialogRunner> dialogs = MakeDialogRunner(dialogError);
  if (!dialogs) {
    std::cerr << "kelviewer: " << dialogError << "\n";
    return 1;
  }
  TShowDesktop desktop(*window, *dialogs);
  // Errors that other parts of the player show to the user go through the same box.
  SetErrorPresenter([&desktop](std::string_view, std::string_view text) { desktop.ShowError(std::string(text)); });
  struct TPresenterReset {
    ~TPresenterReset() { SetErrorPresenter(nullptr); }
  } presenterReset;
  return RunShow(application, desktop, commands, runPolicy, *dialogs, programPath, wakeEvent, window->WindowId());
}

} // namespace
} // namespace kel

int main(int argc, char **argv) {
  // Before any thread starts: SIGTERM, SIGINT and SIGHUP end the player in every state,
  // through the same shutdown as the close box, or at once after a second.
  kel::TTerminationWatch::Install(1000);
  int rc = 1;
  try {
    rc = kel::Play(argc, argv);
  } catch (const std::exception &e) {
    std::cerr << "kelviewer: " << e.what() << "\n";
  }
  if (kel::TTerminationWatch::Requested()) rc = kel::TTerminationWatch::ExitStatus();
  kel::TTerminationWatch::Finished();
  return rc;
}
