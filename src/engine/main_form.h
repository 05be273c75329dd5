// The main window's logic: which show is played, from where, from which position, what a
// show may start, and when the program ends. The window itself, the show viewer and the
// desktop services are reached through two small interfaces, so that the same logic runs
// under SDL, in tests and without a display.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/utf.h"
#include "engine/commands_storage.h"
#include "engine/input_mapping.h"
#include "engine/launcher.h"
#include "engine/run_consent.h"
#include "model/kel_action.h"
#include "show/kel_show_locator.h"

namespace kel {

class TKelSource;
class TMouseMonitor;

// What the main window needs of the show viewer (which owns the engine).
class IShowViewer {
public:
  virtual ~IShowViewer() = default;
  virtual bool IsPlaying() const = 0;
  virtual void SetPlaying(bool playing) = 0;
  // Plays this show from now on; the locator stays the main window's.
  virtual void Open(TKelShowLocator &locator) = 0;
  virtual void Seek(int32_t ms) = 0;
  virtual int32_t Position() const = 0;
  // Disconnects and stops the engine for good (the window is closing).
  virtual void Shutdown() = 0;
  // A pointer event for the show, with the action the bindings give it (empty: none).
  virtual void SendPointer(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind,
                           const TKelActionInfo &action) = 0;
  virtual void ShowHelp() = 0;
  // Closes the topmost in-show dialog.
  virtual void CloseDialog() = 0;
  // Asks for the picture on screen (printing).
  virtual void RequestImage() = 0;
  virtual bool IsDialogOpen() const = 0;
  // The show stands at a slide that waits; ReleaseBarrier lets it go on.
  virtual bool WaitingAtBarrier() const = 0;
  virtual void ReleaseBarrier() = 0;
};

// The screen-saver state the program asks of the desktop.
enum class TScreenSaverRequest { RunningOn, RunningOff, InhibitOn, InhibitOff };

// What the main window needs of the desktop.
class IDesktop {
public:
  virtual ~IDesktop() = default;
  // A message box with the caption "Slideshow Error".
  virtual void ShowError(const std::string &text) = 0;
  virtual void SetCaption(const UString &caption) = 0;
  // Asks the window to close (CloseQuery decides).
  virtual void CloseWindow() = 0;
  // Ends the application loop.
  virtual void Terminate() = 0;
  // The show's access prompt; false refuses the show.
  virtual bool AskAccess(TKelShowLocator &locator) = 0;
  // Runs the startup window as a child instance and returns its exit code.
  virtual int RunStartupChild(const std::vector<std::string> &arguments) = 0;
  // A message box with an empty caption.
  virtual void ShowMessage(const std::string &text) = 0;
  // Starts a program (never through a shell); false when it could not be started.
  virtual bool Spawn(const TLaunch &launch) = 0;
  // Asks the viewer, in a box over the show, whether a launch may start; No when nobody
  // can be asked.
  virtual TRunAnswer AskToRun(const TLaunch &launch) = 0;
  virtual void ScreenSaver(TScreenSaverRequest request) = 0;
};

// How the cursor hides during a show.
struct TCursorSettings {
  int32_t mode = 0;             // 1 hidden throughout, 2 hidden after a delay, else shown
  int32_t hideIntervalMs = 0;   // mode 2
  bool hideOnStartup = false;   // mode 2
};

class TMainForm {
public:
  TMainForm(IShowViewer &viewer, IDesktop &desktop, std::string programPath);
  ~TMainForm();

  // Creating the window: finds and opens the show the command line names and starts it.
  // False when the show could not be opened (the window then closes).
  bool Start(const TCommandsStorage &commands);

  bool OpenShow(const std::string &path, bool packed, bool startIsTime, bool askAccess, int32_t start);
  bool RunPresentation(const UString &argument, bool returnHere);
  // The close request handler: true when the window may close.
  bool CloseQuery();

  // The playback position at which slide `index` (0-based) shows.
  int32_t SlideStartTime(int32_t index);
  // The engine's end-of-show report.
  void ShowFinished();

