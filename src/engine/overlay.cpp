/*
 * Draws what lies over the slides: the project's logo, an optional navigation panel and a stack of
 * in-show dialogs. The constructor reads the project text's main section once to place the logo
 * and build the panel. The panel's host lambdas reach files through the accessor and the player
 * through the callbacks. Pictures sit in fItems by slot. SetTime, called with the show time, steps
 * the panel's auto-hide and the fade of the one dialog in fFadeTarget. ShowDialog and CloseDialog
 * only start fades, and RemoveDialog ends them; Draw paints the dialogs, then the items, with the
 * letterbox bars filled before the first panel item.
 */
#include "engine/overlay.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/log.h"
#include "engine/kel_engine_types.h"
#include "engine/show_clock.h"
#include "image/bitmap_store.h"
#include "image/sys_bitmap.h"
#include "show/file_accessor.h"
#include "text/ini_file.h"
#include "ui/anchor.h"
#include "ui/nine_patch.h"

namespace kel {

namespace {

// The length of a dialog's fade in or out: SetTime spreads opacity 0 to 100 over this many
// milliseconds.
constexpr double kFadeMs = 200;

// The logo's position indexes (0 Left, 1 Top, 2 Right, 3 Bottom, 4 Center, 5 Left-Top,
// 6 Right-Top, 7 Right-Bottom, 8 Left-Bottom) as places of the anchor table.
TAnchorPlace LogoPlace(int32_t position) {
  // Index 4 and any value outside the list fall to the default, Center.
  switch (position) {
  case 0: return TAnchorPlace::Left;
  case 1: return TAnchorPlace::Top;
  case 2: return TAnchorPlace::Right;
  case 3: return TAnchorPlace::Bottom;
  case 5: return TAnchorPlace::LeftTop;
  case 6: return TAnchorPlace::RightTop;
  case 7: return TAnchorPlace::RightBottom;
  case 8: return TAnchorPlace::LeftBottom;
  default: return TAnchorPlace::Center;
  }
}

} // namespace

TLogoPlacement PlaceLogo(TIntSize bitmap, const TIntRect &r, double sizePercent, int32_t position, double offset,
                         double pixelScale) {
  TLogoPlacement out;
  // Returns the default placement (no halvings) when the bitmap has no area or the size percent is
  // not a positive finite number.
  if (bitmap.w <= 0 || bitmap.h <= 0 || !std::isfinite(sizePercent) || sizePercent <= 0) return out;
  const double slideH = r.bottom - r.top;
  // Halved while at least twice the displayed size: the drawer's filtering does the rest.
  const double th = sizePercent / 100 * slideH;
  const double tw = static_cast<double>(bitmap.w) / bitmap.h * th;
  int64_t w = bitmap.w, h = bitmap.h;
  // For example, a 1000x500 bitmap at 10% of a 600-pixel slide gives th 60 and tw 120. It halves
  // to 500x250, then 250x125, then 125x63, and stops because 240 > 125, so Halvings is 3. Rounding
  // up keeps each side at least 1, and the cap of 30 bounds the loop.
  while (2 * tw <= w && 2 * th <= h && (w > 1 || h > 1) && out.Halvings < 30) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    ++out.Halvings;
  }
  const double height = std::nearbyint(slideH * sizePercent / 100);
  // The width keeps the halved bitmap's aspect and is stretched by pixelScale. In the example
  // above, 125*60/63 gives 119 at scale 1, beside a height of 60.
  const double width = std::nearbyint(static_cast<double>(w) * height / h * pixelScale);
  // The logo's anchor is single precision: the table's values are rounded to single (which
  // gives what the subtraction in single gives).
  const float o = static_cast<float>(std::isfinite(offset) ? offset : 0);
  auto single = [](TAnchorPoint v) { return TAnchorPoint{static_cast<float>(v.x), static_cast<float>(v.y)}; };
  const TAnchorPair pair = AnchorOf(LogoPlace(position), o);
  const TAnchorPoint a = single(pair.anchor), p = single(pair.pivot);
  // An anchor coordinate of -100 maps to r.left, 0 to the centre and 100 to r.right. The pivot
  // takes the same share of the logo's width off. For example, with a.x = p.x = 100, an 800-wide
  // slide at 0 and width 119, x is 800 - 119 = 681, so the logo's right edge meets the slide's.
  const double x = std::nearbyint((a.x / 100.0 + 1) * (r.right - r.left) / 2) + r.left -
                   std::nearbyint(width * (p.x + 100) / 200);
  const double y = std::nearbyint((a.y / 100.0 + 1) * (r.bottom - r.top) / 2) + r.top -
                   std::nearbyint(height * (p.y + 100) / 200);
  out.Rect = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + width),
              static_cast<float>(y + height)};
  return out;
}

