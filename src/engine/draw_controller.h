// Between the engine and the window's draw device: creates and initialises the drawer,
// records device loss and refresh requests, and condenses them with the window's
// foreground state into the flags the engine polls every step.
//
// The engine thread draws; the window's thread only sets the refresh flag. The GL
// context belongs to the drawing thread: the drawer is initialised there, and the context
// is let go when that thread ends.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "model/slide_area.h"
#include "render/3d_drawer.h"

namespace kel {

class TRootItem;

// State flags of GetState.
enum : int { kStateReady = 1, kStateLost = 2, kStateRedraw = 4, kStateActive = 8 };

// What the engine needs of its draw controller (tests give a recording one).
class IDrawController {
public:
  virtual ~IDrawController() = default;
  virtual void InitDrawer() = 0;
  virtual TIntSize ClientSize() = 0;
  virtual int GetState() = 0;
  // Draws the root as one frame; false when nothing could be drawn.
  virtual bool DrawRoot(TRootItem &root) = 0;
  // Draws the root as a still and reads it back; nullptr when that failed.
  virtual std::unique_ptr<TBitmap> Capture(TRootItem &root) = 0;
  // Nullptr before InitDrawer.
  virtual TDeviceDrawer *Drawer() = 0;
  // The drawing thread ends.
  virtual void ThreadEnds() {}
};

class TKelDrawController : public IDrawController {
public:
  TKelDrawController(TDrawDevice *device, bool ownsDevice);
  ~TKelDrawController() override;

  void InitDrawer() override;
  TIntSize ClientSize() override;
  int GetState() override;
  bool DrawRoot(TRootItem &root) override;
  std::unique_ptr<TBitmap> Capture(TRootItem &root) override;
  TDeviceDrawer *Drawer() override { return fDrawer.get(); }
  void ThreadEnds() override;

  // The drawer's screen reports a lost device.
  void RndLost();
  // The window asks for the picture again (exposed, resized).
  void DeviceRefresh();

  // Whether the window is the foreground window (the window's thread answers).
  std::function<bool()> IsForeground;

private:
  std::unique_ptr<T3DDrawer> fDrawer;
  TDrawDevice *fDevice;
  bool fOwnsDevice;
  std::atomic<bool> fLost{false}, fRefresh{false};
};

} // namespace kel
