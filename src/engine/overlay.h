// The overlay drawn above the slides in every frame: the in-show dialogs with their
// 200 ms fades, the show's logo and the navigation panel with its auto-hide. It sees every
// pointer event before the slides do.
//
// Engine thread only, except IsDialogOpen, which the window reads to steer the Escape key.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "compose/slide_producer.h"
#include "model/kel_action.h"
#include "render/3d_drawer.h"
#include "ui/mouse_move_detector.h"
#include "ui/nav_panel.h"

namespace kel {

class TFileAccessor;
class TIniFile;

// The object under a screen point on a slide and the action a press or release there
// gives (the slides' own pointer handling).
using TSlidePointerFn = std::function<TKelObject *(TKelSlide &slide, uint8_t shift, int32_t x, int32_t y,
                                                   uint8_t kind, int32_t button, TKelActionInfo &action)>;

struct TOverlayItem {
  TRef<TImage> Picture;
  TImageDrawParams Params;
  TFloatRect Rect; // on the output, in pixels
};

// The logo's on-screen rectangle and how many times its picture is halved.
struct TLogoPlacement {
  TFloatRect Rect;
  int32_t Halvings = 0;
};
TLogoPlacement PlaceLogo(TIntSize bitmap, const TIntRect &slideRect, double sizePercent, int32_t position,
                         double offset, double pixelScale);

class TShowOverlay : public TDrawItem {
public:
  struct TCallbacks {
    std::function<void(float)> SetVolume;
    std::function<void(double)> RequestSeek;
    std::function<bool()> IsPlayingRequested;
    // The screen's vertical pixels per inch over 96 (sizes the video-style bar).
    double DpiScale = 1;
    // The program clock in ms; the steady clock when empty (tests give their own).
    std::function<double()> Now;
    // The show's volume now (the volume keys change it too): the video-style bar follows.
    std::function<float()> GetVolume;
  };
  // Fails "Assertion failure" without an accessor.
  TShowOverlay(TFileAccessor *accessor, const TIniFile *projectText, const TIntRect &slideRect, TCallbacks callbacks,
               TIntSize outputSize, TIntSize slideSize, float volume, int32_t totalTime);
  ~TShowOverlay() override;

  void SetTime(double showTime);
  // The dialogs from the top down, then the navigation panel; an action of the panel
  // (kActPanelUsed included) replaces the dialogs' object.
  bool PointerEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind, TKelObject *&object,
                    TKelActionInfo &action);

  void ShowDialog(std::unique_ptr<TKelDialog> dialog);
  void CloseDialog(int32_t index = -1);
  void RemoveDialog(int32_t index = -1);
  void CloseDialogsOnNavigation();
  TKelDialog *TopDialog() const;
  bool IsPausingDialogOpen() const;
  bool IsDialogOpen() const { return fDialogCount.load() > 0; }
  // 0 without a panel; 2 when the pointer was over it at the last event; else 1 while the
  // pointer moves and 0 when it rests.
  int32_t NavPanelState();
  TNavPanel *Panel() const { return fPanel.get(); }
  const TNavAutoHide *AutoHide() const { return fAutoHide ? &*fAutoHide : nullptr; }
  size_t DialogCount() const { return fDialogs.size(); }
  TKelDialog *Dialog(size_t i) const { return i < fDialogs.size() ? fDialogs[i].get() : nullptr; }

  int32_t AddPicture(TRef<TImage> picture, const TImageDrawParams &params, int32_t index, const TFloatRect &rect);
  const std::vector<TOverlayItem> &Items() const { return fItems; }
  int32_t LogoIndex() const { return fLogoIndex; }
  TIntSize OutputSize() const { return fOutputSize; }

  void Draw(TDeviceDrawer &drawer) override;
  bool NeedsDrawing() const override { return Changed || ForcedChanged; }

  bool Changed = false, ForcedChanged = false;
  bool HideNavigation = false;
  TDrawItem *Root = nullptr; // the root item: its hider colour fills the bars
  std::function<uint32_t()> HiderColor;
  TSlidePointerFn SlidePointer;
  // The program clock in ms (tests give their own).
  std::function<double()> Now;

private:
  void LoadLogo(const TIniFile &text);
  void CreatePanel(const TIniFile &text, float volume, int32_t totalTime);
  bool IsPanelItem(size_t index) const;

  TFileAccessor *fAccessor;
  TCallbacks fCallbacks;
  TIntRect fSlideRect;
  TIntSize fOutputSize;
  double fPixelScale = 1;
  std::vector<std::unique_ptr<TKelDialog>> fDialogs;
  std::atomic<size_t> fDialogCount{0};
  std::vector<bool> fDrawn;
  bool fClosing = false, fFadeRestart = false;
  double fFadeStart = 0, fFadeEnd = 0;
  int32_t fFadeTarget = -1;
  std::vector<TOverlayItem> fItems;
  int32_t fLogoIndex = -1;
  std::unique_ptr<TNavPanel> fPanel;
  TMouseMoveDetector fDetector;
  std::optional<TNavAutoHide> fAutoHide;
};

} // namespace kel