TShowOverlay::TShowOverlay(TFileAccessor *accessor, const TIniFile *projectText, const TIntRect &slideRect,
                           TCallbacks callbacks, TIntSize outputSize, TIntSize slideSize, float volume,
                           int32_t totalTime)
    : fAccessor(accessor), fCallbacks(std::move(callbacks)), fSlideRect(slideRect), fOutputSize(outputSize) {
  KEL_ASSERT(accessor != nullptr);
  // Without a clock callback, the overlay reads the steady clock.
  Now = fCallbacks.Now ? fCallbacks.Now : std::function<double()>(TTimerShowClock::SteadyNow);
  // With no slide width given, fPixelScale keeps its initial value.
  if (slideSize.w > 0) fPixelScale = static_cast<double>(slideRect.right - slideRect.left) / slideSize.w;
  if (projectText) {
    // The logo is added before the panel loads its skin, so it is appended ahead of any picture
    // the panel appends.
    LoadLogo(*projectText);
    CreatePanel(*projectText, volume, totalTime);
  }
}

void TShowOverlay::CreatePanel(const TIniFile &text, float volume, int32_t totalTime) {
  const TIniSection *main = text.FindSection(u"main");
  // The panel exists only when opt_fcp is set.
  if (!main || !main->ReadBool(u"opt_fcp", false)) return;
  const bool autoHide = main->ReadBool(u"opt_hidenavbar", false);
  const bool hideOnStartup = main->ReadBool(u"opt_nav_hideonstartup", false);
  // The interval is read in seconds and clamped to 0..86400, then turned into ms: 5 gives 5000,
  // and a negative value gives 0.
  const int64_t interval = std::clamp<int64_t>(main->ReadInteger(u"opt_nav_hideinterval", 0), 0, 86400) * 1000;
  const auto now = static_cast<int64_t>(Now());
  fDetector = TMouseMoveDetector(interval);
  // The detector is replaced and restarted at the current time, idle from the start when
  // hideOnStartup asks for it.
  fDetector.Restart(hideOnStartup, now);
  if (autoHide)
    fAutoHide.emplace(hideOnStartup, main->ReadInteger(u"opt_nav_fadein", 500),
                      main->ReadInteger(u"opt_nav_hidefadeout", 1000));

  TNavPanel::THost host;
  TFileAccessor *accessor = fAccessor;
  // The lambdas copy the accessor pointer. A failed read becomes a null stream and a log line
  // instead of an exception reaching the panel.
  host.OpenFile = [accessor](const UString &name) -> std::unique_ptr<TStream> {
    try {
      return accessor->Open(name);
    } catch (const std::exception &e) {
      KelLog("Navigation skin: ", e.what());
      return nullptr;
    }
  };
  // Returns a copy of level 0 as an A8R8G8B8 system bitmap. It is null when the file, the image or
  // that level is missing.
  host.LoadPicture = [accessor](const UString &name) -> std::unique_ptr<TSysBitmap> {
    try {
      std::unique_ptr<TStream> stream = accessor->Open(name);
      if (!stream) return nullptr;
      TRef<TImage> image = LoadImage(*stream, name);
      if (!image) return nullptr;
      const TSysBitmap *level = AsSysBitmap(image->GetMipLevel(0, pf::A8R8G8B8(), TBitmapClass::SysBitmap));
      return level ? CopyRect(*level, {0, 0, level->Width(), level->Height()}) : nullptr;
    } catch (const std::exception &e) {
      KelLog("Navigation picture ", ToUtf8(name), ": ", e.what());
      return nullptr;
    }
  };
  host.PutPicture = [this](TRef<TImage> picture, int32_t slot, const TRect &r) {
    TImageDrawParams params;
    params.Antialias = false;
    // A picture put while auto-hide runs takes the panel's current fade opacity; otherwise it is
    // fully opaque.
    params.Opacity = fAutoHide ? fAutoHide->Opacity() : 100;
    return AddPicture(std::move(picture), params, slot,
                      TFloatRect{static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Right),
                                 static_cast<float>(r.Bottom)});
  };
  // With no callback, the panel treats the show as playing.
  host.IsPlaying = [this] { return fCallbacks.IsPlayingRequested ? fCallbacks.IsPlayingRequested() : true; };
  host.Seek = [this](double ms) {
    if (fCallbacks.RequestSeek) fCallbacks.RequestSeek(ms);
  };
  host.Volume = [this](float v) {
    if (fCallbacks.SetVolume) fCallbacks.SetVolume(v);
  };
  fPanel = std::make_unique<TNavPanel>(std::move(host));
  // The button count is clamped to 0..64. The names come from opt_newnavbutton1..count and are
  // empty when absent.
  const int32_t count = std::clamp(main->ReadInteger(u"opt_newnavbuttons_count", 0), 0, 64);
  for (int32_t i = 1; i <= count; ++i)
    fPanel->ButtonNames.push_back(main->ReadString(u"opt_newnavbutton" + FromUtf8(std::to_string(i)), u""));
  fPanel->ShowBackground = main->ReadBool(u"opt_nav_showbg", false);
  fPanel->Hue = main->ReadInteger(u"opt_nav_hue", 0);
  fPanel->DpiScale = fCallbacks.DpiScale;
  TAnchorPoint anchor, pivot;
  NavAnchor(NavPositionIndex(main->ReadString(u"opt_cp", u"Center")), main->ReadFloat(u"opt_nav_offset", 0), anchor,
            pivot);
  // By default the panel is placed within the whole output; with opt_nav_wndbottom off, it is
  // placed within the slide rectangle.
  const TRect area = main->ReadBool(u"opt_nav_wndbottom", true)
                         ? TRect{0, 0, fOutputSize.w, fOutputSize.h}
                         : TRect{fSlideRect.left, fSlideRect.top, fSlideRect.right, fSlideRect.bottom};
  fPanel->Place(anchor, pivot, area, main->ReadFloat(u"opt_nav_viewscale", 10));
  fPanel->LoadSkin(main->ReadString(u"opt_nav_inifile", u""), main->ReadBool(u"opt_nav_usevideoscale", false),
                   main->ReadBool(u"opt_nav_videoexit", true), volume, totalTime);
}

