/*
 * Loads a navigation skin through the host, creates a plain or video-style bar and wires its
 * callbacks back into the panel. The bar's OnChanged and OnExitChanged reach BarChanged and
 * ExitChanged, which copy its pictures and hand them to the host at rectangles derived from the
 * area given to Place. Pointer events go through Route, which maps screen pixels to bar pixels and
 * passes them to the bar. A button click comes back through Clicked as a pending action that Route
 * returns and clears. TNavAutoHide stands apart and turns a frame clock and the pointer's idleness
 * into an opacity.
 */
#include "ui/nav_panel.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/log.h"
#include "text/ini_file.h"
#include "ui/nav_bar.h"
#include "ui/nine_patch.h"
#include "ui/video_nav_bar.h"

namespace kel {

namespace {

constexpr UStringView kPositions[9] = {u"left-top",     u"top",         u"right-top", u"right", u"right-bottom",
                                       u"bottom",       u"left-bottom", u"left",      u"center"};

int64_t RoundHalfEven(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int64_t>(std::nearbyint(std::clamp(v, -1e15, 1e15)));
}

} // namespace

std::unique_ptr<TCustomNavBar> CreateNavBar(UStringView style) {
  if (style == u"video") return std::make_unique<TVideoNavBar>();
  return std::make_unique<TNavBar>();
}

int32_t NavPositionIndex(UStringView name) {
  const UString lower = LowerCase(name);
  for (int32_t i = 0; i < 9; ++i)
    if (lower == kPositions[i]) return i;
  return 8;
}

void NavAnchor(int32_t index, double o, TAnchorPoint &a, TAnchorPoint &p) {
  if (!std::isfinite(o)) o = 0;
  // The panel's position indexes run in the table's order.
  const TAnchorPlace place = index >= 0 && index < 8 ? static_cast<TAnchorPlace>(index) : TAnchorPlace::Center;
  const TAnchorPair pair = AnchorOf(place, o);
  a = pair.anchor;
  p = pair.pivot;
}

// −100 maps to the area's left or top edge and 100 to its right or bottom, and the same for the
// pivot across the picture. Example: area 0..800 wide, a.x = 0 puts the anchor at 400; p.x = 0
// with w = 200 takes off 100, so the rectangle is 300..500. Edges are clamped to ±2^30 so the
// int32_t rectangle and its width cannot overflow.
TRect PlaceByAnchor(TAnchorPoint a, TAnchorPoint p, const TRect &r, int64_t w, int64_t h) {
  const int64_t x = RoundHalfEven((a.x / 100 + 1) * (int64_t{r.Right} - r.Left) / 2) + r.Left -
                    RoundHalfEven(static_cast<double>(w) * (p.x + 100) / 200);
  const int64_t y = RoundHalfEven((a.y / 100 + 1) * (int64_t{r.Bottom} - r.Top) / 2) + r.Top -
                    RoundHalfEven(static_cast<double>(h) * (p.y + 100) / 200);
  auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30)); };
  return {c(x), c(y), c(x + w), c(y + h)};
}

TNavPanel::TNavPanel(THost host) : fHost(std::move(host)) {}
TNavPanel::~TNavPanel() = default;

// Must come before any picture is placed, because BarChanged and ExitChanged do nothing until
// fPlaced is set; a non-finite view scale is stored as 0.
void TNavPanel::Place(TAnchorPoint anchor, TAnchorPoint pivot, const TRect &area, double viewScale) {
  fAnchor = anchor;
  fPivot = pivot;
  fArea = area;
  fViewScale = std::isfinite(viewScale) ? viewScale : 0;
  fPlaced = true;
}

TRef<TImage> TNavPanel::Snapshot(const TSysBitmap &picture) {
  std::unique_ptr<TSysBitmap> copy = CopyRect(picture, {0, 0, picture.Width(), picture.Height()});
  if (!copy) return nullptr;
  return WrapBitmapAsImage(std::unique_ptr<TBitmap>(std::move(copy)));
}

