// The show viewer: the engine's partner on the user-interface thread. It creates the
// window's draw device and the engine on the first show, hands shows and requests to the
// engine as inbox events, receives the engine's reports, and sizes and places the window
// for the window mode the show asks for, on the monitor the command line chooses.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/kel_engine.h"
#include "engine/main_form.h"
#include "engine/window_placement.h"

namespace kel {

class TApplication;
class TGLContext;

// What the viewer needs of the show window.
class IShowWindow {
public:
  virtual ~IShowWindow() = default;
  virtual std::vector<TMonitor> Monitors() = 0;
  virtual TIntSize PrimaryScreen() = 0;
  // What a frame with a caption adds to the client size.
  virtual TIntSize FrameExtra() = 0;
  virtual void Apply(const TWindowPlacement &placement) = 0;
  virtual void ShowWindow() = 0;
  virtual bool Visible() = 0;
  // The draw device's context; nullptr gives an engine that draws nothing.
  virtual TGLContext *Context() = 0;
  // Any thread: the window has the input focus.
  virtual bool IsForeground() = 0;
};

// The tag of the pictures the main window asks for (the print action).
inline constexpr int32_t kImageForPrinting = 0;

class TKelShowViewer : public IShowViewer {
public:
  TKelShowViewer(TApplication &application, IShowWindow &window, const TCommandsStorage &commands);
  ~TKelShowViewer() override;

  // IShowViewer (the main window's view of the viewer).
  bool IsPlaying() const override { return !fPaused; }
  void SetPlaying(bool playing) override { SetPaused(!playing); }
  void Open(TKelShowLocator &locator) override;
  void Seek(int32_t ms) override { SetPosition(ms); }
  int32_t Position() const override { return fPosition; }
  void Shutdown() override;

  void StartShow(const TFileAccessor &accessor, const TIniFile &projectText, int32_t position);
  void SetPosition(int32_t ms);
  void SetPaused(bool paused);
  void SetPositionAndPause(int32_t ms, bool paused) {
    SetPosition(ms);
    SetPaused(paused);
  }
  void SendPointer(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind,
                   const TKelActionInfo &action) override;
  void SendPointer(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind) {
    SendPointer(shift, x, y, button, kind, {});
  }
  // The volume and mute keys: a step of the show's volume, or mute and back.
  void ChangeVolume(float step);
  void ToggleMute();
  // A remote control's volume: the show's level from 0 to 1 (the engine takes it at its next
  // step), and the level now (1 before the engine exists).
  void SetVolume(float level);
  float Volume() const;
  void ShowHelp() override;
  void CloseDialog() override;
  // The main window's request (printing) has tag kImageForPrinting.
  void RequestImage() override { RequestImage(kImageForPrinting); }
  // The picture on screen, answered through OnImage with the same tag; nothing without a
  // running engine.
  void RequestImage(int32_t tag);
  bool IsDialogOpen() const override { return fEngine && fEngine->IsDialogOpen(); }
  bool WaitingAtBarrier() const override { return fEngine && fEngine->Waiting(); }
  void ReleaseBarrier() override {
    if (fEngine) fEngine->ReleaseBarrier();
  }
  void SetSlideActions(bool enabled);
  // The window's refresh notification (exposed, resized).
  void DeviceRefresh();

  TKelEngine *Engine() const { return fEngine.get(); }
  int32_t Total() const { return fTotal; }

  std::function<void(int32_t position, bool finished)> OnPosition;
  std::function<void(const TKelActionInfo &action)> OnAction;
  std::function<void(TBitmap &image, int32_t tag)> OnImage;
  // Tests give a draw controller of their own.
  std::function<std::unique_ptr<IDrawController>()> ControllerFactory;
  // Given to the engine: the slides' pointer handling, and a hook after every frame.
  TSlidePointerFn SlidePointer;
  std::function<void()> OnFrameDrawn;
  // The screen's vertical pixels per inch over 96, for the engine.
  double DpiScale = 1;

  void PlaceWindow(int32_t width, int32_t height, int32_t mode);

private:
  void CreateEngine(const TIniFile *projectText);
  void EngineEvent(TKelEventData &event);

  TApplication &fApplication;
  IShowWindow &fWindow;
  const TCommandsStorage &fCommands;
  std::unique_ptr<TKelEngine> fEngine;
  TKelDrawController *fController = nullptr;
  bool fPaused = true;
  int32_t fPosition = 0, fTotal = 0;
  bool fSlideActions = true;
};

} // namespace kel