  // ---- Input and actions ----
  // A key event (kind 1: press) with the modifier bits of kel_action.h.
  void OnKey(uint8_t modifiers, int32_t keyCode, uint8_t eventKind);
  // A pointer event (kind 0 move, 1 press, 2 release, 3 double click; button 1 left,
  // 4 right, 5 middle) at window client pixels.
  void OnPointer(uint8_t modifiers, int32_t x, int32_t y, int32_t button, uint8_t kind, int64_t nowMs);
  // Whole wheel notches, positive away from the user.
  void OnWheel(uint8_t modifiers, int32_t x, int32_t y, int32_t notches);
  // Carries out an action; true when its kind was handled.
  bool PerformAction(const TKelActionInfo &action);
  // An action the show asks for (through the viewer): dropped while another one runs.
  bool PerformViewerAction(const TKelActionInfo &action);
  // Runs a modal dialog over the show (`dialog` returns once it has closed) with the show
  // paused; a show that was playing plays on afterwards, also when `dialog` throws.
  void RunPaused(const std::function<void()> &dialog);
  int32_t NextSlideTime(int32_t position, bool paused);
  int32_t PrevSlideTime(int32_t position);
  int32_t SlideIndexByName(const UString &name);
  // The cursor's state and the window's age decide what pointer events do.
  void SetMouseMonitor(TMouseMonitor *monitor) { fMouse = monitor; }
  const TInputMapping &Input() const { return fInput; }
  TLauncher &Launcher() { return fLauncher; }
  // Whether launches ask (the default), are all refused (-norun) or all allowed (-allowrun).
  void SetRunPolicy(TRunPolicy policy);
  TRunPolicy RunPolicy() const { return fConsent.Policy; }
  // Where "Always for this show" is kept (the user's configuration folder by default).
  void SetConsentStore(TConsentStore store) { fConsent.SetStore(std::move(store)); }
  // The process exit code the actions ask for (1 after the startup window's confirm).
  int ExitCode() const { return fExitCode; }

  // The exit and confirm actions mark a close as the user's.
  void SetUserClose() { fUserClose = true; }
  void BeginBusy() { ++fBusy; }
  void EndBusy() { --fBusy; }

  TKelShowLocator *Locator() const { return fLocator.get(); }
  TKelSource *Model() const;
  const std::string &ShowPath() const { return fShowPath; }
  const std::string &ShowFolder() const { return fShowFolder; }
  const std::string &ProjectPath() const { return fProjectPath; }
  const UString &ProjectVersion() const { return fProjectVersion; }
  const std::vector<UString> &RunStack() const { return fRunStack; }
  const TCursorSettings &Cursor() const { return fCursor; }
  bool WheelAllowed() const { return fWheelAllowed; }
  bool StartupMode() const { return fStartupMode; }

private:
  std::unique_ptr<TKelShowLocator> OpenPacked(const std::string &path, std::string &error);
  std::string ResolveBundle(const std::string &path) const;
  bool HandleScreenSaver();
  int32_t CurrentSlideNumber();
  // The show's own folder: programs, documents and other shows named without a full path
  // are looked for there.
  std::string BaseFolder() const { return fLaunchFolder; }
  TRunAnswer AskPaused(const TLaunch &launch);

  IShowViewer &fViewer;
  IDesktop &fDesktop;
  std::string fProgramPath;
  bool fStartupMode = false;
  std::string fDisplay;
  std::unique_ptr<TKelShowLocator> fLocator;
  std::vector<UString> fRunStack;
  std::string fShowPath, fShowFolder, fProjectPath, fLaunchFolder;
  UString fProjectVersion;
  bool fProjectVersionSet = false;
  int fBusy = 0;
  bool fClosing = false, fReachedEnd = false, fUserClose = false;
  bool fWheelAllowed = true;
  TCursorSettings fCursor;
  bool fScreenSaverChanged = false, fScreenSaverRunning = false;
  std::vector<UString> fTokens;
  TInputMapping fInput;
  TLauncher fLauncher;
  TRunConsent fConsent;
  TMouseMonitor *fMouse = nullptr;
  bool fInAction = false;
  int fExitCode = 0;
};

// The process-wide pair that lets a packed show's path stand for the project text it was
// built from (opt_exefn of a project opened with -filename).
struct TReplacePair {
  std::string executablePath;
  std::string projectPath;
};
TReplacePair &ReplacePair();

} // namespace kel