bool TShowOverlay::IsPanelItem(size_t index) const {
  if (!fPanel) return false;
  const auto i = static_cast<int32_t>(index);
  // Only the bar and exit slots count as panel items.
  return i == fPanel->BarSlot() || i == fPanel->ExitSlot();
}

int32_t TShowOverlay::NavPanelState() {
  if (!fPanel) return 0;
  // The pointer over the panel gives 2 before the idle check is made. Idle gives 0 and recent
  // activity gives 1.
  if (fPanel->WasOver()) return 2;
  return fDetector.IsIdle(static_cast<int64_t>(Now())) ? 0 : 1;
}

TShowOverlay::~TShowOverlay() = default;

void TShowOverlay::LoadLogo(const TIniFile &text) {
  const TIniSection *main = text.FindSection(u"main");
  if (!main) return;
  UString name = main->ReadString(u"opt_logo_fn", u"");
  // The logo needs both a file name and opt_logo.
  if (name.empty() || !main->ReadBool(u"opt_logo", false)) return;
  int32_t position = main->ReadInteger(u"opt_logo_pos", 0);
  double opacity = main->ReadFloat(u"opt_logo_opacity", 100);
  double offset = main->ReadFloat(u"opt_logo_offset", 0);
  double size = main->ReadFloat(u"opt_logo_size", 10);
  TRef<TImage> picture = fAccessor->LoadPicture(name); // a placeholder when it cannot be read
  if (!picture) return;
  TLogoPlacement place = PlaceLogo({picture->Width(), picture->Height()}, fSlideRect, size, position, offset, fPixelScale);
  // A placement with no area, for example a height that rounds to 0 on a tiny slide, adds no logo.
  if (place.Rect.Width() <= 0 || place.Rect.Height() <= 0) return;
  TImageDrawParams params;
  params.Antialias = false;
  // Opacity is clamped to 0..100, and a value that is not finite gives 100.
  params.Opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 100.0) : 100;
  // The halvings counted by PlaceLogo select the mip level the drawer uses.
  params.MipLevel = place.Halvings;
  fLogoIndex = AddPicture(picture, params, -1, place.Rect);
}

