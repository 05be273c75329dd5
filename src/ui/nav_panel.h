// The navigation panel: reads the skin a show names, creates the bar of its style, places
// and scales the bar's picture on the screen, routes pointer events into bar pixels and
// turns a clicked button into an action. The overlay host (the engine's overlay) puts the
// panel's pictures on screen, gives it the engine's is-playing, seek and volume calls, and
// runs the auto-hide below every frame.
//
// Engine thread only. A skin that cannot be opened or read gives no bar: the panel then
// draws nothing and takes no pointer events, and the show plays on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/ref_object.h"
#include "core/stream.h"
#include "image/bitmap_store.h"
#include "model/kel_action.h"
#include "ui/anchor.h"
#include "ui/custom_nav_bar.h"
#include "ui/mouse_move_detector.h"

namespace kel {

// The position names of a panel ("Left-Top" … "Center", any case) as indexes 0–8; an
// unknown name is 8 (Center).
int32_t NavPositionIndex(UStringView name);
// Anchor (where the bar goes) and pivot (which of its points goes there) of a position
// index with an offset in per cent of half the rectangle; indexes outside 0–8 centre.
void NavAnchor(int32_t index, double offset, TAnchorPoint &anchor, TAnchorPoint &pivot);
// The rectangle of a w × h picture put into `area` by anchor and pivot.
TRect PlaceByAnchor(TAnchorPoint anchor, TAnchorPoint pivot, const TRect &area, int64_t w, int64_t h);

class TNavPanel {
public:
  struct THost {
    // The skin file by name (nullptr when it cannot be opened).
    std::function<std::unique_ptr<TStream>(const UString &name)> OpenFile;
    TNavPictureLoader LoadPicture;
    // Puts a picture on the overlay into `rect`: slot −1 adds an item and returns its
    // number, another slot replaces that item.
    std::function<int32_t(TRef<TImage> picture, int32_t slot, const TRect &rect)> PutPicture;
    std::function<bool()> IsPlaying;
    std::function<void(double ms)> Seek;
    std::function<void(float volume)> Volume;
  };
  // Skin files larger than this are not read.
  static constexpr int64_t kMaxSkinBytes = int64_t{1} << 20;

  explicit TNavPanel(THost host);
  ~TNavPanel();

  void Place(TAnchorPoint anchor, TAnchorPoint pivot, const TRect &area, double viewScale);
  // The configured button names in display order (matched to the skin's offered names).
  std::vector<UString> ButtonNames;
  bool ShowBackground = false;
  int32_t Hue = 0;
  // The screen's vertical pixels per inch over 96 (the video-style bar's size).
  double DpiScale = 1;

  // Builds the bar; false when there is none (no skin, a skin that failed).
  bool LoadSkin(const UString &name, bool useVideoScale, bool videoExit, float volume, double duration);
  void ShowTime(double ms);
  void ShowVolume(float volume);

  // Pointer events at screen pixels: the action they give (kind 20 when the panel took the
  // event without one). 
  TKelActionInfo MouseDown(int32_t x, int32_t y, int32_t button, uint8_t keyState);
  TKelActionInfo MouseMove(int32_t x, int32_t y, int32_t button, uint8_t keyState);
  TKelActionInfo MouseUp(int32_t x, int32_t y, int32_t button, uint8_t keyState);
  bool HitTest(int32_t x, int32_t y) const;
  // The pointer was over the panel at the last event.
  bool WasOver() const { return fWasOver; }

  TCustomNavBar *Bar() const { return fBar.get(); }
  bool VideoStyle() const { return fVideoStyle; }
  const TRect &BarRect() const { return fBarRect; }
  const TRect &ExitRect() const { return fExitRect; }
  int32_t BarSlot() const { return fBarSlot; }
  int32_t ExitSlot() const { return fExitSlot; }

private:
  TKelActionInfo Route(int32_t x, int32_t y, int32_t button, uint8_t keyState, uint8_t kind);
  void BarChanged();
  void ExitChanged();
  void Clicked(int32_t index);
  static TRef<TImage> Snapshot(const TSysBitmap &picture);

  THost fHost;
  bool fPlaced = false;
  TAnchorPoint fAnchor, fPivot;
  TRect fArea;
  double fViewScale = 10;
  std::unique_ptr<TCustomNavBar> fBar;
  bool fVideoStyle = false;
  double fDuration = 0;
  TRect fBarRect, fExitRect;
  int32_t fBarSlot = -1, fExitSlot = -1;
  bool fWasOver = false, fInExitZone = false, fCaptured = false;
  TKelActionInfo fAction;
};

// The auto-hide of the panel: the bar fades out after the pointer rested for the
// detector's interval and fades in when it moves; a fade reversed half-way goes on from
// where it was. Times are program-clock milliseconds.
class TNavAutoHide {
public:
  TNavAutoHide(bool hideOnStartup, int32_t fadeInMs, int32_t fadeOutMs);
  // One frame. The pointer over the panel keeps the bar. True when the opacity changed.
  bool Step(double now, bool overPanel, TMouseMoveDetector &detector);
  double Opacity() const { return fOpacity; }
  bool Hidden() const { return fHidden; }

private:
  bool fHidden;
  double fOpacity;
  double fStart = 0, fEnd = 0;
  int32_t fFadeIn, fFadeOut;
};

} // namespace kel