// The old bar is dropped first and both rectangles are cleared, so every false return leaves a
// panel that HitTest finds nowhere.
bool TNavPanel::LoadSkin(const UString &name, bool useVideoScale, bool videoExit, float volume, double duration) {
  fBar.reset();
  fDuration = std::isfinite(duration) ? duration : 0;
  fBarRect = fExitRect = {};
  fWasOver = fCaptured = fInExitZone = false;
  auto clearPictures = [this] {
    if (!fHost.PutPicture) return;
    if (fBarSlot >= 0) fHost.PutPicture(nullptr, fBarSlot, {});
    if (fExitSlot >= 0) fHost.PutPicture(nullptr, fExitSlot, {});
    fBarRect = fExitRect = {};
  };
  std::unique_ptr<TStream> stream = fHost.OpenFile && !name.empty() ? fHost.OpenFile(name) : nullptr;
  if (!stream) {
    if (!name.empty()) KelLog("Navigation skin not found: ", ToUtf8(name));
    return false;
  }
  TIniFile skin;
  try {
    const int64_t size = stream->Size();
    if (size < 0 || size > kMaxSkinBytes) {
      KelLog("Navigation skin refused (size ", size, "): ", ToUtf8(name));
      return false;
    }
    if (!skin.LoadFromStream(*stream)) KelLog("Navigation skin partly read: ", ToUtf8(name));
  } catch (const std::exception &e) {
    KelLog("Navigation skin unreadable: ", ToUtf8(name), ": ", e.what());
    return false;
  }
  fVideoStyle = skin.ReadBool(u"Common", u"VideoStyle", false);
  fBar = CreateNavBar(fVideoStyle ? u"video" : u"");
  TCustomNavBar &bar = *fBar;
  bar.OnChanged = [this](TCustomNavBar &, const TRect &) { BarChanged(); };
  // The exit-zone callbacks exist only for a video-style bar with videoExit; Route tests
  // OnInExitZone to decide whether the exit picture is used at all.
  if (fVideoStyle && videoExit) {
    bar.OnExitChanged = [this](TCustomNavBar &, const TRect &) { ExitChanged(); };
    bar.OnInExitZone = [this] { return fInExitZone; };
  }
  bar.OnButtonClick = [this](TCustomNavBar &, int32_t index) { Clicked(index); };
  bar.OnLoadPicture = fHost.LoadPicture;
  bar.OnGetDuration = [this](TCustomNavBar &) { return fDuration; };
  if (fHost.IsPlaying) bar.OnIsPlaying = [this](TCustomNavBar &) { return fHost.IsPlaying(); };
  if (fHost.Seek) bar.OnSeek = [this](TCustomNavBar &, double ms) { fHost.Seek(ms); };
  if (fHost.Volume) bar.OnVolume = [this](TCustomNavBar &, float v) { fHost.Volume(v); };
  bar.ShowBackground = ShowBackground;
  bar.Hue = Hue;

  // The folder: the skin's name up to its last separator.
  const size_t slash = name.find_last_of(u"\\/");
  // The separator is kept: "skins/dark/nav.ini" gives "skins/dark/", and a bare name gives an
  // empty folder.
  const UString folder = slash == UString::npos ? UString() : name.substr(0, slash + 1);
  try {
    bar.Load(skin, folder);
    bar.SetWidth(static_cast<int32_t>(std::clamp<int64_t>(int64_t{fArea.Right} - fArea.Left, 0, kMaxNavBarSide)));
    // With the video scale the height is a percentage of the area's height: an area 600 high at
    // fViewScale 10 gives 60 pixels. Otherwise the bar is sized by DpiScale.
    if (useVideoScale)
      bar.SetHeight(static_cast<int32_t>(
          std::clamp<int64_t>(RoundHalfEven((int64_t{fArea.Bottom} - fArea.Top) * fViewScale * 0.01), 0, kMaxNavBarSide)));
    else
      bar.SetScale(DpiScale);
    // Configured names are matched case-insensitively, in display order, to the first skin action
    // of that name. Names the skin lacks are dropped, and a name given twice yields its index
    // twice.
    std::vector<int32_t> indexes;
    for (const UString &wanted : ButtonNames) {
      const UString lower = LowerCase(wanted);
      for (size_t i = 0; i < bar.Actions().size(); ++i)
        if (LowerCase(bar.Actions()[i]) == lower) {
          indexes.push_back(static_cast<int32_t>(i));
          break;
        }
    }
    bar.SetButtons(indexes);
    bar.ShowTime(0);
    bar.ShowVolume(volume);
    KelLog("Navigation skin: ", ToUtf8(name), fVideoStyle ? " (video style), bar " : ", bar ", fBarRect.Left, ",",
           fBarRect.Top, " - ", fBarRect.Right, ",", fBarRect.Bottom);
  } catch (const std::exception &e) {
    KelLog("Navigation skin failed: ", ToUtf8(name), ": ", e.what());
    fBar.reset();
    clearPictures();
    return false;
  }
  return true;
}

