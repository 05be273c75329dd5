// The main window's logic: which show is played, from where, from which position, what a
// show may start, and when the program ends. The window itself, the show viewer and the
// desktop services are reached through two small interfaces, so that the same logic runs
// under SDL, in tests and without a display.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/utf.h"
#include "engine/commands_storage.h"
#include "show/kel_show_locator.h"

namespace kel {

class TKelSource;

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
  // Starts a program or document (the run-application action).
  virtual bool RunApplication(const UString &argument) = 0;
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

  IShowViewer &fViewer;
  IDesktop &fDesktop;
  std::string fProgramPath;
  bool fStartupMode = false;
  std::string fDisplay;
  std::unique_ptr<TKelShowLocator> fLocator;
  std::vector<UString> fRunStack;
  std::string fShowPath, fShowFolder, fProjectPath;
  UString fProjectVersion;
  bool fProjectVersionSet = false;
  int fBusy = 0;
  bool fClosing = false, fReachedEnd = false, fUserClose = false;
  bool fWheelAllowed = true;
  TCursorSettings fCursor;
  bool fScreenSaverChanged = false, fScreenSaverRunning = false;
  std::vector<UString> fTokens;
};

// The process-wide pair that lets a packed show's path stand for the project text it was
// built from (opt_exefn of a project opened with -filename).
struct TReplacePair {
  std::string executablePath;
  std::string projectPath;
};
TReplacePair &ReplacePair();

} // namespace kel