int32_t TShowOverlay::AddPicture(TRef<TImage> picture, const TImageDrawParams &params, int32_t index,
                                 const TFloatRect &rect) {
  TOverlayItem item{std::move(picture), params, rect};
  Changed = true;
  // A negative or out-of-range index appends: with 3 items, index 5 lands at 3 and 3 is returned.
  // An index in range replaces that item. Changed is set in both cases.
  if (index < 0 || static_cast<size_t>(index) >= fItems.size()) {
    fItems.push_back(std::move(item));
    return static_cast<int32_t>(fItems.size() - 1);
  }
  fItems[static_cast<size_t>(index)] = std::move(item);
  return index;
}

void TShowOverlay::SetTime(double showTime) {
  if (fPanel) {
    fPanel->ShowTime(showTime);
    if (fCallbacks.GetVolume) fPanel->ShowVolume(fCallbacks.GetVolume());
    if (fAutoHide && fAutoHide->Step(Now(), fPanel->WasOver(), fDetector)) {
      // When an auto-hide step changes the fade, the bar and exit items take the new opacity in
      // place. Slots missing from fItems are skipped.
      for (int32_t slot : {fPanel->BarSlot(), fPanel->ExitSlot()})
        if (slot >= 0 && static_cast<size_t>(slot) < fItems.size()) fItems[static_cast<size_t>(slot)].Params.Opacity = fAutoHide->Opacity();
      ForcedChanged = true;
    }
  }
  // Only the dialog in fFadeTarget fades, and nothing is done without one.
  if (fFadeTarget < 0 || static_cast<size_t>(fFadeTarget) >= fDialogs.size()) return;
  TKelDialog &d = *fDialogs[static_cast<size_t>(fFadeTarget)];
  // The fade waits for the dialog's first draw, so it starts once the dialog is on screen.
  if (!fDrawn[static_cast<size_t>(fFadeTarget)]) return;
  // An opening dialog fades in, and a closing one fades out while its opacity is still at least 1.
  // Below that, the closing dialog is removed.
  if (!fClosing || d.MasterOpacity >= 1) {
    const double now = Now();
    // A new fade's window runs from now to now plus kFadeMs.
    if (fFadeRestart) {
      fFadeStart = now;
      fFadeEnd = now + kFadeMs;
      fFadeRestart = false;
    }
    // 50 ms into a 200 ms fade, c is 25: an opening dialog stands at 25 and a closing one at 75.
    double c = now >= fFadeEnd ? 100 : std::clamp((now - fFadeStart) / (fFadeEnd - fFadeStart) * 100, 0.0, 100.0);
    double level = fClosing ? 100 - c : c;
    // Small differences are ignored, so an unchanged level does not force a redraw.
    if (std::abs(level - d.MasterOpacity) > 0.001) {
      d.MasterOpacity = level;
      d.MarkChanged();
      ForcedChanged = true;
    }
  } else {
    RemoveDialog(fFadeTarget);
  }
}

