/*
 * Drives the show engine from the user-interface thread. The first StartShow creates the draw
 * controller and the engine and places the window. Later shows and user requests go to the
 * engine's inbox as events. The engine's callbacks report position, actions, captured images and
 * window-mode changes back. fPosition and fPaused hold what was last posted or reported, so
 * queries are answered without asking the engine.
 */
#include "engine/show_viewer.h"

#include "core/log.h"
#include "engine/application.h"
#include "platform/gl_context.h"
#include "render/gl_device.h"
#include "show/file_accessor.h"
#include "text/ini_file.h"

namespace kel {

TKelShowViewer::TKelShowViewer(TApplication &application, IShowWindow &window, const TCommandsStorage &commands)
    : fApplication(application), fWindow(window), fCommands(commands) {}

// Stops the engine first, because its callbacks capture this.
TKelShowViewer::~TKelShowViewer() { Shutdown(); }

void TKelShowViewer::Shutdown() {
  if (fEngine) fEngine->Stop();
}

void TKelShowViewer::Open(TKelShowLocator &locator) {
  // A locator without project text opens nothing; otherwise the show starts at 0 ms.
  if (!locator.ProjectText()) return;
  StartShow(locator.Accessor(), *locator.ProjectText(), 0);
}

void TKelShowViewer::CreateEngine(const TIniFile *projectText) {
  std::unique_ptr<IDrawController> controller;
  // A test factory replaces the GL controller, and fController then stays null, so DeviceRefresh
  // and PlaceWindow refresh no device.
  if (ControllerFactory) {
    controller = ControllerFactory();
  } else {
    TDrawDevice *device = nullptr;
    if (TGLContext *context = fWindow.Context()) device = new TGLDrawDevice(*context);
    auto own = std::make_unique<TKelDrawController>(device, true);
    own->IsForeground = [this] { return fWindow.IsForeground(); };
    // Non-owning pointer; the engine owns the controller after the move below.
    fController = own.get();
    controller = std::move(own);
  }
  fEngine = std::make_unique<TKelEngine>(&fApplication, std::move(controller), true);
  fEngine->OnFirstFrame = [this] {
    if (!fWindow.Visible()) fWindow.ShowWindow();
  };
  fEngine->OnPosition = [this](int32_t position, bool finished, int32_t total) {
    fPosition = position;
    fTotal = total;
    if (OnPosition) OnPosition(position, finished);
  };
  fEngine->OnEvent = [this](TKelEventData &event) { EngineEvent(event); };
  // Settings made before the engine existed are copied into it here.
  fEngine->SlideActionsEnabled = fSlideActions;
  fEngine->Cover = fCommands.Exists(u"cover");
  fEngine->ScreenSize = fWindow.PrimaryScreen();
  fEngine->DpiScale = DpiScale;
  if (SlidePointer) fEngine->SlidePointer = SlidePointer;
  fEngine->OnFrameDrawn = OnFrameDrawn;

  if (!projectText) return;
  // opt_scr_full 1 (the default) fills the primary screen in mode 0. Any other value gives
  // opt_scr_width by opt_scr_height (640 by 480 by default), borderless (mode 2) unless
  // opt_withoutborder is false (mode 1).
  int32_t full = projectText->ReadInteger(u"main", u"opt_scr_full", 1);
  if (full == 1) {
    TIntSize screen = fWindow.PrimaryScreen();
    PlaceWindow(screen.w, screen.h, 0);
  } else {
    int32_t w = projectText->ReadInteger(u"main", u"opt_scr_width", 640);
    int32_t h = projectText->ReadInteger(u"main", u"opt_scr_height", 480);
    PlaceWindow(w, h, projectText->ReadBool(u"main", u"opt_withoutborder", true) ? 2 : 1);
  }
}

void TKelShowViewer::StartShow(const TFileAccessor &accessor, const TIniFile &projectText, int32_t position) {
  // Only the first show creates the engine and places the window; later shows reuse it.
  if (!fEngine) CreateEngine(&projectText);
  // Copies of the accessor and project text go to the engine, so the caller's objects need not
  // outlive the request.
  std::unique_ptr<TFileAccessor> own = accessor.Clone();
  auto copy = std::make_unique<TIniFile>();
  copy->CopyFrom(projectText);
  // A running engine takes the new show through its inbox; a stopped one opens it directly and is
  // started.
  if (fEngine->Running()) {
    auto request = std::make_unique<TOpenParams>();
    request->RequestNumber = fEngine->NextRequestNumber();
    request->Accessor = std::move(own);
    request->ProjectText = std::move(copy);
    request->Position = position;
    fEngine->Inbox().Post(kEvOpen, std::move(request));
  } else {
    fEngine->OpenShow(std::move(own), std::move(copy), position);
    fEngine->Start();
  }
}

void TKelShowViewer::SetPosition(int32_t ms) {
  // Ignores negative times and calls made before any show. The seek is an open request that sets
  // only a new request number and the position. fPosition is set at once, so Position() shows the
  // seek before the engine reports.
  if (ms < 0 || !fEngine) return;
  auto request = std::make_unique<TOpenParams>();
  request->RequestNumber = fEngine->NextRequestNumber();
  request->Position = ms;
  fEngine->Inbox().Post(kEvOpen, std::move(request));
  fPosition = ms;
}

void TKelShowViewer::SetPaused(bool paused) {
  // Repeats are dropped, so one pause event is posted per change; fPaused starts true.
  if (paused == fPaused) return;
  fPaused = paused;
  if (fEngine) fEngine->Inbox().Post(kEvPause, std::make_unique<TModeData>(paused));
}

void TKelShowViewer::SendPointer(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind,
                                 const TKelActionInfo &action) {
  if (!fEngine || !fEngine->Running()) return;
  auto data = std::make_unique<TMouseData>();
  data->Shift = shift;
  data->X = x;
  data->Y = y;
  data->Button = button;
  data->Kind = kind;
  data->Action = action;
  fEngine->Inbox().Post(kEvPointer, std::move(data));
}

void TKelShowViewer::ChangeVolume(float step) {
  if (fEngine) fEngine->Inbox().Post(kEvVolume, std::make_unique<TVolumeData>(TVolumeData::Step(step)));
}

void TKelShowViewer::SetVolume(float level) {
  if (fEngine) fEngine->Inbox().Post(kEvVolume, std::make_unique<TVolumeData>(TVolumeData::To(level)));
}

float TKelShowViewer::Volume() const { return fEngine ? fEngine->Volume() : 1.0f; }

void TKelShowViewer::ToggleMute() {
  if (fEngine) fEngine->Inbox().Post(kEvVolume, std::make_unique<TVolumeData>(TVolumeData::Mute()));
}

void TKelShowViewer::ShowHelp() {
  if (fEngine) fEngine->Inbox().Post(kEvHelp);
}

void TKelShowViewer::CloseDialog() {
  if (fEngine) fEngine->Inbox().Post(kEvCloseDialog);
}

void TKelShowViewer::RequestImage(int32_t tag) {
  if (fEngine && fEngine->Running()) fEngine->Inbox().Post(kEvCapture, std::make_unique<TCaptureRequest>(tag));
}

void TKelShowViewer::SetSlideActions(bool enabled) {
  // Kept so that an engine created later starts with the same setting.
  fSlideActions = enabled;
  if (fEngine) fEngine->SlideActionsEnabled = enabled;
}

void TKelShowViewer::DeviceRefresh() {
  if (fController) fController->DeviceRefresh();
}

void TKelShowViewer::EngineEvent(TKelEventData &event) {
  switch (event.Kind) {
  case kKindAction: {
    TKelActionInfo action;
    // Value(0) and Value(1) carry the action's kind and number; a string payload carries its text.
    action.Kind = event.Value(0);
    action.Number = event.Value(1);
    if (auto *text = dynamic_cast<TStrValue *>(event.Payload.get())) action.Text = text->Text;
    if (OnAction) OnAction(action);
    break;
  }
  case kKindImage:
    // Forwarded only when the payload is an image holding a bitmap and OnImage is set; Value(0) is
    // the requested tag.
    if (auto *image = dynamic_cast<TImageValue *>(event.Payload.get()); image && image->Image && OnImage)
      OnImage(*image->Image, event.Value(0));
    break;
  case kKindWindowMode: PlaceWindow(event.Value(0), event.Value(1), event.Value(2)); break;
  default: break;
  }
}

void TKelShowViewer::PlaceWindow(int32_t width, int32_t height, int32_t mode) {
  TWindowPlacement placement =
      kel::PlaceWindow(width, height, mode, fCommands, fWindow.Monitors(), mode == 1 ? fWindow.FrameExtra() : TIntSize{});
  fWindow.Apply(placement);
  if (fController) fController->DeviceRefresh();
}

} // namespace kel
