// The main window's input: keys, pointer and wheel turned into actions, and the actions
// carried out (seek, pause, close, launch, other shows).
#include <algorithm>

#include "core/log.h"
#include "engine/main_form.h"
#include "engine/mouse_monitor.h"
#include "engine/slide_navigation.h"
#include "model/kel_source.h"

namespace kel {

namespace {

// Modifier bits a wheel event must show for the slide-by-slide form: Ctrl alone.
constexpr uint8_t kWheelSlideModifiers = kModCtrl;
constexpr int32_t kWheelStepMs = 700;

} // namespace

void TMainForm::SetRunPolicy(TRunPolicy policy) {
  fConsent.Policy = policy;
  // Another show opened by a new instance of the player is held to the same say.
  fLauncher.PlayerSwitches.clear();
  if (policy == TRunPolicy::Never) fLauncher.PlayerSwitches.push_back("-norun");
  if (policy == TRunPolicy::Always) fLauncher.PlayerSwitches.push_back("-allowrun");
}

void TMainForm::RunPaused(const std::function<void()> &dialog) {
  struct TResume {
    IShowViewer &viewer;
    const bool wasPlaying;
    ~TResume() {
      if (wasPlaying) viewer.SetPlaying(true);
    }
  } resume{fViewer, fViewer.IsPlaying()};
  if (resume.wasPlaying) fViewer.SetPlaying(false);
  dialog();
}

TRunAnswer TMainForm::AskPaused(const TLaunch &launch) {
  // The show waits while the viewer decides.
  TRunAnswer answer = TRunAnswer::No;
  RunPaused([&] { answer = fDesktop.AskToRun(launch); });
  return answer;
}

int32_t TMainForm::NextSlideTime(int32_t position, bool paused) {
  TKelSource *model = Model();
  return model ? kel::NextSlideTime(*model, position, paused) : position;
}

int32_t TMainForm::PrevSlideTime(int32_t position) {
  TKelSource *model = Model();
  return model ? kel::PrevSlideTime(*model, position) : 0;
}

int32_t TMainForm::SlideIndexByName(const UString &name) {
  TKelSource *model = Model();
  return model ? kel::SlideIndexByName(*model, name) : -1;
}

void TMainForm::OnKey(uint8_t modifiers, int32_t keyCode, uint8_t eventKind) {
  if (fBusy > 0) return;
  const bool pressed = eventKind == kKeyPress;
  if (fStartupMode && pressed && keyCode == kVkReturn) {
    PerformAction({kActCloseDialog, 0, {}}); // the startup window is confirmed
    return;
  }
  if (fViewer.IsDialogOpen()) {
    if (pressed && keyCode == kVkEscape) fViewer.CloseDialog();
    if (keyCode != kVkF1) return;
  }
  if (!fLocator) return;
  if (const TKeyMap *binding = fInput.FindKey(modifiers, keyCode, eventKind); binding && !binding->Action.Empty()) {
    if (binding->Action.Kind == kActHelp) {
      fViewer.ShowHelp();
      return;
    }
    PerformAction(binding->Action);
  }
  // A show the user may not steer still goes on from a slide that waits.
  if (!fInput.ControlPermitted() && pressed && ReleasesBarrier(keyCode) && fViewer.WaitingAtBarrier())
    fViewer.ReleaseBarrier();
}

void TMainForm::OnPointer(uint8_t modifiers, int32_t x, int32_t y, int32_t button, uint8_t kind, int64_t nowMs) {
  if (fBusy > 0) return;
  // Nothing of the first second after the window appeared: the click that started the
  // show must not act in it.
  if (fMouse && !fMouse->AcceptsClick(nowMs)) return;
  TKelActionInfo action;
  if (fLocator) action = fInput.MouseAction(modifiers, x, y, button, kind, nowMs);
  const bool cursorShown = !fMouse || !fMouse->Hidden();
  if (cursorShown || action.Kind == kActHelp) {
    fViewer.SendPointer(modifiers, x, y, button, kind, action);
  } else if (!action.Empty()) {
    PerformAction(action); // a hidden cursor's click acts at once; the show does not see it
  }
}

void TMainForm::OnWheel(uint8_t modifiers, int32_t, int32_t, int32_t notches) {
  if (fBusy > 0 || notches == 0 || !fWheelAllowed || !fLocator) return;
  const int32_t position = fViewer.Position();
  if (modifiers == kWheelSlideModifiers) {
    const bool paused = !fViewer.IsPlaying();
    fViewer.Seek(notches < 0 ? NextSlideTime(position, paused) : PrevSlideTime(position));
    return;
  }
  const int64_t target = int64_t{position} - int64_t{notches} * kWheelStepMs;
  if (target >= 0 && target <= INT32_MAX) fViewer.Seek(static_cast<int32_t>(target));
}

bool TMainForm::PerformViewerAction(const TKelActionInfo &action) {
  if (fInAction) {
    KelLog("Action dropped while another runs: ", action.Kind);
    return false;
  }
  fInAction = true;
  bool handled = false;
  try {
    handled = PerformAction(action);
  } catch (...) {
    fInAction = false;
    throw;
  }
  fInAction = false;
  return handled;
}

bool TMainForm::PerformAction(const TKelActionInfo &action) {
  if (fBusy > 0 || !fLocator) return false;
  const int32_t position = fViewer.Position();
  const bool paused = !fViewer.IsPlaying();
  switch (action.Kind) {
  case kActExit:
    fUserClose = true;
    fDesktop.CloseWindow();
    return true;
  case kActPrevSlide: fViewer.Seek(PrevSlideTime(position)); return true;
  case kActNextSlide:
    if (fViewer.WaitingAtBarrier()) fViewer.ReleaseBarrier();
    else fViewer.Seek(NextSlideTime(position, paused));
    return true;
  case kActPause:
    if (fViewer.WaitingAtBarrier()) fViewer.ReleaseBarrier();
    else fViewer.SetPlaying(paused);
    return true;
  case kActPrint: fViewer.RequestImage(); return true;
  case kActGotoSlide: {
    int32_t index = -1;
    if (action.Number == -1) {
      index = SlideIndexByName(action.Text);
    } else if (TKelSource *model = Model()) {
      // A number beyond the show goes to its last slide, not into a later pass.
      index = std::min<int64_t>(int64_t{action.Number} - 1, model->SlideCount - 1);
    }
    fViewer.Seek(SlideStartTime(index));
    return true;
  }
  case kActWebSite: fLauncher.OpenAddress(action.Text, false); return true;
  case kActWriteMail: fLauncher.OpenAddress(action.Text, true); return true;
  case kActRunApp: fLauncher.LaunchCommands(action.Text, BaseFolder()); return true;
  case kActRunAppAndExit:
    fDesktop.CloseWindow();
    fLauncher.LaunchCommands(action.Text, BaseFolder());
    return true;
  case kActRunShow:
  case kActRunShowAndReturn: RunPresentation(action.Text, action.Kind == kActRunShowAndReturn); return true;
  case kActStop:
    fViewer.SetPlaying(false);
    fViewer.Seek(0);
    return true;
  case kActCloseDialog:
    fUserClose = true;
    fExitCode = 1;
    fDesktop.CloseWindow();
    return true;
  case kActSeek: fViewer.Seek(action.Number); return true;
  default: return false;
  }
}

} // namespace kel
