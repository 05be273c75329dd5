/*
 * Runs a show on the engine thread, one step per MainLoop call. Each step drains the inbox (opens,
 * seeks, pauses, pointer, volume and slide lists from the loader), carries out a pending open, and
 * polls the draw controller. It then decides whether to play, moves the clock from the music
 * player (through the interpolator) while stopping at barriers and offering run-app programs,
 * draws, and reports the position. fHeld is the loader's latest list of slide containers, and
 * fRoot is built from it each frame. fOverlay draws the show's dialogs and navigation over the
 * slides.
 */
#include "engine/kel_engine.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/exceptions.h"
#include "core/load_progress.h"
#include "core/log.h"
#include "core/ref_object.h"
#include "engine/action_parser.h"
#include "engine/sound_show_clock.h"
#include "model/kel_source.h"
#include "show/file_accessor.h"
#include "text/ini_file.h"

namespace kel {

namespace {

// Far from any clock value, so the next ReportPosition always posts.
constexpr int32_t kForceReport = -2147483647;

TRect ToRect(const TIntRect &r) { return {r.left, r.top, r.right, r.bottom}; }

// Used where a slide is prepared off the drawing thread: objects load their pictures, and
// anything that needs the device waits for the drawing thread.
class TLoadOnlyDrawer : public TDeviceDrawer {
public:
  void BeginDraw() override {}
  void EndDraw() override {}
  // It never presents and never reports ready, so device work waits for the real drawer.
  bool Present() override { return false; }
  bool IsReady() override { return false; }
};

int32_t Round32(double v) {
  // NaN and infinities become 0; other values are rounded and clamped to ±2147483647.
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::nearbyint(v), -2147483647.0, 2147483647.0));
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

TKelEngine::TKelEngine(TApplication *application, std::unique_ptr<IDrawController> controller, bool pauseRequest)
    : TCustomKelEngine(application), fPauseRequest(pauseRequest), fController(std::move(controller)) {
  fRoot.DrawHider = true;
  Now = TTimerShowClock::SteadyNow;
  // The default factory; a caller may replace ShowClockFactory or Now before the thread starts.
  ShowClockFactory = [](TKelSource *model) { return CreateShowClock(model); };
  SlidePointer = [](TKelSlide &slide, uint8_t shift, int32_t x, int32_t y, uint8_t kind, int32_t button,
                    TKelActionInfo &action) -> TKelObject * {
    // A double click came with its press already: the slides see it as a move.
    TPointerKind k = kind == kPointerPress     ? TPointerKind::Press
                     : kind == kPointerRelease ? TPointerKind::Release
                                               : TPointerKind::Move;
    return slide.PointerEvent(shift, static_cast<float>(x), static_cast<float>(y), k, button, action);
  };
}

TKelEngine::~TKelEngine() {
  Stop();
  // Building an empty root detaches it from the held slides before the model and loader are freed.
  fRoot.Build({}, nullptr, 0); // lets go of the slides before they go
  if (fOwnsModel) delete fModel;
  fController.reset();
}

void TKelEngine::Stop() {
  TKelThread::Stop();
  StopLoader(true, true);
}

std::string TKelEngine::PointerClassName() const {
  // fClassName is written under the same lock in PointerEvent, so another thread can read it.
  std::lock_guard lock(fClassLock);
  return fClassName;
}

void TKelEngine::OnStart() { fLastTick = Now(); }

void TKelEngine::OnStop() {
  // The slides' textures go while the context is still current on this thread.
  StopLoader(true, true);
  fRoot.Build({}, nullptr, 0);
  if (fController) fController->ThreadEnds();
  TCustomKelEngine::OnStop();
}

std::unique_ptr<IShowClock> TKelEngine::NewMusicPlayer(TKelSource *model) {
  auto player = ShowClockFactory ? ShowClockFactory(model) : std::make_unique<TTimerShowClock>(model);
  // A new player never owns the model; OpenShow hands ownership over when it needs to.
  player->OwnsModel = false;
  player->Run();
  // The player runs but stays paused until SetActive(true).
  player->SetPlaying(false);
  return player;
}

void TKelEngine::SetClock(double t) {
  fClock = t;
  // The loader's clock follows the engine's, so it prepares the slides around the new time.
  if (fLoader) fLoader->Clock().SetTime(t);
}

void TKelEngine::ChangeVolume(const TVolumeData &change) {
  float v = fVolume;
  if (change.ToggleMute) {
    if (v > 0) {
      fMutedVolume = v;
      v = 0;
    } else {
      v = fMutedVolume; // nothing muted yet: it stays silent
    }
  } else if (change.SetTo >= 0 && std::isfinite(change.SetTo)) {
    // A negative or non-finite SetTo falls through to StepBy; values above 1 are capped at 1.
    v = std::min(change.SetTo, 1.0f);
  } else if (std::isfinite(change.StepBy)) {
    v = std::clamp(v + change.StepBy, 0.0f, 1.0f);
  }
  KelLog("TKelEngine: volume ", v);
  // The music player takes it at the next step, as any other volume change.
  fVolume = v;
}

void TKelEngine::FindStops(double t) {
  // Both stops are searched from t, so a seek backwards finds earlier programs and barriers again.
  FindRunAppPoint(fStops, fModel, SlideActionsEnabled.load(), t);
  FindBarrier(fStops, fModel, SlideActionsEnabled.load(), t);
}

TIntRect TKelEngine::SlideRect() const { return fLoader ? fLoader->Producer().GetSlideRect() : TIntRect{}; }

// ---- opening ----

void TKelEngine::OpenShow(std::unique_ptr<TFileAccessor> accessor, std::unique_ptr<TIniFile> projectText,
                          int32_t position) {
  KEL_ASSERT(projectText != nullptr);
  const bool paused = fPauseRequest;
  const bool ownsOld = fOwnsModel;
  TKelSource *old = fModel;
  // This is computed before the next line hands over ownership, so a player that takes the model
  // only now does not count here.
  const bool freeOld = ownsOld && (paused || (fMusic && fMusic->OwnsModel));
  // A playing music player keeps the replaced show's model alive until it is replaced.
  if (!paused && fMusic && old) fMusic->OwnsModel = ownsOld;

  auto model = std::make_unique<TKelSource>(accessor.get(), true, projectText.get());
  // The accessor is released because the model is marked as its owner two lines down.
  accessor.release();
  projectText.release();
  model->OwnsAccessor = true;
  if (model->SlideCount <= 0) KEL_FAIL("No Slides in Presentation");

  // Open sets fModel itself; the engine's ownership flag is set only once Open has returned.
  Open(model.get(), false, position);
  fModel = model.release();
  fOwnsModel = true;
  // The old model is not deleted when it is the same object as the new one.
  if (freeOld && old != fModel) delete old;
}

void TKelEngine::Open(TKelSource *model, bool reopen, double t) {
  // Each open may report its end once again.
  fEndReported = false;
  KelLog(reopen ? "Reopen from new position>>>>>>>> " : "Open from new position>>>>>>>> ", t);
  const bool paused = fPauseRequest;
  if (paused) SetActive(false);
  // Music is freed only for a paused open, which makes a new player below; a playing player keeps
  // running across the open.
  StopLoader(true, paused);

  fModel = model;
  // Depth 3 matches the kEvSlideList check that a list holds at most 3 containers.
  fLoader = std::make_unique<TKelSlideLoader>(model, 3, false, ScreenSize);
  // This callback runs on the loader's thread.
  fLoader->Cache().OnContainerCreated = [this](TDrawContainer &c) { ContainerCreated(c); };
  fLoader->Producer().Host.ParseAction = ParseAction;
  // The loader posts its slide lists to this engine's inbox as kEvSlideList.
  fLoader->TargetInbox = &Inbox();
  fLoader->EventId = kEvSlideList;
  fLoader->Clock().SetTime(fClock);

  if (paused) fMusic = NewMusicPlayer(model);

  TIntSize wanted = fLoader->OutputSize;
  if (!reopen) {
    // Window mode goes to the application only on a first open; a reopen after a resize keeps the
    // window as it is.
    PostToApplication(std::make_unique<TKelEventData>(kKindWindowMode,
                                                      std::vector<int32_t>{wanted.w, wanted.h, fLoader->WindowMode()}));
    // The GL context belongs to the engine thread: the drawer is made there.
    fInitDrawerPending = true;
  }
  TIntSize client = fController ? fController->ClientSize() : TIntSize{};
  // At least 10 px per side, the same floor HandleDeviceChange uses before it takes a size as new.
  fLoader->OutputSize = {std::max(client.w, 10), std::max(client.h, 10)};
  fLoader->SetOutput(Cover);

  float volume = fMusic ? fMusic->GetVolume() : 0.0f;
  TIntRect rect = SlideRect();
  TShowOverlay::TCallbacks callbacks;
  callbacks.SetVolume = [this](float v) {
    if (fMusic) fMusic->SetVolume(v);
    fVolume = v;
  };
  // A seek from the overlay is dispatched as an action carrying the rounded position.
  callbacks.RequestSeek = [this](double seekTo) { DispatchAction({19, Round32(seekTo), {}}); };
  callbacks.IsPlayingRequested = [this] { return !fPauseRequest; };
  callbacks.DpiScale = DpiScale;
  callbacks.GetVolume = [this] { return fVolume.load(); };
  fOverlay = std::make_unique<TShowOverlay>(model->Accessor, model->Storage, rect, std::move(callbacks),
                                            fLoader->OutputSize,
                                            TIntSize{rect.right - rect.left, rect.bottom - rect.top}, volume,
                                            Round32(model->TotalTime));
  fOverlay->SlidePointer = SlidePointer;
  fOverlay->HiderColor = [this] {
    const TBgr &c = fRoot.HiderColor;
    // Example: colour (255, 128, 0) gives 0xFFFF8000, opaque.
    return 0xFF000000u | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
  };

  // Only a paused open moves the clock; a playing open keeps the clock where it was.
  if (paused) {
    fPausedTime = t;
    SetClock(t);
    fLastReported = kForceReport;
    FindStops(t);
    fWaiting = false;
  }
  KelLog("Loader Inited To Time : ", fClock);
}

void TKelEngine::ContainerCreated(TDrawContainer &container) {
  // Loader thread: pictures are decoded here; their textures are made by the drawing
  // thread when the slide is handed over.
  if (!container.Slide) return;
  TLoadOnlyDrawer loadOnly;
  // The load-only drawer lives for this call only: pictures are decoded, and nothing touches the
  // device.
  container.Slide->PrepareResources(loadOnly);
}

void TKelEngine::StopLoader(bool freeLoader, bool freeMusic) {
  if (!fLoader) return;
  fLoader->Terminate();
  // The loader may be waiting in post-and-wait on our own inbox.
  while (!fLoader->WaitFor(std::chrono::milliseconds(0))) {
    Inbox().Drain();
    SleepMs(3);
  }
  if (freeMusic && fMusic) {
    fMusic->SetPlaying(false);
    fMusic.reset();
  }
  if (freeLoader) {
    // The root lets go of the slides before the loader that owns them is freed.
    fRoot.Build({}, nullptr, 0);
    fHeld.clear();
    fOverlay.reset();
    fLoader.reset();
  }
}

// ---- the inbox ----

void TKelEngine::HandleEvent(int32_t id, TEventData *data) {
  switch (id) {
  case kEvOpen: {
    auto *request = dynamic_cast<TOpenParams *>(data);
    if (!request) return;
    // A pause requested while an earlier open is pending is carried into the new request.
    const bool pauseAfter = fPending ? fPending->PauseAfter : fPauseRequest;
    if (request->ProjectText) {
      KelLog("TKelEngine: OpenShow Async");
      // The inbox keeps the event data, so its accessor and text are moved into a request of our
      // own.
      auto copy = std::make_unique<TOpenParams>();
      copy->RequestNumber = request->RequestNumber;
      copy->Position = request->Position;
      copy->Accessor = std::move(request->Accessor);
      copy->ProjectText = std::move(request->ProjectText);
      fPending = std::move(copy);
    } else {
      KelLog("TKelEngine: SetPosition Async");
      // A seek over a pending open keeps that open's accessor and text, and replaces only its
      // position and request number.
      if (!fPending) fPending = std::make_unique<TOpenParams>();
      fPending->RequestNumber = request->RequestNumber;
      fPending->Position = request->Position;
    }
    fPending->PauseAfter = pauseAfter;
    KelLog("TKelEngine: Current Pause Status: ", fPauseRequest);
    KelLog("TKelEngine: Async Pause Status: ", pauseAfter);
    return;
  }
  case kEvPause: {
    auto *mode = dynamic_cast<TModeData *>(data);
    if (!mode) return;
    // StopLoader drains the inbox during an open, so a pause can arrive while fCarriedOut is set;
    // it is then applied once the open has finished.
    if (fPending || fCarriedOut) {
      (fPending ? fPending.get() : fCarriedOut)->PauseAfter = mode->Paused;
      KelLog("TKelEngine: SetPauseEvent Async: ", mode->Paused);
    } else {
      KelLog("TKelEngine: Before Pause Status: ", fPauseRequest);
      fPauseRequest = mode->Paused;
      KelLog("TKelEngine: SetPauseEvent Direct: ", fPauseRequest);
    }
    return;
  }
  case kEvSlideList: {
    auto *list = dynamic_cast<TSlideData *>(data);
    KEL_ASSERT(list != nullptr && list->Containers.size() <= 3);
    ListArrived(list->Containers);
    return;
  }
  case kEvPointer: {
    auto *mouse = dynamic_cast<TMouseData *>(data);
    if (!mouse) return;
    fLastPointer.Shift = mouse->Shift;
    fLastPointer.X = mouse->X;
    fLastPointer.Y = mouse->Y;
    // The pointer is stored as a bare move, so DrawFrame can replay it as a hover.
    fLastPointer.Button = 0;
    fLastPointer.Kind = kPointerMove;
    // The window's own action for this event goes out only when nothing under the pointer handled
    // it.
    if (!PointerEvent(*mouse) && !mouse->Action.Empty()) DispatchAction(mouse->Action);
    return;
  }
  case kEvVolume:
    if (auto *change = dynamic_cast<TVolumeData *>(data)) ChangeVolume(*change);
    return;
  case kEvCapture: {
    auto *request = dynamic_cast<TCaptureRequest *>(data);
    CaptureImage(request ? request->Tag : 0);
    return;
  }
  case kEvCloseDialog:
    if (fOverlay) fOverlay->CloseDialog(-1);
    return;
  case kEvHelp:
    if (fOverlay && fLoader) fOverlay->ShowDialog(fLoader->Producer().CreateDialog(u"help"));
    return;
  default: KEL_ASSERT(false);
  }
}

void TKelEngine::ListArrived(const std::vector<TDrawContainer *> &containers) {
  std::vector<TDrawContainer *> previous = std::move(fHeld);
  fHeld = containers;
  // Slides the cache is about to free must leave the frame's item list first.
  bool dropped = false;
  for (TDrawContainer *c : previous)
    if (std::find(fHeld.begin(), fHeld.end(), c) == fHeld.end()) dropped = true;
  // The root is rebuilt empty whenever any slide left the list.
  if (dropped) fRoot.Build({}, nullptr, fClock);
  TDeviceDrawer *drawer = fController ? fController->Drawer() : nullptr;
  for (TDrawContainer *c : fHeld) {
    // Only slides new to this list are handled.
    if (std::find(previous.begin(), previous.end(), c) != previous.end() || !c->Slide) continue;
    // Resources are prepared now only while playing; for a paused show, SetActive prepares every
    // held slide when play starts.
    if (fPlaying && drawer) {
      c->Slide->PrepareResources(*drawer);
      KelLog("preload from callback.............");
    }
    if (drawer) c->Slide->UpdateMedia(*drawer, 0);
  }
  std::string line = ">>>>>>>>>>>>> slide list synched : ";
  for (TDrawContainer *c : fHeld)
    line += "  " + std::to_string(Round32(c->Start)) + "-" + std::to_string(Round32(c->EndWithNext));
  KelLog(line);
}

void TKelEngine::ProcessAsyncOpen() {
  // The request is taken out first, so a request arriving during the open becomes a fresh pending
  // one.
  std::unique_ptr<TOpenParams> request = std::move(fPending);
  fCarriedOut = request.get();
  KelLog("TKelEngine: Begin ProcessAsyncOpen");
  try {
    if (request->ProjectText) {
      KelLog("TKelEngine: Process AsyncEvent Open");
      OpenShow(std::move(request->Accessor), std::move(request->ProjectText), request->Position);
    } else {
      KelLog("TKelEngine: Process AsyncEvent SetPosition");
      SetActive(false);
      fPausedTime = request->Position;
      SetClock(request->Position);
      fLastReported = kForceReport;
      FindStops(request->Position);
      fWaiting = false;
    }
  } catch (...) {
    fCarriedOut = nullptr;
    throw;
  }
  fCurrentRequest = request->RequestNumber;
  KelLog("TKelEngine: Process AsyncEvent Curren Pause Status: ", fPauseRequest);
  fPauseRequest = request->PauseAfter;
  KelLog("TKelEngine: Process AsyncEvent New Pause Status: ", fPauseRequest);
  fCarriedOut = nullptr;
}

// ---- one step ----

void TKelEngine::MainLoop() {
  // A volume change reaches the player at the start of the next step.
  if (fMusic && fMusic->GetVolume() != fVolume) fMusic->SetVolume(fVolume);
  // A closed inbox leaves the thread idling, 1 ms per step.
  if (Inbox().Closed()) {
    SleepMs(1);
    return;
  }
  Inbox().Drain();
  if (fPending) ProcessAsyncOpen();
  if (fInitDrawerPending && fController) {
    fInitDrawerPending = false;
    fController->InitDrawer();
  }
  // A loader is started once; a terminated one is never started again.
  if (fLoader && !fLoader->Running() && !fLoader->Terminated()) fLoader->Start();

  int f = fController ? fController->GetState() : 0;

  bool active = !fPauseRequest && !fWaiting;
  if (active && fOverlay && fOverlay->IsPausingDialogOpen()) active = false;
  if (active) active = SlidesReady() && IsMusicReady();
  // No model, an inactive window for a show that pauses then, or a playing show that has reached
  // its end each stop play.
  if (!fModel || (fModel->PauseWhenInactive && !(f & kStateActive)) || (fPlaying && CheckEndOfShow())) active = false;

  if (!active) {
    if (fPlaying) {
      KelLog("TKelEngine.MainLoop: SetActive(False) - Stop by not NewActive");
      // Stopping forces one more frame, so the picture shows the stopped state.
      f |= kStateRedraw;
    }
    SetActive(false);
  }

  // A device that came back keeps play stopped for this step.
  if (HandleDeviceChange(f)) active = false;

  if (active && !fPlaying) {
    KelLog("TKelEngine.MainLoop: SetActive(True) - Start by NewActive");
    SetActive(true);
  }

  if (Terminated()) return;
  double t = GetShowTime();
  if (fOverlay) fOverlay->SetTime(t);
  double candidate = t;
  if (fPlaying && fStops.barrierActive && candidate >= fStops.barrierTime) {
    KelLog("TKelEngine.MainLoop: SetActive(False) - Stop by Barrier");
    active = false;
    SetActive(false);
    const double barrier = fStops.barrierTime;
    if (fStops.loopLength > 0) {
      while (candidate >= barrier) candidate -= fStops.loopLength;
      SetClock(candidate);
    } else {
      // Without a loop, the show waits at the barrier and the next barrier is searched from there.
      fWaiting = true;
      SetClock(barrier);
      FindBarrier(fStops, fModel, SlideActionsEnabled.load(), barrier);
    }
    fPausedTime = fClock;
    if (fMusic) fMusic->SetTime(fStops.barrierTime, fClock);
  } else {
    SetClock(candidate);
  }
  // A slow step can carry the clock over several slides' programs and the show's end at
  // once. Every program passed goes out, and before the end: a show that closes at its end
  // would otherwise close first and its last programs would never be offered.
  const bool ended = ClampToEnd();

  // Each FindRunAppPoint moves runAppTime on, so at most SlideCount programs go out in one step.
  for (int32_t n = fModel ? fModel->SlideCount : 0; fPlaying && n > 0 && fClock >= fStops.runAppTime; --n) {
    TKelActionInfo action{kActRunApp, 0, fStops.runAppProgram};
    FindRunAppPoint(fStops, fModel, SlideActionsEnabled.load(), fStops.runAppTime);
    // A run-app point with no program text is passed over without an action.
    if (!action.Text.empty()) DispatchAction(action);
  }
  if (ended) ReportEnd();

  // Nothing is drawn before the loader's first list.
  if (!fHeld.empty()) {
    if (CanDraw()) {
      DrawFrame((f & kStateRedraw) || (f & kStateLost));
    } else if (f & kStateRedraw) {
      // When the frame cannot be drawn yet but a redraw is due, the root lets go of the slides.
      fRoot.Build({}, nullptr, fClock);
    }
  }

  const double e = Now() - fLastTick;
  // A step under 17 ms sleeps 3 ms, a longer one only 1 ms.
  SleepMs(e < 17 ? 3 : 1);
  fLastTick = Now();

  ReportPosition();
}

// A device that was lost and is back gets the slides' resources again (the slides are laid
// out anew when the size changed); a resized window keeps its device and only lays the
// slides out again. True when the device came back (nothing plays in this step).
bool TKelEngine::HandleDeviceChange(int f) {
  // A new size always comes with the redraw flag (the device's bounds differ from the
  // screen's), so the size is looked at only then.
  TIntSize client = fController && (f & (kStateRedraw | kStateLost)) ? fController->ClientSize() : TIntSize{};
  const bool sizeChanged = fLoader && client.w >= 10 && client.h >= 10 && !(client == fLoader->OutputSize);
  if ((f & kStateReady) && (f & kStateLost)) {
    fFirstFrameReported = false;
    if (fPlaying) KelLog("TKelEngine.MainLoop: SetActive(False) - Stop by Reinited");
    SetActive(false);
    // Every held slide drops its resources for the old device.
    for (TDrawContainer *c : fHeld)
      if (c->Slide) c->Slide->ReleaseResources();
    if (sizeChanged) {
      KelLog("OpenInt on diff size: ", client.w, " ", client.h);
      Open(fModel, true, GetShowTime());
    }
    // The first held slide is left out here; SetActive prepares every held slide again when play
    // resumes.
    if (TDeviceDrawer *drawer = fController->Drawer())
      for (size_t i = 1; i < fHeld.size(); ++i)
        if (fHeld[i]->Slide) fHeld[i]->Slide->PrepareResources(*drawer);
    KelLog("DrawDevice Reinited (Slides:", fHeld.size(), ")");
    return true;
  }
  if ((f & kStateRedraw) && sizeChanged) {
    // A resized window keeps its GL device: the slides are laid out again for the new size.
    KelLog("OpenInt on diff size: ", client.w, " ", client.h);
    Open(fModel, true, GetShowTime());
  }
  return false;
}

void TKelEngine::ReportPosition() {
  // Example: with 1000 last reported, a clock of 1015 posts nothing, while 1025 posts 1025.
  if (std::abs(fClock - fLastReported) <= 20) return;
  fLastReported = Round32(fClock);
  PostToApplication(std::make_unique<TKelEventData>(
      kKindPosition,
      std::vector<int32_t>{fCurrentRequest, fLastReported, fModel ? Round32(fModel->TotalTime) : 0, 0}));
}

double TKelEngine::GetShowTime() {
  if (!fPlaying || !fMusic) return fPausedTime;
  // Music time minus the offset taken at play start gives the show time.
  return fInterpolator.Smooth(fMusic->GetTime() - fOffset);
}

void TKelEngine::SetActive(bool active) {
  if (active) {
    if (fPlaying) return;
    TDeviceDrawer *drawer = fController ? fController->Drawer() : nullptr;
    for (TDrawContainer *c : fHeld) {
      if (!c->Slide || !drawer) continue;
      c->Slide->PrepareResources(*drawer);
      KelLog("PreloadEx Time: ", fPausedTime - c->Start);
      // Each slide's media is moved to the paused time relative to the slide's start.
      c->Slide->UpdateMedia(*drawer, fPausedTime - c->Start);
    }
    if (fMusic) {
      // The player is told to stop at the current barrier.
      if (fMusic->LastEndTime() != fStops.barrierTime) fMusic->SetEndTime(fStops.barrierTime);
      fMusic->SetPlaying(true);
    }
    fPlaying = true;
    // The interpolator is still bypassed here.
    fOffset = fMusic ? fMusic->GetTime() - fPausedTime : 0;
    SetLoadProgressMode(2);
    fInterpolator.SetBypass(false);
  } else {
    if (!fPlaying) return;
    fInterpolator.SetBypass(true);
    fPlaying = false;
    if (fMusic) fMusic->SetPlaying(false);
    fPausedTime = fClock;
    SetLoadProgressMode(0);
    // A player that owns a replaced show's model is dropped on pause, and a fresh one is made for
    // the current model.
    if (fMusic && fMusic->OwnsModel && fOwnsModel) {
      fMusic.reset();
      if (fModel) fMusic = NewMusicPlayer(fModel);
    }
  }
}

bool TKelEngine::IsMusicReady() {
  if (!fMusic) return false;
  if (!fPlaying) {
    // While paused, the player follows the clock and the barrier, so it is ready at the right
    // place when play starts.
    if (fMusic->GetTime() != fClock || fMusic->LastEndTime() != fStops.barrierTime)
      fMusic->SetTime(fStops.barrierTime, fClock);
  }
  bool ready = fMusic->Ready();
  if (fPlaying && !ready) KelLog("TKelEngine.IsMusicReady: False");
  return ready;
}

bool TKelEngine::SlidesReady() const {
  if (fPlaying) return true;
  // A paused show waits until the cache holds its full depth of slides.
  if (!fLoader || static_cast<int32_t>(fHeld.size()) < fLoader->Cache().Depth()) return false;
  const TDrawContainer &first = *fHeld.front(), &last = *fHeld.back();
  // The clock must lie between the end of the first slide's entry effect and the end of the last
  // slide's transition.
  return first.Start + first.EffectTime <= fClock && fClock <= last.EndWithNext;
}

bool TKelEngine::CanDraw() const {
  if (fPlaying) return true;
  const double t = fClock;
  // With one or two slides held, drawing needs only the clock to lie inside them, not the full
  // cache depth.
  if (fHeld.size() == 1) {
    const TDrawContainer &f = *fHeld[0];
    return f.Start + f.EffectTime <= t && t <= f.End;
  }
  if (fHeld.size() == 2) {
    const TDrawContainer &f = *fHeld[0], &s = *fHeld[1];
    return f.Start + f.EffectTime <= t && t <= f.EndWithNext && s.Start <= t && t <= s.End;
  }
  return SlidesReady();
}

bool TKelEngine::CheckEndOfShow() {
  if (!ClampToEnd()) return false;
  ReportEnd();
  return true;
}

bool TKelEngine::ClampToEnd() {
  // A repeating show is never clamped to its end.
  if (!fLoader || !fModel || fModel->RepeatMode == TRepeatMode::Repeat || fClock <= fModel->TotalTime) return false;
  SetClock(fModel->TotalTime);
  return true;
}

void TKelEngine::ReportEnd() {
  if (fEndReported) return;
  fEndReported = true;
  const int32_t total = Round32(fModel->TotalTime);
  // The last value, 1, marks the report as the end of the show.
  PostToApplication(
      std::make_unique<TKelEventData>(kKindPosition, std::vector<int32_t>{fCurrentRequest, total, total, 1}));
}

void TKelEngine::DrawFrame(bool force) {
  // No frame is drawn when the root cannot be built from the held slides.
  if (!fRoot.Build(fHeld, fOverlay.get(), fClock)) return;
  if (!force && !fRoot.IsChanged()) return;
  TMouseData move;
  move.Shift = fLastPointer.Shift;
  move.X = fLastPointer.X;
  move.Y = fLastPointer.Y;
  // The pointer is replayed as a move, so hover states follow objects moving under a resting
  // pointer.
  PointerEvent(move);
  try {
    if (fModel) fRoot.TakeShowLook(*fModel);
    fRoot.SlideRect = ToRect(SlideRect());
    if (!fController || !fController->DrawRoot(fRoot)) return;
    if (OnFrameDrawn) OnFrameDrawn();
    // The first frame is reported once per open, and again after a device comes back
    // (HandleDeviceChange resets the flag).
    if (!fFirstFrameReported) {
      PostToApplication(std::make_unique<TKelEventData>(kKindFirstFrame, std::vector<int32_t>{}));
      fFirstFrameReported = true;
    }
  } catch (const std::exception &e) {
    KelLog("Frame dropped: ", e.what());
  }
}

bool TKelEngine::PointerEvent(const TMouseData &e) {
  TKelActionInfo action;
  bool overAction = false;
  std::string className;
  bool handled = false;
  if (fOverlay) {
    TKelObject *object = nullptr;
    // The overlay gets the event first; the slides see it only when the overlay did not handle it.
    handled = fOverlay->PointerEvent(e.Shift, e.X, e.Y, e.Button, e.Kind, object, action);
    if (handled && object && !object->Action.empty()) {
      overAction = true;
      className = TypeName(typeid(*object));
    } else if (fOverlay->NavPanelState() == 2) {
      className = "NavPanel";
    }
  }
  // A clock of 0 counts as 0.1, so a slide starting at 0 passes the Start < u test.
  const double u = fClock == 0 ? 0.1 : fClock;
  // The slides are searched from the last held one backwards, until one gives an action.
  for (size_t i = fHeld.size(); !handled && i-- > 0;) {
    TDrawContainer &c = *fHeld[i];
    if (!(c.Start < u && u <= c.End + c.NextEffectTime) || !c.Slide || !SlidePointer) continue;
    TKelObject *object = SlidePointer(*c.Slide, e.Shift, e.X, e.Y, e.Kind, e.Button, action);
    if (!action.Empty()) handled = true;
    if (object && !object->Action.empty()) {
      overAction = true;
      className = TypeName(typeid(*object));
    }
  }
  fPointerOverAction = overAction;
  {
    std::lock_guard lock(fClassLock);
    fClassName = className;
  }
  // An empty action dispatches nothing and returns false.
  return DispatchAction(action);
}

bool TKelEngine::DispatchAction(const TKelActionInfo &action) {
  if (action.Empty()) return false;
  const int32_t kind = action.Kind;
  // Navigation closes the overlay's dialogs before it goes to the application.
  if (fOverlay && (kind == kActPrevSlide || kind == kActNextSlide || kind == kActGotoSlide || kind == kActRunShow))
    fOverlay->CloseDialogsOnNavigation();
  if (kind == kActHelp || kind == kActOpenDialog) {
    if (fOverlay && fLoader)
      fOverlay->ShowDialog(fLoader->Producer().CreateDialog(kind == kActHelp ? u"help" : action.Text));
    return true;
  }
  if (kind == kActCloseDialog && fOverlay && fOverlay->DialogCount() > 0) {
    fOverlay->CloseDialog(-1);
    return true;
  }
  // The panel's own events need nothing of the main window (and come with every frame
  // while the pointer rests on the panel).
  if (kind == kActPanelUsed) return true;
  std::unique_ptr<TEventData> text;
  if (!action.Text.empty()) text = std::make_unique<TStrValue>(action.Text);
  // Everything else goes to the application as its kind, its number and any text.
  PostToApplication(
      std::make_unique<TKelEventData>(kKindAction, std::vector<int32_t>{kind, action.Number}, std::move(text)));
  return true;
}

void TKelEngine::CaptureImage(int32_t tag) {
  // Navigation is hidden for the capture and restored afterwards, whether or not an image was
  // made.
  bool hide = fOverlay ? fOverlay->HideNavigation : false;
  if (fOverlay) fOverlay->HideNavigation = true;
  std::unique_ptr<TBitmap> image;
  if (fController && fController->Drawer() && fRoot.Build(fHeld, fOverlay.get(), fClock)) {
    if (fModel) fRoot.TakeShowLook(*fModel);
    fRoot.SlideRect = ToRect(SlideRect());
    image = fController->Capture(fRoot);
  }
  if (fOverlay) fOverlay->HideNavigation = hide;
  if (image) {
    KelLog("********************* Image ", image->Width(), "x", image->Height());
    PostToApplication(std::make_unique<TKelEventData>(kKindImage, std::vector<int32_t>{tag},
                                                      std::make_unique<TImageValue>(std::move(image))));
  } else {
    KelLog("********************* Image not Assigned");
  }
}

} // namespace kel