bool TShowOverlay::PointerEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind, TKelObject *&object,
                                TKelActionInfo &action) {
  object = nullptr;
  action = {};
  // Dialogs are tried topmost first, and the first one that returns a hit object takes the event.
  for (size_t i = fDialogs.size(); i-- > 0;) {
    TKelDialog &d = *fDialogs[i];
    TKelObject *hit = SlidePointer ? SlidePointer(d, shift, x, y, kind, button, action) : nullptr;
    if (!ForcedChanged && d.IsChanged()) ForcedChanged = true;
    if (hit) {
      object = hit;
      break;
    }
  }
  // Every pointer event counts as activity for the panel's idle detector, whether or not a dialog
  // took it.
  fDetector.Touch(x, y, static_cast<int64_t>(Now()));
  if (fPanel) {
    TKelActionInfo panelAction;
    switch (kind) {
    case kPointerMove: panelAction = fPanel->MouseMove(x, y, button, shift); break;
    case kPointerPress: panelAction = fPanel->MouseDown(x, y, button, shift); break;
    case kPointerRelease: panelAction = fPanel->MouseUp(x, y, button, shift); break;
    case kPointerDoubleClick: break;
    default: KEL_ASSERT(false);
    }
    // An action from the panel replaces the dialog's action and hit object.
    if (!panelAction.Empty()) {
      action = panelAction;
      object = nullptr;
    }
  }
  // True when anything took the event: a hit object, the pointer over the panel, or an action.
  return object != nullptr || (fPanel && fPanel->WasOver()) || !action.Empty();
}

void TShowOverlay::ShowDialog(std::unique_ptr<TKelDialog> dialog) {
  if (!dialog || fClosing) return; // a dialog fading out takes no new one
  for (size_t i = 0; i < fDialogs.size(); ++i) {
    if (fDialogs[i]->DialogName == dialog->DialogName) {
      CloseDialog(static_cast<int32_t>(i)); // showing an open dialog again closes it
      return;
    }
  }
  // The dialog starts transparent and fades in through SetTime.
  dialog->MasterOpacity = 0;
  fDialogs.push_back(std::move(dialog));
  // fDrawn runs parallel to fDialogs, one entry per dialog.
  fDrawn.push_back(false);
  fDialogCount = fDialogs.size();
  Changed = true;
  fFadeRestart = true;
  fFadeTarget = static_cast<int32_t>(fDialogs.size() - 1);
}

void TShowOverlay::CloseDialog(int32_t index) {
  // Only one close runs at a time. This only starts the fade; SetTime removes the dialog once its
  // opacity drops below 1.
  if (fClosing || fDialogs.empty()) return;
  fClosing = true;
  fFadeRestart = true;
  // A negative or out-of-range index closes the topmost dialog.
  fFadeTarget = index < 0 || static_cast<size_t>(index) >= fDialogs.size() ? static_cast<int32_t>(fDialogs.size() - 1)
                                                                          : index;
}

