// The show engine: plays one opened show at a time on a thread of its own. It owns the
// show model, the slide loader that keeps the next slides prepared, the music player that
// supplies the show clock, the overlay and the draw controller. It decides when the show
// runs and when it stands still (pause, a slide that waits or loops, slides or music not
// ready, an inactive window, a lost device, the end of the show), keeps the clock, fires
// the slides' start-a-program points, and draws frames at a paced rate, skipping frames in
// which nothing changed.
//
// The viewer talks to the engine only through its inbox; the engine reports through the
// application's event queue.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compose/root_item.h"
#include "engine/draw_controller.h"
#include "engine/frame_interpolator.h"
#include "engine/kel_engine_types.h"
#include "engine/kel_slide_loader.h"
#include "engine/show_clock.h"
#include "engine/stop_points.h"
#include "engine/overlay.h"

namespace kel {

class TKelEngine : public TCustomKelEngine {
public:
  TKelEngine(TApplication *application, std::unique_ptr<IDrawController> controller, bool pauseRequest);
  ~TKelEngine() override;

  // Only while the engine thread is not running; later opens go through event 102.
  // Fails "Assertion failure" without a project text; a show without slides fails
  // "No Slides in Presentation".
  void OpenShow(std::unique_ptr<TFileAccessor> accessor, std::unique_ptr<TIniFile> projectText, int32_t position);
  // Stops the thread, then the loader and the music player.
  void Stop();

  bool IsDialogOpen() const { return fOverlay && fOverlay->IsDialogOpen(); }
  bool PointerOverAction() const { return fPointerOverAction.load(); }
  std::string PointerClassName() const;

  std::atomic<bool> SlideActionsEnabled{true};
  // Settings read before the thread starts.
  bool Cover = false;            // the command line's "cover"
  TIntSize ScreenSize{640, 480}; // the primary screen's
  double DpiScale = 1;           // its vertical pixels per inch over 96
  TShowClockFactory ShowClockFactory;
  TSlidePointerFn SlidePointer;
  // The program clock for pacing (ms).
  std::function<double()> Now;
  // Engine thread, after every frame that reached the screen (measurements).
  std::function<void()> OnFrameDrawn;

  // One step of the engine's work, for tests that drive the engine without its thread.
  void Step() { MainLoop(); }

  // State for tests and the window.
  bool Playing() const { return fPlaying; }
  bool PauseRequest() const { return fPauseRequest; }
  // Any thread.
  float Volume() const { return fVolume.load(); }
  bool Waiting() const { return fWaiting.load(); }
  // Any thread: a show waiting at a slide's end goes on at the next step.
  void ReleaseBarrier() { fWaiting = false; }
  double Clock() const { return fClock; }
  int32_t CurrentRequest() const { return fCurrentRequest; }
  size_t HeldCount() const { return fHeld.size(); }
  const TRepStopInfo &Stops() const { return fStops; }
  TKelSource *Model() const { return fModel; }
  TKelSlideLoader *Loader() const { return fLoader.get(); }
  TShowOverlay *Overlay() const { return fOverlay.get(); }
  IShowClock *Music() const { return fMusic.get(); }
  TRootItem &Root() { return fRoot; }

protected:
  void HandleEvent(int32_t id, TEventData *data) override;
  void OnStart() override;
  void OnStop() override;
  void MainLoop() override;

private:
  void Open(TKelSource *model, bool reopen, double t);
  void StopLoader(bool freeLoader, bool freeMusic);
  void ProcessAsyncOpen();
  void SetActive(bool active);
  bool IsMusicReady();
  bool SlidesReady() const;
  bool CanDraw() const;
  bool CheckEndOfShow();
  bool ClampToEnd();
  void ReportEnd();
  void DrawFrame(bool force);
  bool PointerEvent(const TMouseData &e);
  bool DispatchAction(const TKelActionInfo &action);
  void CaptureImage(int32_t tag);
  double GetShowTime();
  void SetClock(double t);
  void ChangeVolume(const TVolumeData &change);
  void FindStops(double t);
  bool HandleDeviceChange(int state);
  void ReportPosition();
  std::unique_ptr<IShowClock> NewMusicPlayer(TKelSource *model);
  void ContainerCreated(TDrawContainer &container);
  void ListArrived(const std::vector<TDrawContainer *> &containers);
  TIntRect SlideRect() const;

  TKelSource *fModel = nullptr;
  bool fOwnsModel = false;
  bool fPauseRequest;
  TFrameInterpolator fInterpolator;
  int32_t fCurrentRequest = 0;
  std::unique_ptr<TOpenParams> fPending;
  TOpenParams *fCarriedOut = nullptr;
  std::unique_ptr<IDrawController> fController;
  TRootItem fRoot;
  bool fPlaying = false;
  double fPausedTime = 0, fOffset = 0;
  double fClock = 0;
  std::unique_ptr<IShowClock> fMusic;
  std::unique_ptr<TShowOverlay> fOverlay;
  std::unique_ptr<TKelSlideLoader> fLoader;
  std::vector<TDrawContainer *> fHeld;
  bool fFirstFrameReported = false;
  int32_t fLastReported = -2147483647;
  TMouseData fLastPointer;
  TRepStopInfo fStops;
  std::atomic<bool> fWaiting{false};
  bool fEndReported = false;
  std::atomic<float> fVolume{1.0f}; // read by the window's thread too (a remote control)
  float fMutedVolume = 0; // the volume the mute key silenced
  double fLastTick = 0;
  bool fInitDrawerPending = false;
  std::atomic<bool> fPointerOverAction{false};
  mutable std::mutex fClassLock;
  std::string fClassName;
};

} // namespace kel