void TNavPanel::BarChanged() {
  if (!fPlaced || !fHost.PutPicture || !fBar || !fBar->Picture()) return;
  const TSysBitmap &picture = *fBar->Picture();
  int64_t w = picture.Width(), h = picture.Height();
  TAnchorPoint a = fAnchor, p = fPivot;
  // A video-style bar keeps its own pixel size at the area's bottom centre and ignores the stored
  // anchors. A plain bar is scaled to fViewScale per cent of the area's height, keeping its
  // aspect: an area 600 high at 10 gives h = 60, and a 400 × 40 picture then gets w = 600.
  if (fVideoStyle) {
    a = p = {0, 100}; // the bottom centre, at its own size
  } else {
    h = RoundHalfEven((int64_t{fArea.Bottom} - fArea.Top) * fViewScale / 100);
    w = picture.Height() > 0 ? RoundHalfEven(static_cast<double>(h) * picture.Width() / picture.Height()) : 0;
  }
  if (w <= 0 || h <= 0 || w > kMaxNavBarSide * 4 || h > kMaxNavBarSide * 4) return;
  TRef<TImage> image = Snapshot(picture);
  if (!image) return;
  fBarRect = PlaceByAnchor(a, p, fArea, w, h);
  fBarSlot = fHost.PutPicture(std::move(image), fBarSlot, fBarRect);
}

void TNavPanel::ExitChanged() {
  if (!fPlaced || !fHost.PutPicture || !fBar || !fBar->ExitPicture()) return;
  const TSysBitmap &picture = *fBar->ExitPicture();
  TRef<TImage> image = Snapshot(picture);
  if (!image) return;
  fExitRect = {fArea.Right - picture.Width(), fArea.Top, fArea.Right, fArea.Top + picture.Height()};
  fExitSlot = fHost.PutPicture(std::move(image), fExitSlot, fExitRect);
}

// Only records the action, which Route returns after the bar's HandleMouse has run. In video style
// the bar's indexes −1 and −2 give pause and exit; other indexes pick a button through Buttons()
// into Actions().
void TNavPanel::Clicked(int32_t index) {
  if (!fBar) return;
  if (fVideoStyle && index == -1) {
    fAction = {kActPause, 0, {}};
    return;
  }
  if (fVideoStyle && index == -2) {
    fAction = {kActExit, 0, {}};
    return;
  }
  const auto &buttons = fBar->Buttons();
  if (index < 0 || static_cast<size_t>(index) >= buttons.size()) return;
  const UString name = LowerCase(fBar->Actions()[static_cast<size_t>(buttons[static_cast<size_t>(index)])]);
  if (name == u"home") fAction = {kActGotoSlide, 0, {}};
  else if (name == u"forward") fAction = {kActNextSlide, 0, {}};
  else if (name == u"backward") fAction = {kActPrevSlide, 0, {}};
  else if (name == u"print") fAction = {kActPrint, 0, {}};
  else if (name == u"pause") fAction = {kActPause, 0, {}};
  else if (name == u"help") fAction = {kActHelp, 0, {}};
  else if (name == u"exit") fAction = {kActExit, 0, {}};
}

void TNavPanel::ShowTime(double ms) {
  if (fBar) fBar->ShowTime(ms);
}

void TNavPanel::ShowVolume(float volume) {
  if (fBar) fBar->ShowVolume(volume);
}

bool TNavPanel::HitTest(int32_t x, int32_t y) const {
  auto in = [x, y](const TRect &r) { return !r.Empty() && x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; };
  return in(fBarRect) || (fVideoStyle && in(fExitRect));
}