void TShowOverlay::RemoveDialog(int32_t index) {
  // A negative index removes the topmost dialog.
  if (index < 0) index = static_cast<int32_t>(fDialogs.size()) - 1;
  KEL_ASSERT(index >= 0 && static_cast<size_t>(index) < fDialogs.size());
  fDialogs.erase(fDialogs.begin() + index);
  fDrawn.erase(fDrawn.begin() + index);
  fDialogCount = fDialogs.size();
  Changed = true;
  // Clearing fClosing lets the next close start. The fade target is pulled back within range, and
  // is -1 when no dialog is left.
  fClosing = false;
  if (fFadeTarget >= static_cast<int32_t>(fDialogs.size())) fFadeTarget = static_cast<int32_t>(fDialogs.size()) - 1;
}

void TShowOverlay::CloseDialogsOnNavigation() {
  // Every pausing dialog but the topmost goes at once; the topmost fades out.
  int32_t top = -1;
  for (size_t i = 0; i < fDialogs.size(); ++i)
    if (fDialogs[i]->DialogPause) top = static_cast<int32_t>(i);
  if (top < 0) return;
  // With pausing dialogs at 0, 2 and 3, top is 3. Removing 2 makes it 2, index 1 is skipped, and
  // removing 0 makes it 1. CloseDialog(1) then fades the dialog that was at 3.
  for (int32_t i = top - 1; i >= 0; --i)
    if (fDialogs[static_cast<size_t>(i)]->DialogPause) {
      RemoveDialog(i);
      --top;
    }
  CloseDialog(top);
}

// The last dialog is the topmost one, which matches the reverse hit test in PointerEvent.
TKelDialog *TShowOverlay::TopDialog() const { return fDialogs.empty() ? nullptr : fDialogs.back().get(); }

bool TShowOverlay::IsPausingDialogOpen() const {
  return std::any_of(fDialogs.begin(), fDialogs.end(), [](const auto &d) { return d->DialogPause; });
}

void TShowOverlay::Draw(TDeviceDrawer &drawer) {
  for (size_t i = 0; i < fDialogs.size(); ++i) {
    drawer.DrawItem(*fDialogs[i]);
    // Marking a dialog drawn lets SetTime start its fade.
    fDrawn[i] = true;
  }
  auto *drawer3d = dynamic_cast<T3DDrawer *>(&drawer);
  // Dialogs and the logo lie under the letterbox bars, the navigation panel above them.
  int32_t firstPanelItem = -1;
  // While the navigation is hidden, no item triggers the bars; they are filled after all items
  // instead.
  if (fPanel && !HideNavigation) {
    for (int32_t slot : {fPanel->BarSlot(), fPanel->ExitSlot()})
      if (slot >= 0 && (firstPanelItem < 0 || slot < firstPanelItem)) firstPanelItem = slot;
  }
  bool barsFilled = false;
  // The bars are filled once, but each call clears the clip rectangle.
  auto fillBars = [&] {
    if (drawer3d && HiderColor && !barsFilled) drawer3d->FillBars(HiderColor());
    barsFilled = true;
    // The panel lies above the bars: the slide's clip does not hold it in.
    drawer.SetClipRect({});
  };
  for (size_t i = 0; i < fItems.size(); ++i) {
    // With the logo at 0 and the bar at 1, the bars are filled between them, so the logo lies
    // under the bars and the panel above them.
    if (static_cast<int32_t>(i) == firstPanelItem) fillBars();
    const TOverlayItem &item = fItems[i];
    // Items without a picture are skipped, as are all items when the drawer is not 3D and panel
    // items while the navigation is hidden.
    if (!item.Picture || !drawer3d || (HideNavigation && IsPanelItem(i))) continue;
    const TFloatRect &r = item.Rect;
    TPoint3 centre{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, 0};
    // The image is given as a centre and half-extent vectors: a rect of 10,20,110,70 gives centre
    // 60,45 with extents 50 and 25.
    TPoint3 ex{r.Width() / 2, 0, 0}, ey{0, r.Height() / 2, 0};
    drawer3d->DrawImage(*item.Picture, centre, ex, ey, item.Params);
  }
  // Fills the bars when no panel item came up in the loop.
  fillBars();
  Changed = ForcedChanged = false;
}

} // namespace kel
