// The drawing interface: the one object through which slides, transitions, video and the
// overlay put pixels on the screen. TDeviceDrawer is abstract and API-free; T3DDrawer
// (3d_drawer.h) implements it on the 3D screen.
//
// Threads: the engine thread draws. Every operation takes DeviceMutex(); drawing an item
// at top level also holds the frame lock (FrameMutex()) for the whole frame. Operations
// other than Init, Close and the setters fail "Assertion failure" before Init.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>

#include "render/3d_device.h"
#include "render/texture_pools.h"

namespace kel {

class TDeviceDrawer;

// Anything the drawer can draw: a slide, an object host, the logo overlay.
class TDrawItem {
public:
  virtual ~TDrawItem() = default;
  // True when either dirty flag is set.
  virtual bool NeedsDrawing() const { return Dirty || ContentDirty; }
  // Whether the item follows its own changes; only then is SameAsLastDraw asked, and a
  // transition keeps its rendering from frame to frame.
  virtual bool TellsChanges() const { return false; }
  // True when drawing the item again would give the pixels of its last draw: nothing moved,
  // faded or changed its content since.
  virtual bool SameAsLastDraw() const { return false; }
  // The item's number: a slide's sharpness (> 0 blur, < 0 sharpen).
  virtual double Number() const { return 0.0; }
  // Called after a top-level draw, also when the draw failed.
  std::function<void()> AfterDraw;
  virtual void Draw(TDeviceDrawer &drawer) = 0;
  bool Dirty = false;
  bool ContentDirty = false;
};

// Base of a transition's parameters; the slide model derives its filter from it and the
// transition runner draws the two items.
class TFilterParams {
public:
  virtual ~TFilterParams() = default;
  // Draws the transition from `from` to `to`; the default shows `to`.
  virtual void DrawTransition(TDeviceDrawer &drawer, TDrawItem *from, TDrawItem *to);
};

// The process-wide lock held for a whole top-level frame.
std::recursive_mutex &FrameMutex();

// Frame callback codes.
enum : int { kFrameBegin = 0, kFrameSharpness = 1, kFrameEnd = 3 };
using TFrameCallback = std::function<void(int code, TDrawItem *item)>;

class TDeviceDrawer {
public:
  virtual ~TDeviceDrawer() = default;

  // Frame bracket.
  virtual void BeginDraw() = 0;
  virtual void EndDraw() = 0;
  // Ends the scene; presents unless a still is being captured. False when nothing could
  // be drawn.
  virtual bool Present() = 0;
  virtual bool IsReady() = 0;
  // Draws an item: nested inside an open frame it just draws itself; at top level the
  // frame is opened, drawn, closed and presented (the result is Present's).
  virtual bool DrawItem(TDrawItem &item);
  virtual void DrawTransition(TDrawItem *from, TDrawItem *to, TFilterParams &filter) {
    filter.DrawTransition(*this, from, to);
  }

  // The drawing area: logical viewport and logical size mapping slide coordinates on the
  // device (an empty viewport is the whole device).
  void SetLogicalViewport(const TRect &viewport, int logicalWidth, int logicalHeight) {
    LogicalViewport = viewport;
    LogicalWidth = logicalWidth;
    LogicalHeight = logicalHeight;
  }
  virtual void SetClipRect(const TRect &rect) { ClipRect = rect; }
  void SetCameraShift(float x, float y) {
    CameraShiftX = x;
    CameraShiftY = y;
    HasCameraShift = x != 0 || y != 0;
  }

  float CameraShiftX = 0, CameraShiftY = 0;
  bool HasCameraShift = false;
  TRect LogicalViewport;
  int LogicalWidth = 0, LogicalHeight = 0;
  TRect DeviceRect;
  TRect ClipRect;
  int DrawCounter = 0;
  TFrameCallback FrameCallback;
  bool Initialised = false;
  // Set by the engine while it renders a still (printing, saving).
  bool StillCapture = false;

protected:
  // Draws an item inside the open frame; false when it could not be drawn.
  virtual bool DrawInFrame(TDrawItem &item) {
    item.Draw(*this);
    return true;
  }
};

} // namespace kel