TKelActionInfo TNavPanel::Route(int32_t x, int32_t y, int32_t button, uint8_t keyState, uint8_t kind) {
  fAction = {};
  const bool over = HitTest(x, y);
  // Decides whether the bar receives the event. A press needs the left button on or just off the
  // panel. A move also reaches the bar while captured, so a drag can leave the panel. A release
  // needs the left button with any of the three conditions.
  bool sees = true;
  if (kind == kNavPress) sees = (over || fWasOver) && button == kLeftButton;
  else if (kind == kNavMove) sees = over || fWasOver || fCaptured;
  else sees = (over || fWasOver || fCaptured) && button == kLeftButton;
  if (sees && fBar) {
    // The exit zone is the upper half of the area and exists only when OnInExitZone is set; it
    // picks which rectangle and picture the pointer is mapped into.
    fInExitZone = fBar->OnInExitZone && int64_t{y} * 2 < int64_t{fArea.Top} + fArea.Bottom;
    const TRect &rect = fInExitZone ? fExitRect : fBarRect;
    const TSysBitmap *picture = fInExitZone ? fBar->ExitPicture() : fBar->Picture();
    if (picture && !rect.Empty()) {
      // Screen pixels are scaled into bar pixels: a rectangle 600 wide showing a 400-wide picture
      // maps x = Left + 300 to px = 200. Results are clamped to ±2^30 before narrowing.
      const int64_t px = RoundHalfEven(static_cast<double>(int64_t{x} - rect.Left) / rect.Width() * picture->Width());
      const int64_t py = RoundHalfEven(static_cast<double>(int64_t{y} - rect.Top) / rect.Height() * picture->Height());
      auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30)); };
      fBar->HandleMouse(button, keyState, kind, c(px), c(py));
    }
    if (kind == kNavPress) fCaptured = true;
    if (kind == kNavRelease) fCaptured = false;
  }
  // Recomputed after the bar handled the event, because a redraw during HandleMouse may have moved
  // fBarRect.
  fWasOver = HitTest(x, y);
  TKelActionInfo out = fAction;
  if (fWasOver && out.Empty()) out.Kind = kActPanelUsed;
  fAction = {};
  return out;
}

TKelActionInfo TNavPanel::MouseDown(int32_t x, int32_t y, int32_t button, uint8_t keyState) {
  return Route(x, y, button, keyState, kNavPress);
}
TKelActionInfo TNavPanel::MouseMove(int32_t x, int32_t y, int32_t button, uint8_t keyState) {
  return Route(x, y, button, keyState, kNavMove);
}
TKelActionInfo TNavPanel::MouseUp(int32_t x, int32_t y, int32_t button, uint8_t keyState) {
  return Route(x, y, button, keyState, kNavRelease);
}

// ---- auto-hide ----

TNavAutoHide::TNavAutoHide(bool hideOnStartup, int32_t fadeInMs, int32_t fadeOutMs)
    : fHidden(hideOnStartup), fOpacity(hideOnStartup ? 0 : 100), fFadeIn(std::max(fadeInMs, 0)),
      fFadeOut(std::max(fadeOutMs, 0)) {}

// d is the percentage of the current fade already done; it is 100 once the fade has ended or when
// fStart equals fEnd, as after a zero-length fade or at start. A change of idleness reverses the
// fade so that it begins d per cent short of its end. Example: a 400 ms fade-out is half done
// (opacity 50) when the pointer moves, and the fade-in lasts 200 ms. This gives fEnd = now + 100
// and fStart = now − 100, so the fade-in resumes at 50 and opacity does not jump.
bool TNavAutoHide::Step(double now, bool overPanel, TMouseMoveDetector &detector) {
  if (!std::isfinite(now)) return false;
  const double d = now < fEnd && fStart < fEnd ? std::clamp((now - fStart) / (fEnd - fStart) * 100, 0.0, 100.0) : 100;
  const auto nowMs = static_cast<int64_t>(now);
  if (overPanel) detector.Restart(false, nowMs);
  if (detector.IsIdle(nowMs) != fHidden) {
    fHidden = !fHidden;
    const double g = fHidden ? fFadeOut : fFadeIn;
    fEnd = now + std::nearbyint(d * g / 100);
    fStart = fEnd - g;
    return false;
  }
  const double opacity = fHidden ? 100 - d : d;
  if (std::abs(opacity - fOpacity) <= 0.001) return false;
  fOpacity = opacity;
  return true;
}

} // namespace kel
