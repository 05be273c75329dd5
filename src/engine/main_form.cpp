/*
 * Runs the player's main window: it opens a show from the start command items, opens further shows
 * named by actions, handles screen-saver starts and decides on close whether to run something or
 * go back to an earlier show. Start and RunPresentation both lead into OpenShow, which finds the
 * container or project text, checks it, asks for access, may hand the show to a startup child, and
 * only then commits the locator, consent scope and window settings. ReplacePair is shared by every
 * form: once a project show names its built path (opt_exefn), later opens of that path load the
 * project text instead. RunPresentation pushes return entries that CloseQuery pops and reopens.
 */
#include "engine/main_form.h"

#include <filesystem>

#include "core/exceptions.h"
#include "core/log.h"
#include "engine/instance_lock.h"
#include "model/kel_source.h"
#include "show/file_names.h"
#include "show/kel_unpack.h"

namespace kel {

namespace {

namespace fs = std::filesystem;

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values; UTF-8
// bytes are left unchanged.
std::string LowerAscii(std::string s) {
  for (auto &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The extension keeps its dot ("show.app" gives ".app") and is empty when there is none.
std::string Extension(const std::string &path) { return fs::path(path).extension().string(); }

std::string WithExtension(const std::string &path, const std::string &ext) {
  return fs::path(path).replace_extension(ext).string();
}

// "/a/b/c.kel" gives "/a/b"; a bare name gives empty, and so does "/x", since the slash sits at
// index 0.
std::string FolderOf(const std::string &path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Paths are made absolute against the program's folder, not the current directory.
std::string Absolute(const std::string &path, const std::string &programPath) {
  // With program "/opt/kel/player", "shows/../a.kel" becomes "/opt/kel/a.kel"; lexically_normal
  // works on the text only and never touches the disk.
  if (path.empty() || path[0] == '/') return path;
  return (fs::path(FolderOf(programPath)) / path).lexically_normal().string();
}

std::string Quoted(const std::string &s) { return "\"" + s + "\""; }

// Compares texts case-insensitively in ASCII, not files on disk; an empty path never matches, so
// an unset executablePath matches nothing.
bool SameFile(const std::string &a, const std::string &b) { return !a.empty() && LowerAscii(a) == LowerAscii(b); }

} // namespace

// A function-local static, so one pair is shared by every form and created on first use.
TReplacePair &ReplacePair() {
  static TReplacePair pair;
  return pair;
}

TMainForm::TMainForm(IShowViewer &viewer, IDesktop &desktop, std::string programPath)
    : fViewer(viewer), fDesktop(desktop), fProgramPath(std::move(programPath)),
      fLauncher([&desktop](const TLaunch &launch) { return desktop.Spawn(launch); }),
      fConsent(TConsentStore(TConsentStore::DefaultFolder()),
               [this](const TLaunch &launch) { return AskPaused(launch); }) {
  InstallShowModelFactory(); // every show this window opens gets its settings from the model
  // The launcher asks the consent store, which may ask the viewer through AskPaused; refusals go
  // to a message box, failures to an error box.
  fLauncher.Consent = [this](const TLaunch &launch) { return fConsent.Decide(launch); };
  fLauncher.OnRefused = [this](const std::string &text) { fDesktop.ShowMessage(text); };
  fLauncher.OnFailed = [this](const std::string &text) { fDesktop.ShowError(text); };
}

// Undoes whichever request HandleScreenSaver made: the running state for a .scr start, otherwise
// the inhibit.
TMainForm::~TMainForm() {
  if (fScreenSaverRunning) fDesktop.ScreenSaver(TScreenSaverRequest::RunningOff);
  else if (fScreenSaverChanged) fDesktop.ScreenSaver(TScreenSaverRequest::InhibitOff);
}

// Null before any show is open or when the settings are not a TKelSource.
TKelSource *TMainForm::Model() const {
  return fLocator ? dynamic_cast<TKelSource *>(fLocator->Settings()) : nullptr;
}

// A "filename" item selects a project text; otherwise "exename", or with neither, the player's own
// file is opened as a packed container. The version read here is what RunPresentation later
// requires of every container.
bool TMainForm::Start(const TCommandsStorage &commands) {
  fStartupMode = commands.HasToken(u"-startup");
  fTokens = commands.Tokens();
  if (const TCommandItem *display = commands.Item(u"display")) fDisplay = ToUtf8(display->Text());
  bool projectMode = commands.Item(u"filename") != nullptr;
  std::string path = projectMode                         ? ToUtf8(commands.Item(u"filename")->Text())
                     : commands.Item(u"exename") != nullptr ? ToUtf8(commands.Item(u"exename")->Text())
                                                          : fProgramPath;
  path = Absolute(path, fProgramPath);
  if (projectMode) fProjectPath = path;
  TStartPosition start = StartPositionOf(commands);
  if (!OpenShow(path, !projectMode, start.isTime, true, start.value)) {
    fDesktop.CloseWindow();
    return false;
  }
  fProjectVersion = fLocator->KelVersion();
  fProjectVersionSet = true;
  fViewer.SetPlaying(true);
  return true;
}

// A path that stands for a project, or any ".exe" (in any case), is kept; an ".app" bundle (exact
// case) resolves to its inner data file only when that file exists.
std::string TMainForm::ResolveBundle(const std::string &path) const {
  if (SameFile(path, ReplacePair().executablePath)) return path;
  std::string ext = Extension(path);
  if (LowerAscii(ext) == ".exe") return path;
  if (ext == ".app") {
    std::string inside = path + "/Contents/Resources/slideshow.dat";
    if (FileExists(inside)) return inside;
  }
  return path;
}

// The recorded built-show path loads the project text it stands for; any other path is opened as a
// container.
std::unique_ptr<TKelShowLocator> TMainForm::OpenPacked(const std::string &path, std::string &error) {
  const TReplacePair &pair = ReplacePair();
  if (SameFile(path, pair.executablePath) && !pair.projectPath.empty()) {
    auto locator = OpenProjectShow(pair.projectPath, fStartupMode);
    if (!locator) error = "Can`t Load .kel File";
    return locator;
  }
  return OpenPackedShow(path, fStartupMode, error);
}

// Playback is paused while loading, and every failure path through fail restores it.
bool TMainForm::OpenShow(const std::string &requested, bool packed, bool startIsTime, bool askAccess, int32_t start) {
  bool wasPlaying = fViewer.IsPlaying();
  if (wasPlaying) fViewer.SetPlaying(false);
  auto fail = [&] {
    if (wasPlaying) fViewer.SetPlaying(true);
    return false;
  };

  std::unique_ptr<TKelShowLocator> locator;
  std::string opened = requested;
  if (packed) {
    std::string error;
    opened = ResolveBundle(requested);
    locator = OpenPacked(opened, error);
    // Built from the requested path, not the resolved one: "show.exe" gives "show.KlShow". The
    // first error is kept and the second is used only when the first is empty.
    std::string alternative = ResolveBundle(WithExtension(requested, ".KlShow"));
    if (!locator) {
      std::string error2;
      locator = OpenPacked(alternative, error2);
      if (locator) opened = alternative;
      if (error.empty()) error = error2;
    }
    if (!locator) {
      fDesktop.ShowError((error.empty() ? std::string("Can`t Load Show") : error) + "\r" + Quoted(requested) + " or " +
                         Quoted(WithExtension(requested, ".KlShow")));
      return fail();
    }
  } else {
    locator = OpenProjectShow(requested, fStartupMode);
    if (!locator) {
      fDesktop.ShowError("Can`t Load .kel File\r" + Quoted(requested));
      return fail();
    }
  }

  try {
    auto *model = dynamic_cast<TKelSource *>(locator->Settings());
    if (!model) KEL_FAIL("Slideshow not Assigned");
    // Refused here, before anything divides by the slide count.
    if (model->SlideCount <= 0) {
      fDesktop.ShowError("No Slides in Presentation");
      return fail();
    }
  } catch (const EIncorrectTime &e) {
    fDesktop.ShowError(e.what());
    return fail();
  }

  // After access is granted, a stw_show show in a non-startup instance is handed to a child
  // started with -startup, the same run policy and display; only a child result of 1 lets this
  // window go on.
  if (askAccess) {
    if (!fDesktop.AskAccess(*locator)) return fail();
    const TIniFile *text = locator->ProjectText();
    if (!fStartupMode && text->ReadBool(u"main", u"stw_show", false)) {
      std::vector<std::string> args = {fProgramPath, packed ? "-exename" : "-filename", opened, "-startup"};
      if (fConsent.Policy == TRunPolicy::Never) args.push_back("-norun");
      if (fConsent.Policy == TRunPolicy::Always) args.push_back("-allowrun");
      if (!fDisplay.empty()) {
        args.push_back("-display");
        args.push_back(fDisplay);
      }
      if (fDesktop.RunStartupChild(args) != 1) return fail();
    }
  }

  // What the show is made of, for "Always for this show": the container, or the project
  // text a packed path stands for.
  std::string content = opened;
  if (packed && SameFile(opened, ReplacePair().executablePath) && !ReplacePair().projectPath.empty())
    content = ReplacePair().projectPath;
  fConsent.SetShow(content);
  fLaunchFolder = FolderOf(content);
  fLocator = std::move(locator);
  const TIniFile &text = *fLocator->ProjectText();
  // Window settings are read only after the locator is committed.
  fInput = TInputMapping(text);
  fWheelAllowed = !text.ReadBool(u"Main", u"opt_lockwheel", false);
  fDesktop.SetCaption(text.ReadString(u"Main", u"opt_scr_caption", u"KelViewer v5.6"));
  fCursor = TCursorSettings{};
  fCursor.mode = text.ReadInteger(u"Main", u"opt_hidecursor", 0);
  // Seconds to milliseconds: 5 gives 5000.
  fCursor.hideIntervalMs = text.ReadInteger(u"Main", u"opt_hc2_hideinterval", 0) * 1000;
  fCursor.hideOnStartup = text.ReadBool(u"Main", u"opt_hc2_hideonstartup", false);

  // A refused screen-saver start drops the locator that was just committed.
  if (!HandleScreenSaver()) {
    fLocator.reset();
    return false;
  }

  fViewer.Open(*fLocator);
  // The start value is a time in milliseconds or a 1-based slide number; a slide number of 0 or
  // less keeps the show's own start.
  if (startIsTime)
    fViewer.Seek(start);
  else if (start > 0)
    fViewer.Seek(SlideStartTime(start - 1)); // slide n counts from 1
  if (wasPlaying) fViewer.SetPlaying(true);

  // For a project with opt_exefn, the built path becomes fShowPath and is recorded as standing for
  // the requested project, so return entries and later actions naming it reopen the project text.
  // A packed show without opt_exefn reports this but stays open.
  fShowPath = opened;
  UString exefn = text.ReadString(u"Main", u"opt_exefn", u"");
  if (!exefn.empty()) {
    if (!packed) {
      fShowPath = ToFileSystemPath(exefn);
      ReplacePair() = {fShowPath, requested};
    }
  } else if (packed) {
    fDesktop.ShowError("opt_exefn - Empty");
  }
  fShowFolder = FolderOf(fShowPath);
  return true;
}

// A .scr player runs only when no other instance holds the lock and a "/s" switch was given; any
// other start returns false. Other players inhibit the screen saver once per window.
bool TMainForm::HandleScreenSaver() {
  bool scr = LowerAscii(Extension(fProgramPath)) == ".scr";
  if (scr) {
    TInstanceLock lock(fProgramPath);
    if (lock.HeldElsewhere()) return false;
    bool started = false;
    for (const auto &t : fTokens) started |= t == u"/s" || t == u"/S";
    if (!started) return false;
    fDesktop.ScreenSaver(TScreenSaverRequest::RunningOn);
    fScreenSaverRunning = true;
  } else if (!fScreenSaverChanged) {
    fDesktop.ScreenSaver(TScreenSaverRequest::InhibitOn);
    fScreenSaverChanged = true;
  }
  return true;
}

// Index 2 whose start rounds to 12000 ms without a transition gives 12001. Index == SlideCount in
// a show that does not repeat gets no extra millisecond; the result is clamped to int32.
int32_t TMainForm::SlideStartTime(int32_t index) {
  TKelSource *model = Model();
  if (!model || model->SlideCount <= 0) return 0;
  if (index < 0) index = 0;
  TPositionTimes p = model->GetSlideInfo(index);
  int64_t t = RoundTime(p.info.Start);
  bool pastLastOfStoppingShow = index == model->SlideCount && model->RepeatMode != TRepeatMode::Repeat;
  // Without a transition the slide's first millisecond still belongs to the one before.
  if (p.info.EffectTime == 0 && !pastLastOfStoppingShow) ++t;
  return static_cast<int32_t>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

// 1-based, wrapped by the slide count: with 4 slides, FindSlide 5 gives 2; a negative result gives
// 1.
int32_t TMainForm::CurrentSlideNumber() {
  TKelSource *model = Model();
  if (!model || model->SlideCount <= 0) return 1;
  int32_t n = model->FindSlide(fViewer.Position());
  return n < 0 ? 1 : n % model->SlideCount + 1;
}

bool TMainForm::RunPresentation(const UString &argument, bool returnHere) {
  TCommandsStorage commands(argument);
  const TCommandItem *item = commands.Item(u"");
  std::string target = item ? ToFileSystemPath(item->Text()) : std::string();
  TStartPosition start = StartPositionOf(commands);
  // A relative name is the show's own, never the player's folder or the current one; a
  // path with a drive letter comes from the authoring machine.
  // The path a project's built show will have stands for the project text itself.
  const bool standsForProject = SameFile(target, ReplacePair().executablePath);
  // A second character ':' marks a drive-letter path such as "C:/show/b.exe".
  const bool foreign = target.size() > 1 && target[1] == ':';
  if (!standsForProject && !target.empty() && target[0] != '/' && !foreign)
    target = (fs::path(BaseFolder()) / target).lexically_normal().string();

  // A target named as it lay on the authoring machine is looked for beside this show.
  if (!standsForProject && (foreign || !FileExists(ResolveBundle(target))) && fLocator) {
    UString exefn = fLocator->ProjectText()->ReadString(u"Main", u"opt_exefn", u"");
    if (!exefn.empty()) {
      std::string exeFolder = FolderOf(ToFileSystemPath(exefn));
      std::string name = fs::path(target).filename().string();
      // With the opt_exefn folder "C:/show" and target "C:/show/sub/b.exe", relative is "sub" and
      // the base folder's "sub/b.exe" is taken if it exists; a relative part starting with ".."
      // falls back to the name in the base folder.
      std::string relative = fs::path(FolderOf(target)).lexically_relative(exeFolder).string();
      std::string rerooted = (fs::path(BaseFolder()) / relative / name).lexically_normal().string();
      if (!relative.empty() && relative.rfind("..", 0) != 0 && FileExists(rerooted))
        target = rerooted;
      else if (FileExists((fs::path(BaseFolder()) / name).string()))
        target = (fs::path(BaseFolder()) / name).string();
    }
  }
  // Whatever stays relative, such as an unmatched drive path, keeps only its file name in the
  // show's folder.
  if (!standsForProject && !target.empty() && target[0] != '/') // only the show's folder is looked in
    target = (fs::path(BaseFolder()) / fs::path(target).filename()).string();

  // The project this player started with opens as a project text without a check; any other target
  // must be a container whose version equals the starting one.
  bool isProject = !fProjectPath.empty() && target == fProjectPath;
  if (!isProject) {
    UString version;
    if (!ReadContainerVersion(ResolveBundle(target), version)) {
      fDesktop.ShowError((FileExists(target) ? "Not KelShow Executable File or File Corrupted:\r"
                                             : "KelShow File not Found:\r") +
                         target);
      return false;
    }
    if (version != fProjectVersion) {
      fDesktop.ShowError("KelShow ExeFile Version Mismatch:\r" + target);
      return false;
    }
  }
  KelLog("Open show: ", target);

  // The return entry names the current show and slide; it is pushed only once the new show has
  // opened.
  std::optional<UString> item0;
  if (returnHere)
    item0 = FromUtf8(Quoted(fShowPath) + " -slide " + std::to_string(CurrentSlideNumber()));
  bool wasPlaying = fViewer.IsPlaying();
  if (OpenShow(target, !isProject, start.isTime, true, start.value)) {
    if (item0) fRunStack.push_back(*item0);
    fViewer.SetPlaying(true);
    return true;
  }
  // With a return entry, a failed open keeps the current show and its play state; without one, the
  // window closes as if the user had closed it.
  if (item0) {
    fViewer.SetPlaying(wasPlaying);
    return false;
  }
  fUserClose = true;
  fDesktop.CloseWindow();
  return false;
}

// Only the Close repeat mode ends the window here, and it marks the end as reached for the
// run-on-exit check.
void TMainForm::ShowFinished() {
  if (fClosing) return;
  TKelSource *model = Model();
  if (model && model->RepeatMode == TRepeatMode::Close) {
    fReachedEnd = true;
    fUserClose = true;
    fDesktop.CloseWindow();
  }
}

// Refused while already closing or busy, since the shows opened below go back through OpenShow.
// Run-on-exit fires only on a user close, and while opt_runapponexitiflastslide is on (the
// default), only after the end was reached.
bool TMainForm::CloseQuery() {
  if (fClosing || fBusy > 0) return false;
  if (!fLocator) {
    fDesktop.Terminate();
    return true;
  }
  fClosing = true;
  const TIniFile &text = *fLocator->ProjectText();
  int32_t mode = text.ReadInteger(u"Main", u"opt_runapponexit", 0);
  if (text.ReadBool(u"Main", u"opt_runapponexitiflastslide", true) && !fReachedEnd) mode = 0;
  if (!fUserClose) mode = 0;
  bool userClose = fUserClose;
  // Cleared before anything is launched, so the next close starts from fresh flags.
  fReachedEnd = fUserClose = false;
  UString argument = text.ReadString(u"Main", u"opt_runapponexitfn", u"");

  bool replaced = false;
  if (mode == 1) fLauncher.LaunchCommands(argument, BaseFolder());
  if (mode == 2) replaced = RunPresentation(argument, false);
  // A user close with no replacement reopens the most recent return entry and keeps the window
  // open.
  if (!replaced && userClose && !fRunStack.empty()) {
    UString previous = fRunStack.back();
    fRunStack.pop_back();
    replaced = RunPresentation(previous, false);
  }
  fClosing = false;
  if (replaced) return false;
  fViewer.Shutdown();
  fDesktop.Terminate();
  return true;
}

} // namespace kel
