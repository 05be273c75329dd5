// kelviewer: the show player. Finds the show (in its own file, a ".KlShow" file or a
// project text), plays it in a window or full screen, and ends with the show, Escape or
// the window's close box.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/process.h"
#include "engine/application.h"
#include "engine/call_back_class.h"
#include "engine/main_form.h"
#include "engine/mouse_monitor.h"
#include "engine/show_viewer.h"
#include "image/png_writer.h"
#include "platform/sdl_gl_window.h"
#include "platform/sdl_input.h"
#include "platform/spawn_process.h"
#include "platform/termination_watch.h"
#include "ui/gtk_dialog_runner.h"
#include "ui/kel_password_dialog.h"
#include "ui/kel_print_dialog.h"
#include "ui/scripted_dialog_runner.h"
#include "ui/window_dialog_runner.h"

namespace kel {
namespace {

const char kUsage[] =
    "usage: kelviewer [SHOW]\n"
    "       kelviewer [-exename FILE | -filename PROJECT.kel] [-slide N | -time MS]\n"
    "                 [-display N] [-desktopalign] [-resize] [-cover] [-log | -filelog]\n"
    "       kelviewer --help | --version\n\n"
    "Plays a slideshow: SHOW is a show container (\".KlShow\", or a copy of the player\n"
    "with a show appended) or a project text (\".kel\"). Without a show the player plays\n"
    "the show appended to its own file.\n\n"
    "  -exename FILE      play the show container FILE\n"
    "  -filename FILE     play the project text FILE with its media beside it\n"
    "  -slide N           start at slide N (from 1)\n"
    "  -time MS           start at MS milliseconds\n"
    "  -display N         play on monitor N (from 1)\n"
    "  -desktopalign      centre the window on all monitors together\n"
    "  -resize            a framed window may be resized\n"
    "  -cover             fill the window, cutting the slide's edges\n"
    "  -log               write the player's log to standard error\n"
    "  -filelog           write it to a file beside the player (.log)\n\n"
    "keys (a show may lock all but Escape and F1):\n"
    "  Right, Page Down, Media Next     next slide (the transition plays; paused, after it)\n"
    "  Left, Page Up, Media Previous    previous slide\n"
    "  Home / End                       first / last slide\n"
    "  Space, Pause, Ctrl+P, Play       pause, or play on\n"
    "  Media Stop                       stop: pause at the start\n"
    "  F1                               the show's help dialog\n"
    "  Escape                           close the open dialog, else end the show\n"
    "  mouse wheel                      700 ms back or on a notch; with Ctrl, a slide\n"
    "  Volume Up / Down, Mute           step the show's volume; mute it and give it back\n"
    "Clicks act on the show's buttons, texts and navigation bar; what the left, right\n"
    "and double click do besides is the show's choice. Closing the window ends the show.\n\n"
    "A show's print button or action opens the print dialog: print the picture on screen\n"
    "(or only the slide's main picture) fitted to a page, save it to a file (when the\n"
    "show allows it), or change the printer. A show protected by a password asks for it\n"
    "before it opens; a wrong one, or Escape, ends the player.\n\n"
    "environment: KEL_DIALOGS=stderr  error boxes on standard error only\n"
    "             KEL_DIALOGS=script:FILE  dialogs answered from FILE, one line each:\n"
    "               dialog STEP; STEP...  (edit N TEXT, check N on|off, press ID,\n"
    "               enter, escape, close), save PATH|cancel, printer ok|cancel,\n"
    "               print FILE.pdf|cancel\n"
    "             KEL_CAPTURE=MS=FILE.png;...  frames on screen at show times (MS=print:\n"
    "               the print dialog at that time)\n\n"
    "exit status: 0 the show ended or was closed, 1 it could not be opened or played,\n"
    "2 no display (or no OpenGL 3.3), 128+N ended by signal N (SIGTERM, SIGINT, SIGHUP).\n";

// KEL_DIALOGS: "stderr" answers error boxes on standard error; "script:FILE" answers every
// dialog from FILE (ui/scripted_dialog_runner.h) and error boxes on standard error.
std::string DialogMode() {
  const char *mode = std::getenv("KEL_DIALOGS");
  return mode ? mode : "";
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

// The KEL_CAPTURE item that asks for the print dialog instead of a picture file.
const char kPrintRequest[] = "print";

std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The show window: an SDL window with a GL context, and the desktop services the main
// window's logic asks for.
class TSdlDesktop : public IShowWindow, public IDesktop {
public:
  TSdlDesktop(TSDLGLWindow &window, IDialogRunner &dialogs) : fWindow(window), fDialogs(dialogs) {}

  // IShowWindow
  std::vector<TMonitor> Monitors() override {
    std::vector<TMonitor> out;
    auto displays = TSDLGLWindow::Displays();
    for (size_t i = 0; i < displays.size(); ++i) {
      const auto &d = displays[i];
      out.push_back({{d.x, d.y, d.x + d.w, d.y + d.h}, {d.workX, d.workY, d.workX + d.workW, d.workY + d.workH}, i == 0});
    }
    return out;
  }
  TIntSize PrimaryScreen() override {
    auto displays = TSDLGLWindow::Displays();
    if (displays.empty()) return {640, 480};
    return {displays[0].w, displays[0].h};
  }
  TIntSize FrameExtra() override {
    int w = 0, h = 0;
    fWindow.FrameExtra(w, h);
    return {w, h};
  }
  void Apply(const TWindowPlacement &p) override {
    fWindow.SetFrame(p.framed, p.sizable);
    fWindow.SetBounds(p.window.left, p.window.top, p.window.right - p.window.left, p.window.bottom - p.window.top);
  }
  void ShowWindow() override { fWindow.Show(); }
  bool Visible() override { return fWindow.Shown(); }
  TGLContext *Context() override { return &fWindow; }
  bool IsForeground() override { return Foreground.load(); }

  // IDesktop
  void ShowError(const std::string &text) override {
    std::string shown = text;
    for (char &c : shown)
      if (c == '\r') c = '\n';
    std::cerr << "Slideshow Error: " << shown << "\n";
    KelLog("Slideshow Error: ", shown);
    if (TTerminationWatch::Requested()) return; // the program is ending: no new box
    const std::string mode = DialogMode();
    if (mode == "stderr" || mode.rfind("script:", 0) == 0) return; // scripted runs answer nothing
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Slideshow Error", shown.c_str(),
                             static_cast<SDL_Window *>(fWindow.Native()));
  }
  void SetCaption(const UString &caption) override { fWindow.SetTitle(ToUtf8(caption)); }
  void CloseWindow() override { CloseRequested = true; }
  void Terminate() override { Running = false; }
  bool AskAccess(TKelShowLocator &locator) override { return AccessCheck(locator.ProjectText(), &fDialogs); }
  int RunStartupChild(const std::vector<std::string> &arguments) override {
    return WaitProcess(SpawnProcess(arguments, false));
  }
  void ShowMessage(const std::string &text) override {
    std::string shown = text;
    for (char &c : shown)
      if (c == '\r') c = '\n';
    std::cerr << "Message: " << shown << "\n";
    KelLog("Message: ", shown);
    if (TTerminationWatch::Requested()) return;
    const std::string mode = DialogMode();
    if (mode == "stderr" || mode.rfind("script:", 0) == 0) return; // scripted runs answer nothing
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "", shown.c_str(), static_cast<SDL_Window *>(fWindow.Native()));
  }
  bool Spawn(const TLaunch &launch) override {
    pid_t pid = SpawnProcess(launch.Args, false, launch.WorkingFolder);
    Children.Add(pid);
    return pid > 0;
  }
  void ScreenSaver(TScreenSaverRequest request) override {
    if (request == TScreenSaverRequest::InhibitOn || request == TScreenSaverRequest::RunningOn)
      SDL_DisableScreenSaver();
    else
      SDL_EnableScreenSaver();
  }

  std::atomic<bool> Foreground{true};
  TChildReaper Children; // programs the show started
  bool CloseRequested = false;
  bool Running = true;

private:
  TSDLGLWindow &fWindow;
  IDialogRunner &fDialogs;
};

// KEL_FRAME_STATS=1: frame times, time to the first frame and memory, on standard error
// at the end (and the resident memory every 10 s), for measured runs.
class TFrameStats {
public:
  TFrameStats() : fStart(Now()) {}
  static double Now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void Frame() { // engine thread
    std::lock_guard lock(fLock);
    fFrames.push_back(Now());
  }
  void FirstFrame() {
    if (fFirstFrame < 0) fFirstFrame = Now() - fStart;
  }
  void Tick() {
    double now = Now();
    if (now - fLastSample < 10000) return;
    fLastSample = now;
    std::cerr << "stats: " << std::lround((now - fStart) / 1000) << " s: resident " << MemoryKb("VmRSS") << " kB\n";
  }
  void Report() {
    std::vector<double> frames;
    {
      std::lock_guard lock(fLock);
      frames = fFrames;
    }
    std::cerr << "stats: first frame after " << std::lround(fFirstFrame) << " ms\n";
    if (frames.size() >= 2) {
      std::vector<double> gaps;
      for (size_t i = 1; i < frames.size(); ++i) gaps.push_back(frames[i] - frames[i - 1]);
      double span = frames.back() - frames.front();
      double mean = span / gaps.size();
      double var = 0;
      for (double g : gaps) var += (g - mean) * (g - mean);
      std::sort(gaps.begin(), gaps.end());
      auto pct = [&](double q) { return gaps[std::min(gaps.size() - 1, static_cast<size_t>(q * gaps.size()))]; };
      std::cerr << "stats: " << frames.size() << " frames in " << std::lround(span) << " ms: "
                << std::lround(1000.0 * gaps.size() / span * 10) / 10.0 << " frames/s; frame time mean " << mean
                << " ms, sd " << std::sqrt(var / gaps.size()) << " ms, median " << pct(0.5) << " ms, 95 % " << pct(0.95)
                << " ms, max " << gaps.back() << " ms\n";
      // Still pictures are not redrawn: the spread while something moves leaves those out.
      std::vector<double> moving;
      for (double g : gaps)
        if (g < 250) moving.push_back(g);
      if (moving.size() >= 2) {
        double m = 0, v = 0;
        for (double g : moving) m += g;
        m /= moving.size();
        for (double g : moving) v += (g - m) * (g - m);
        std::cerr << "stats: while moving (" << moving.size() << " frames): " << std::lround(10000.0 / m) / 10.0
                  << " frames/s, frame time mean " << m << " ms, sd " << std::sqrt(v / moving.size()) << " ms, 95 % "
                  << moving[std::min(moving.size() - 1, static_cast<size_t>(0.95 * moving.size()))] << " ms\n";
      }
    }
    std::cerr << "stats: peak resident " << MemoryKb("VmHWM") << " kB\n";
  }

private:
  static long MemoryKb(const std::string &key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
  }
  std::mutex fLock;
  std::vector<double> fFrames;
  double fStart, fFirstFrame = -1, fLastSample = 0;
};

int Play(int argc, char **argv) {
  std::vector<std::string> args(argv, argv + argc);
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-help" || args[i] == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (args[i] == "--version" || args[i] == "-version") {
      std::cout << "kelviewer " KEL_VERSION "\n";
      return 0;
    }
  }
  // `kelviewer SHOW`: a project text plays as -filename, anything else as -exename.
  if (args.size() == 2 && !args[1].empty() && args[1][0] != '-') {
    // Typed in a shell, so relative to the current folder (the commands' paths are
    // relative to the player's folder).
    std::string path = std::filesystem::absolute(args[1]).lexically_normal().string();
    bool project = path.size() > 4 && Lower(path.substr(path.size() - 4)) == ".kel";
    args = {args[0], project ? "-filename" : "-exename", path};
  }
  std::vector<const char *> raw;
  for (const std::string &a : args) raw.push_back(a.c_str());
  TCommandsStorage commands = TCommandsStorage::FromArguments(static_cast<int>(raw.size()), raw.data());

  const std::string programPath = ProgramPath();
  TKelLog &log = TKelLog::Instance();
  if (commands.Exists(u"filelog")) {
    std::string logPath = programPath;
    auto slash = logPath.find_last_of('/');
    auto dot = logPath.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) logPath.resize(dot);
    log.OpenFile(logPath + ".log");
  } else if (commands.Exists(u"log")) {
    log.OpenDebug();
  }
  log.WriteStartBanner(programPath);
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
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && SDL_BITSPERPIXEL(mode.format) > 0 &&
      SDL_BITSPERPIXEL(mode.format) < 15) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Slideshow Error",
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
  TSdlDesktop desktop(*window, *dialogs);
  // Errors that other parts of the player show to the user go through the same box.
  SetErrorPresenter([&desktop](std::string_view, std::string_view text) { desktop.ShowError(std::string(text)); });
  struct TPresenterReset {
    ~TPresenterReset() { SetErrorPresenter(nullptr); }
  } presenterReset;
  int exitCode = 0;
  {
    TKelShowViewer viewer(application, desktop, commands);
    std::unique_ptr<TFrameStats> stats;
    if (const char *want = std::getenv("KEL_FRAME_STATS"); want && *want && std::string(want) != "0") {
      stats = std::make_unique<TFrameStats>();
      viewer.OnFrameDrawn = [&stats] { stats->Frame(); };
    }
    float ddpi = 0, hdpi = 0, vdpi = 0;
    if (SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) == 0 && std::isfinite(vdpi) && vdpi > 0)
      viewer.DpiScale = std::clamp(vdpi / 96.0, 0.5, 4.0);
    TMainForm form(viewer, desktop, programPath);
    // KEL_CAPTURE="MS=FILE.png[;MS=FILE.png…]": the frames on screen at those show times
    // are written as PNG (for scripted checks of a playing show); "MS=print" asks for the
    // print dialog at that time, as the print action does.
    std::vector<std::pair<int32_t, std::string>> captures;
    if (const char *wanted = std::getenv("KEL_CAPTURE")) {
      std::string all = wanted;
      size_t at = 0;
      while (at <= all.size()) {
        size_t end = all.find(';', at);
        std::string item = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t eq = item.find('=');
        if (eq != std::string::npos) captures.emplace_back(std::atoi(item.substr(0, eq).c_str()), item.substr(eq + 1));
        if (end == std::string::npos) break;
        at = end + 1;
      }
    }
    size_t nextCapture = 0;
    // Capture k (from 0) asks with tag k + 1; the print action's tag is kImageForPrinting.
    viewer.OnImage = [&](TBitmap &image, int32_t tag) {
      const bool capture = tag > 0 && static_cast<size_t>(tag) <= captures.size();
      if (capture && captures[tag - 1].second != kPrintRequest) {
        const std::string &target = captures[tag - 1].second;
        if (!WritePngFile(image, target)) std::cerr << "kelviewer: cannot write " << target << "\n";
        return;
      }
      if (!capture && tag != kImageForPrinting) return;
      // The picture on screen when printing was asked for: the print dialog offers it.
      TKelShowLocator *locator = form.Locator();
      if (!locator) return;
      TCallBackClass pictures(locator, form.Model(), image.Clone(), SlideIndexAt(form.Model(), viewer.Position()));
      RunPrintDialog(locator->ProjectText(), *dialogs, pictures.Provider());
    };
    int32_t reportsOf = -1; // the request whose reports came last
    viewer.OnPosition = [&](int32_t position, bool finished) {
      // The first report of an open or a seek may come before its slides are there (a
      // capture then gives nothing); later reports mean the clock moves, so slides show.
      const int32_t request = viewer.Engine() ? viewer.Engine()->RequestCounter() : -1;
      const bool first = request != reportsOf;
      reportsOf = request;
      while (!first && nextCapture < captures.size() && position >= captures[nextCapture].first) {
        ++nextCapture;
        viewer.RequestImage(static_cast<int32_t>(nextCapture));
      }
      if (finished) form.ShowFinished();
    };
    viewer.OnAction = [&](const TKelActionInfo &action) { form.PerformViewerAction(action); };

    bool started = false;
    try {
      started = form.Start(commands);
    } catch (const std::exception &e) {
      desktop.ShowError(e.what());
    }
    if (!started) {
      exitCode = 1;
    } else {
      // The cursor: hidden as the show asks, a hand over objects with an action.
      auto nowMs = [] { return static_cast<int64_t>(SDL_GetTicks64()); };
      TMouseMonitor mouse(nowMs());
      // The cursor shows while hidden too when it is over the navigation panel.
      bool cursorShown = true;
      auto showCursor = [&cursorShown](bool shown) {
        if (shown == cursorShown) return;
        cursorShown = shown;
        SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
      };
      mouse.SetOnChange([&showCursor](bool hidden) { showCursor(!hidden); });
      int mx = 0, my = 0;
      SDL_GetMouseState(&mx, &my);
      mouse.Configure(form.Cursor(), nowMs(), mx, my);
      form.SetMouseMonitor(&mouse);
      uint32_t buttons = 0; // the buttons held, as the pointer events saw them
      TWheelAccumulator wheel;
      SDL_Cursor *hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
      SDL_Cursor *arrow = SDL_GetDefaultCursor();
      bool overAction = false;
      const Uint32 windowId = window->WindowId();
      while (desktop.Running && !TTerminationWatch::Requested()) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 20)) {
          do {
            if (e.type == wakeEvent) {
              application.ProcessPosted();
            } else if (e.type == SDL_QUIT) {
              desktop.CloseRequested = true;
            } else if (e.type == SDL_WINDOWEVENT && e.window.windowID == windowId) {
              switch (e.window.event) {
              case SDL_WINDOWEVENT_CLOSE: form.SetUserClose(); desktop.CloseRequested = true; break;
              case SDL_WINDOWEVENT_FOCUS_GAINED: desktop.Foreground = true; break;
              case SDL_WINDOWEVENT_FOCUS_LOST: desktop.Foreground = false; break;
              case SDL_WINDOWEVENT_EXPOSED:
              case SDL_WINDOWEVENT_SIZE_CHANGED:
              case SDL_WINDOWEVENT_RESTORED: viewer.DeviceRefresh(); break;
              default: break;
              }
            } else if (e.type == SDL_KEYDOWN && e.key.windowID == windowId) {
              const SDL_Keycode sym = e.key.keysym.sym;
              const bool volume = sym == SDLK_VOLUMEUP || sym == SDLK_VOLUMEDOWN;
              const bool mute = sym == SDLK_MUTE || sym == SDLK_AUDIOMUTE;
              // The volume keys are the player's own, except in a screen saver, which any
              // key ends. A held key acts once (its repeats would toggle pause back and
              // forth), but the volume follows it.
              if ((volume || mute) && !form.Input().ScreenSaver()) {
                if (volume) viewer.ChangeVolume(sym == SDLK_VOLUMEUP ? 0.1f : -0.1f);
                else if (!e.key.repeat) viewer.ToggleMute();
              } else if (!e.key.repeat) {
                form.OnKey(ModifierBitsOf(e.key.keysym.mod, buttons), VirtualKeyOf(sym), kKeyPress);
              }
            } else if (e.type == SDL_MOUSEMOTION && e.motion.windowID == windowId) {
              mouse.OnMove(e.motion.x, e.motion.y, nowMs());
              buttons = e.motion.state;
              form.OnPointer(ModifierBitsOf(SDL_GetModState(), buttons), e.motion.x, e.motion.y, 0, kPointerMove,
                             nowMs());
            } else if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.windowID == windowId) {
              const int32_t button = ButtonOf(e.button.button);
              if (button == 0) continue;
              const bool down = e.type == SDL_MOUSEBUTTONDOWN;
              // As with the desktop's own events: a press counts its button as held, a
              // release no longer does.
              if (down) buttons |= ButtonMaskOf(e.button.button);
              else buttons &= ~ButtonMaskOf(e.button.button);
              const uint8_t modifiers = ModifierBitsOf(SDL_GetModState(), buttons);
              form.OnPointer(modifiers, e.button.x, e.button.y, button, down ? kPointerPress : kPointerRelease, nowMs());
              if (down && e.button.clicks == 2)
                form.OnPointer(modifiers, e.button.x, e.button.y, button, kPointerDoubleClick, nowMs());
            } else if (e.type == SDL_MOUSEWHEEL && e.wheel.windowID == windowId) {
              const int32_t notches = wheel.Add(
                  WheelUnitsOf(e.wheel.y, e.wheel.preciseY, e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED));
              int wx = 0, wy = 0;
              SDL_GetMouseState(&wx, &wy);
              if (notches != 0) form.OnWheel(ModifierBitsOf(SDL_GetModState(), buttons), wx, wy, notches);
            }
          } while (SDL_PollEvent(&e));
        }
        application.ProcessPosted();
        mouse.Tick(nowMs());
        desktop.Children.Reap();
        if (stats) {
          if (desktop.Visible()) stats->FirstFrame();
          stats->Tick();
        }
        if (TKelEngine *engine = viewer.Engine()) {
          if (engine->PointerOverAction() != overAction) {
            overAction = !overAction;
            SDL_SetCursor(overAction && hand ? hand : arrow);
          }
          if (mouse.Hidden()) showCursor(engine->PointerClassName() == "NavPanel");
        }
        if (desktop.CloseRequested) {
          desktop.CloseRequested = false;
          if (form.CloseQuery()) break;
        }
      }
      SDL_SetCursor(arrow);
      if (hand) SDL_FreeCursor(hand);
      form.SetMouseMonitor(nullptr);
      viewer.Shutdown();
      exitCode = form.ExitCode();
      if (stats) stats->Report();
    }
    viewer.Shutdown();
  }
  return exitCode;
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
