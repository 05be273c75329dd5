/*
 * Draws and drives a video control bar: a play button, configured buttons, a time track with a
 * thumb, time digits, a mute button and a volume slider, with an optional separate exit button.
 * Load reads unscaled sizes and nine-patch pictures from the skin, and SetHeight or SetScale then
 * sets fScale; CheckScale decides whether the track fits. Geometry turns the skin values, fScale,
 * fWidth and the button count into the places of every part, and each draw and hit test recomputes
 * it. Draw repaints only the parts flagged in a bit mask into fPicture, restoring columns from the
 * cached fBackground. ShowTime, ShowVolume and HandleMouse update state and flag only the parts
 * whose pixels change; SetButtons needs an enabled bar, so a size or scale must come first.
 */
#include "ui/video_nav_bar.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/log.h"
#include "image/sys_bitmap_utils.h"
#include "text/ini_file.h"
#include "ui/nav_blend.h"
#include "vector/font_outliner.h"
#include "vector/text_producer.h"

namespace kel {

namespace {

// Glyph indexes 0–9 are the digits, 10 the colon and 11 the separator; fDigits holds one picture
// per index in the same order.
constexpr std::array<UStringView, 12> kGlyphs = {u"0", u"1", u"2", u"3", u"4", u"5",
                                                 u"6", u"7", u"8", u"9", u":", u" / "};
constexpr int kColon = 10, kSlash = 11;
// One hour in milliseconds; a duration at or above it switches both times to hour digits.
constexpr int64_t kHour = 3600000;

// Negative values become 0, so a skin cannot give a negative size.
int32_t ClampSize(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, kMaxNavBarSide)); }

int32_t Scaled(int32_t v, double s) {
  // Rounds to nearest with ties to even, e.g. 25 × 1.5 = 37.5 gives 38.
  const double r = std::nearbyint(v * s);
  // NaN or infinity gives 0; the clamp to ±1e9 keeps the double-to-integer cast in range before
  // ClampSize.
  return std::isfinite(r) ? ClampSize(static_cast<int64_t>(std::clamp(r, -1e9, 1e9))) : 0;
}

// The glyph indexes of a time: two digits per number, hours modulo 100.
void AppendTime(std::vector<int> &glyphs, int64_t seconds, bool hours) {
  // Example: 3725 s gives h = 1, m = 2, s = 5.
  const int64_t h = seconds / 3600 % 100, m = seconds / 60 % 60, s = seconds % 60;
  auto two = [&](int64_t v) {
    glyphs.push_back(static_cast<int>(v / 10));
    glyphs.push_back(static_cast<int>(v % 10));
  };
  if (hours) {
    two(h);
    glyphs.push_back(kColon);
  }
  // Without hours the minutes are total minutes modulo 100, so 3725 s shows as 62:05 rather than
  // wrapping at 60.
  two(hours ? m : seconds / 60 % 100);
  glyphs.push_back(kColon);
  two(s);
}

// Times arrive in milliseconds and are truncated to whole seconds; a negative time shows as zero.
std::vector<int> TimeGlyphs(double time, double duration, bool hours) {
  std::vector<int> glyphs;
  const double t = TVideoNavBar::Reduced(time, duration);
  AppendTime(glyphs, static_cast<int64_t>(std::max(t, 0.0) / 1000), hours);
  glyphs.push_back(kSlash);
  AppendTime(glyphs, static_cast<int64_t>(std::max(duration, 0.0) / 1000), hours);
  return glyphs;
}

} // namespace

TVideoNavBar::TVideoNavBar() { RecommendedScale = 10; }
TVideoNavBar::~TVideoNavBar() = default;

double TVideoNavBar::Reduced(double time, double duration) {
  // The time is returned unchanged when either value is not finite, the duration is not positive,
  // or the time already lies within it.
  if (!std::isfinite(time) || !std::isfinite(duration) || duration <= 0 || time <= duration) return time;
  const double r = std::fmod(time, duration);
  // Example: duration 10000 and time 25000 give 5000, while time 20000 gives 10000, not 0.
  return r == 0 ? duration : r; // reduced while it exceeds the duration: a whole multiple stays at the end
}

std::string TVideoNavBar::TimeText(double time, double duration, bool hours) {
  std::string out;
  // Maps glyph indexes back to characters, so the text matches what DrawDigits draws.
  for (int g : TimeGlyphs(time, duration, hours)) out += g < 10 ? std::string(1, static_cast<char>('0' + g)) : g == kColon ? ":" : " / ";
  return out;
}

void TVideoNavBar::Load(const TIniStorage &s, const UString &folder) {
  // Everything is cleared first, so a skin that fails part way leaves the bar unloaded and
  // disabled; fDisabled stays true after Load until CheckScale clears it.
  fLoaded = false;
  fDisabled = true;
  fPicture.reset();
  fExitPicture.reset();
  fBackground.reset();
  fTrackLine.reset();
  for (auto &d : fDigits) d.reset();
  fDigitHeight = -1;
  fBack = TNinePatch();
  fLine = TNinePatch();
  fThumb = TNinePatch();
  for (auto &strip : fStrips)
    for (auto &cell : strip) cell = TNinePatch();
  // A folder is empty (the skin lies at the top of the show) or ends in a separator.
  if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') KEL_FAIL("Path delimiter nof found!");
  fActions = {u"backward", u"forward"};
  // The scale recommended by the skin, 10 when it gives none.
  RecommendedScale = s.ReadFloat(u"Common", u"DefaultScale", 10);
  const int32_t bgLeft = ClampSize(s.ReadInteger(u"Common", u"BgLeft", 0));
  const int32_t bgRight = ClampSize(s.ReadInteger(u"Common", u"BgRight", 0));
  const UString back = s.ReadString(u"Common", u"flnm_back", u"");
  // Without this section every point and integer below reads as 0.
  const TIniSection *pos = s.FindSection(u"Pixel positions");
  auto point = [&](UStringView key) { return pos ? pos->ReadPoint(key, {}) : TIniPoint{}; };
  auto integer = [&](UStringView key) { return ClampSize(pos ? pos->ReadInteger(key, 0) : 0); };
  // Only the height of BarSize is used; the width comes from SetWidth.
  fH0 = ClampSize(point(u"BarSize").y);
  fTrack0 = integer(u"TrackHeight");
  const TIniPoint btn = point(u"BtnSize"), digit = point(u"DigitSize");
  fBw0 = ClampSize(btn.x);
  fBh0 = ClampSize(btn.y);
  fDw0 = ClampSize(digit.x);
  fDh0 = ClampSize(digit.y);
  fVl0 = integer(u"VolumeControlLength");
  fLeftSpace = integer(u"LeftSpace");
  fButtonsTrackSpace = integer(u"ButtonsTrackSpace");
  fTrackDigitsSpace = integer(u"TrackDigitsSpace");
  fDigitsSoundBtnSpace = integer(u"DigitsSoundBtnSpace");
  fSoundBtnTrackSpace = integer(u"SoundBtnTrackSpace");
  fRightSpace = integer(u"RightSpace");
  const int32_t lineLeft = ClampSize(s.ReadInteger(u"Trackbar", u"TrackLineLeft", 0));
  const int32_t lineRight = ClampSize(s.ReadInteger(u"Trackbar", u"TrackLineRight", 0));
  const UString line = s.ReadString(u"Trackbar", u"flnm_Line", u"");
  const UString thumb = s.ReadString(u"Trackbar", u"flnm_Polzun", u"");
  const UString strips[3] = {s.ReadString(u"Buttons", u"flnm_Normal", u""), s.ReadString(u"Buttons", u"flnm_Hover", u""),
                             s.ReadString(u"Buttons", u"flnm_Click", u"")};
  // Load requires a picture loader; the assertion fails without one.
  KEL_ASSERT(OnLoadPicture != nullptr);

  // Each picture is loaded, its copies made, and let go.
  auto load = [&](const UString &name) { return name.empty() ? nullptr : OnLoadPicture(folder + name); };
  // The background stretches between its left and right borders and has no fixed top or bottom
  // border.
  if (auto p = load(back)) fBack = TNinePatch(*p, {0, 0, p->Width(), p->Height()}, bgLeft, 0, bgRight, 0);
  if (auto p = load(line)) fLine = TNinePatch(*p, {0, 0, p->Width(), p->Height()}, lineLeft, 0, lineRight, 0);
  if (auto p = load(thumb)) fThumb = TNinePatch(*p, {0, 0, p->Width(), p->Height()}, 0, 0, 0, 0);
  // The unscaled thumb size is its picture size, or zero when the skin names no thumb picture.
  fPw0 = fThumb.Width();
  fPh0 = fThumb.Height();
  // Three strips, indexed by TBtnState: normal, hover and click. Each is cut into seven cells fBw0
  // wide, so with fBw0 = 20 cell 3 spans x 60..80. Cells 0/1 are play while paused/playing, 2/3
  // sound on/muted, 4–6 the configured buttons, and cell 6 is also the exit button.
  for (int k = 0; k < 3; ++k) {
    auto p = load(strips[k]);
    // A missing picture or a zero button size leaves the strip's cells empty, and DrawCell then
    // skips them.
    if (!p || fBw0 <= 0 || fBh0 <= 0) continue;
    for (int i = 0; i < 7; ++i)
      fStrips[static_cast<size_t>(k)][static_cast<size_t>(i)] =
          TNinePatch(*p, {i * fBw0, 0, (i + 1) * fBw0, fBh0}, 0, 0, 0, 0);
  }
  // Scale 1 holds until SetHeight or SetScale replaces it.
  fScale = 1;
  fLoaded = true;
}

TVideoNavBar::TGeometry TVideoNavBar::Geometry() const {
  TGeometry g;
  const double s = fScale;
  g.W = fWidth;
  g.H = Scaled(fH0, s);
  g.th = Scaled(fTrack0, s);
  g.vl = Scaled(fVl0, s);
  g.bw = Scaled(fBw0, s);
  g.bh = Scaled(fBh0, s);
  g.dw = Scaled(fDw0, s);
  g.dh = Scaled(fDh0, s);
  g.pw = Scaled(fPw0, s);
  g.ph = Scaled(fPh0, s);
  // Sizes are scaled but the spaces are not. Positions are 64-bit, so the sums below cannot
  // overflow.
  const int64_t n = static_cast<int64_t>(fButtons.size());
  // Play button plus n configured buttons: with bw = 20, n = 2, LeftSpace 5 and ButtonsTrackSpace
  // 10, the track starts at 75.
  g.trackLeft = int64_t{g.bw} * (n + 1) + fLeftSpace + fButtonsTrackSpace;
  g.digitsRight = int64_t{g.W} - fRightSpace - g.vl - fSoundBtnTrackSpace - g.bw - fDigitsSoundBtnSpace;
  // The track ends 12 digit widths before digitsRight, or 18 when hours are shown.
  g.trackRight = g.digitsRight - int64_t{g.dw} * (fHours ? 18 : 12);
  g.soundX = g.digitsRight + fDigitsSoundBtnSpace;
  g.volLeft = int64_t{g.W} - fRightSpace - g.vl;
  g.volRight = int64_t{g.W} - fRightSpace;
  return g;
}

void TVideoNavBar::CheckScale(bool halve) {
  // A bar that is not loaded, has a scale that is not positive or not finite, or has no skin
  // height is disabled.
  if (!fLoaded || !(fScale > 0) || !std::isfinite(fScale) || fH0 <= 0) {
    fDisabled = true;
    return;
  }
  TGeometry g = Geometry();
  // A strip along the bottom of the screen: one taller than it is wide has no place there
  // (its pictures, the square exit button's among them, would grow with its height's
  // square).
  if (g.pw + g.trackLeft >= g.trackRight || g.H > g.W) {
    fDisabled = true;
    return;
  }
  fDisabled = false;
  // Without halving, only the check above is made and the scale is kept.
  if (!halve) return;
  // The track wants 100 pixels beyond its thumb; a bar that cannot give them even at a
  // vanishing scale shows nothing.
  for (int i = 0; g.pw + g.trackLeft + 100 >= g.trackRight; ++i) {
    if (i == kMaxHalvings) {
      fDisabled = true;
      return;
    }
    fScale /= 2;
    g = Geometry();
  }
  // Halving can round the bar height down to zero.
  if (g.H <= 0) fDisabled = true;
}

// Only stores the width; nothing is rechecked or redrawn until the next SetHeight, SetScale or
// SetButtons.
void TVideoNavBar::SetWidth(int32_t pixels) { fWidth = ClampSize(pixels); }

void TVideoNavBar::SetHeight(int32_t pixels) {
  // The scale is the requested height over the skin height, e.g. 60 px over fH0 = 40 gives 1.5; a
  // negative height gives scale 0, which disables the bar.
  fScale = fH0 > 0 ? static_cast<double>(std::max(pixels, 0)) / fH0 : 0;
  CheckScale(true);
}

void TVideoNavBar::SetScale(double factor) {
  // A non-finite factor becomes 0, which CheckScale disables.
  fScale = std::isfinite(factor) ? factor : 0;
  CheckScale(true);
}

void TVideoNavBar::SetButtons(const std::vector<int32_t> &indexes) {
  // Ignored while disabled, so a size or scale must be set first.
  if (fDisabled) return;
  TCustomNavBar::SetButtons(indexes);
  // Three fixed elements (play, sound, exit) come first, then one state per configured button.
  fStates.assign(fButtons.size() + kFirstButton, bs_Normal);
  fDuration = OnGetDuration ? OnGetDuration(*this) : 0;
  // A missing, negative or non-finite duration counts as 0, which keeps the thumb at the track
  // start.
  if (!std::isfinite(fDuration) || fDuration < 0) fDuration = 0;
  fHours = fDuration >= kHour;
  // The buttons and the hours' digits narrow the track: too narrow for its thumb, no bar.
  CheckScale(false);
  if (fDisabled) {
    KelLog("Video navigation bar: no room for the track");
    return;
  }
  // INT64_MIN never equals a real position, so the full draw below repaints the thumbs and the
  // digits.
  fLastThumb = fLastVolumeThumb = fLastSecond = INT64_MIN;
  Draw(kDrawAll);
}

int64_t TVideoNavBar::TimeThumbCentre() const {
  const TGeometry g = Geometry();
  // Without a duration, or before any time is known (fTime starts at -1), the thumb sits at the
  // track start.
  if (fDuration != 0 && fTime >= 0) {
    const double t = Reduced(fTime, fDuration);
    // The reduced time maps linearly onto the track less the thumb width. Example: track 75..475,
    // pw 20, time 50000 of 100000 gives 380 × 0.5 + 75 = 265, and the centre is 275.
    const double v = static_cast<double>(g.trackRight - g.pw - g.trackLeft) * t / fDuration + g.trackLeft;
    return g.pw / 2 + static_cast<int64_t>(std::trunc(std::clamp(v, -1e12, 1e12)));
  }
  return g.pw / 2 + g.trackLeft;
}

int64_t TVideoNavBar::VolumeThumbCentre() const {
  const TGeometry g = Geometry();
  // A volume outside 0..1, such as the initial -1, puts the thumb at the slider start; inside the
  // range the position is rounded, not truncated.
  if (fVolume >= 0 && fVolume <= 1)
    return g.pw / 2 + static_cast<int64_t>(std::nearbyint(static_cast<double>(g.volRight - g.pw - g.volLeft) * fVolume + g.volLeft));
  return g.pw / 2 + g.volLeft;
}

void TVideoNavBar::ShowTime(double ms) {
  if (fDisabled || !std::isfinite(ms)) return;
  // The player's state wins when OnIsPlaying is set; otherwise the bar keeps its own paused flag.
  const bool paused = OnIsPlaying ? !OnIsPlaying(*this) : fPaused;
  const bool pausedChanged = paused != fPaused;
  fPaused = paused;
  // While the time thumb is dragged, playback updates are ignored so the thumb stays under the
  // pointer.
  if ((ms == fTime && !pausedChanged) || fDragTime) return;
  fTime = ms;
  uint32_t parts = 0;
  // Computed as in DrawDigits, so the comparison with fLastSecond detects when the shown second
  // changes.
  const int64_t second = static_cast<int64_t>(std::trunc(std::clamp(Reduced(ms, fDuration), -1e15, 1e15) / 1000));
  // Redraws only when the thumb moves by a pixel or the shown second changes.
  if (TimeThumbCentre() != fLastThumb || second != fLastSecond) parts |= kDrawTrack | kDrawDigits;
  if (pausedChanged) parts |= kDrawPlay;
  if (parts) Draw(parts);
}

void TVideoNavBar::ShowVolume(float v) {
  // Ignored while the volume thumb is dragged.
  if (fDisabled || fDragVolume || v == fVolume || !std::isfinite(v)) return;
  // The mute icon changes only when the volume crosses zero in either direction.
  const bool soundChanged = (v == 0) != (fVolume == 0);
  fVolume = v;
  uint32_t parts = 0;
  if (soundChanged) parts |= kDrawSound;
  if (VolumeThumbCentre() != fLastVolumeThumb) parts |= kDrawVolume;
  if (parts) Draw(parts);
}

// ---- drawing ----

void TVideoNavBar::Erase(int64_t a, int64_t b) {
  // Nothing is erased before the first Draw creates the pictures; the columns are clamped to the
  // picture width.
  if (!fPicture || !fBackground) return;
  CopyColumns(*fPicture, *fBackground, static_cast<int32_t>(std::clamp<int64_t>(a, 0, fPicture->Width())),
              static_cast<int32_t>(std::clamp<int64_t>(b, 0, fPicture->Width())));
}

void TVideoNavBar::DrawCell(const TNinePatch &cell, int64_t x, int64_t y, int32_t w, int32_t h, TSysBitmap &dest) {
  // Empty cells, empty sizes and positions far outside the bar are skipped, which keeps the int32
  // casts below in range.
  if (cell.Empty() || w <= 0 || h <= 0 || x > kMaxNavBarSide || y > kMaxNavBarSide || x < -kMaxNavBarSide ||
      y < -kMaxNavBarSide)
    return;
  cell.Draw(dest, {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w), static_cast<int32_t>(y + h)});
}

bool TVideoNavBar::MakeDigits(int32_t height, int64_t budget) {
  // Digits refused for a smaller bar are tried again when the bar has grown.
  if (height == fDigitHeight && (fDigits[0] || budget <= fDigitBudget)) return fDigits[0] != nullptr;
  fDigitHeight = height;
  fDigitBudget = budget;
  for (auto &d : fDigits) d.reset();
  // A digit height of nothing makes no digits (the time is then not shown).
  if (height <= 0) return false;
  TTextProducer producer;
  std::array<std::unique_ptr<TCachedVectorText>, kGlyphs.size()> texts;
  std::array<double, kGlyphs.size()> scales{};
  int64_t pixels = 0;
  for (size_t i = 0; i < kGlyphs.size(); ++i) {
    // Each glyph is outlined with the default font parameters and scaled so its height equals the
    // digit height.
    texts[i] = OutlineText(TFontParams{}, {UString(kGlyphs[i])});
    if (!texts[i]) continue;
    const double h = MeasureText(*texts[i], 0, 1.0).Height;
    if (!(h > 0)) continue;
    scales[i] = height / h;
    // Pixel counts are summed before any bitmap is rendered, so an oversized set is refused
    // without being made.
    pixels += producer.RenderPixels(*texts[i], scales[i]);
  }
  // The time is a part of the bar: digits whose pictures together outgrow the whole bar
  // cannot be shown whole, and are not made (a skin's digit height alone would otherwise
  // ask for a dozen pictures up to the picture limit each).
  if (pixels > budget) {
    KelLog("Video navigation bar: digits of height ", height, " do not fit the bar");
    return false;
  }
  for (size_t i = 0; i < kGlyphs.size(); ++i) {
    if (!(scales[i] > 0)) continue;
    auto bitmap = producer.RenderBitmap(*texts[i], 0xFFFFFFFFu, 0x00FFFFFFu, 0, 0, false, false, scales[i]);
    if (!bitmap) continue;
    fDigits[i] = std::make_unique<TSysDirectWrapper>(std::move(bitmap));
  }
  // Success means that the picture of digit 0 was made.
  return fDigits[0] != nullptr;
}

int64_t TVideoNavBar::DigitPixels() const {
  int64_t pixels = 0;
  for (const auto &d : fDigits)
    if (d) pixels += int64_t{d->Width()} * d->Height();
  return pixels;
}

void TVideoNavBar::DrawDigits(const TGeometry &g) {
  // Erases from the track end up to the sound button, including the gap before it.
  Erase(g.trackRight, g.digitsRight + fDigitsSoundBtnSpace);
  // The second is recorded even when no digits can be made, so ShowTime does not keep redrawing
  // for the same second.
  fLastSecond = static_cast<int64_t>(std::trunc(std::clamp(Reduced(fTime, fDuration), -1e15, 1e15) / 1000));
  // The budget is the whole bar area, W × H pixels.
  if (!MakeDigits(g.dh, int64_t{g.W} * g.H)) return;
  const std::vector<int> glyphs = TimeGlyphs(fTime, fDuration, fHours);
  int64_t f = 0;
  for (int i : glyphs)
    if (fDigits[static_cast<size_t>(i)]) f += fDigits[static_cast<size_t>(i)]->Width();
  const int64_t left = g.trackRight + fTrackDigitsSpace;
  // The glyphs are centred between the track gap and digitsRight: left 485, digitsRight 605 and
  // total width 100 give x = 495.
  int64_t x = left + (g.digitsRight - (left + f)) / 2;
  const int64_t y = (int64_t{g.H} - g.dh) / 2;
  for (int i : glyphs) {
    const TSysBitmap *d = fDigits[static_cast<size_t>(i)].get();
    if (!d) continue;
    // Glyphs far off the picture are not blended, but x still advances past them.
    if (x > -kMaxNavBarSide && x < kMaxNavBarSide)
      TableBlend(*fPicture, {static_cast<int32_t>(x), static_cast<int32_t>(y)}, *d, {0, 0, d->Width(), d->Height()});
    x += d->Width();
  }
}

void TVideoNavBar::Draw(uint32_t parts) {
  if (fDisabled) return;
  const TGeometry g = Geometry();
  // Nothing is drawn for an empty bar, for one taller than it is wide, or for a size that
  // PictureSizeAllowed rejects.
  if (g.W <= 0 || g.H <= 0 || g.H > g.W || !PictureSizeAllowed(g.W, g.H, 4)) return;
  // A size change recreates both bitmaps. The background is cleared and the back nine-patch is
  // drawn over it, and the track-line cache is dropped, so every part except the exit button is
  // redrawn.
  if (!fPicture || fPicture->Width() != g.W || fPicture->Height() != g.H) {
    fPicture = CreateSysBitmap(g.W, g.H, pf::A8R8G8B8());
    fBackground = CreateSysBitmap(g.W, g.H, pf::A8R8G8B8());
    fBackground->FillRect({0, 0, g.W, g.H}, 0);
    fBack.Draw(*fBackground, {0, 0, g.W, g.H});
    CopyColumns(*fPicture, *fBackground, 0, g.W);
    fTrackLine.reset();
    parts |= kDrawAll & ~kDrawExit;
  }
  const int64_t n = static_cast<int64_t>(fButtons.size());
  const int32_t buttonY = (g.H - g.bh) / 2;
  // The strip follows the element's state; an element without a state uses the normal strip.
  auto strip = [this](size_t element) -> const std::array<TNinePatch, 7> & {
    return fStrips[element < fStates.size() ? fStates[element] : 0];
  };
  if (parts & kDrawPlay) {
    Erase(fLeftSpace, int64_t{fLeftSpace} + g.bw);
    // A time drag forces fPaused to true, so the button shows the state from before the drag.
    const bool paused = fDragTime ? fPausedBefore : fPaused;
    DrawCell(strip(kPlayElement)[paused ? 0 : 1], fLeftSpace, buttonY, g.bw, g.bh, *fPicture);
  }
  if (parts & kDrawButtons) {
    Erase(int64_t{fLeftSpace} + g.bw, int64_t{fLeftSpace} + g.bw * (n + 1));
    for (int64_t i = 0; i < n; ++i) {
      // Button values map to cells 4–6: 0 to 4, 1 to 5, and any out-of-range value is clamped to 4
      // or 6.
      const size_t cell = static_cast<size_t>(std::clamp(fButtons[static_cast<size_t>(i)] + 4, 4, 6));
      DrawCell(strip(kFirstButton + static_cast<size_t>(i))[cell], int64_t{fLeftSpace} + g.bw * (i + 1), buttonY, g.bw,
               g.bh, *fPicture);
    }
  }
  if (parts & kDrawTrack) {
    const int64_t centre = TimeThumbCentre();
    // The track is repainted only when the thumb moved or the line cache is missing.
    if (centre != fLastThumb || !fTrackLine) {
      fLastThumb = centre;
      Erase(g.trackLeft, g.trackRight);
      const int64_t length = g.trackRight - g.trackLeft;
      // The line is cached as its own bitmap, track length × th, and rebuilt when either size
      // changes.
      if (!fTrackLine || fTrackLine->Width() != length || fTrackLine->Height() != g.th) {
        fTrackLine.reset();
        if (length > 0 && g.th > 0 && length <= kMaxNavBarSide) {
          fTrackLine = CreateSysBitmap(static_cast<int32_t>(length), g.th, pf::A8R8G8B8());
          fTrackLine->FillRect({0, 0, fTrackLine->Width(), g.th}, 0);
          fLine.Draw(*fTrackLine, {0, 0, fTrackLine->Width(), g.th});
        }
      }
      if (fTrackLine)
        TableBlend(*fPicture, {static_cast<int32_t>(g.trackLeft), (g.H - g.th) / 2}, *fTrackLine,
                   {0, 0, fTrackLine->Width(), fTrackLine->Height()});
      DrawCell(fThumb, centre - g.pw / 2, (g.H - g.ph) / 2, g.pw, g.ph, *fPicture);
    }
  }
  if (parts & kDrawDigits) DrawDigits(g);
  if (parts & kDrawSound) {
    Erase(g.soundX, g.soundX + g.bw);
    DrawCell(strip(kSoundElement)[fVolume == 0 ? 3 : 2], g.soundX, buttonY, g.bw, g.bh, *fPicture);
  }
  // Unlike the track, the volume line is drawn straight from the nine-patch every time.
  if (parts & kDrawVolume) {
    Erase(g.volLeft, g.volRight);
    fLastVolumeThumb = VolumeThumbCentre();
    DrawCell(fLine, g.volLeft, (g.H - g.th) / 2, static_cast<int32_t>(std::max<int64_t>(g.volRight - g.volLeft, 0)),
             g.th, *fPicture);
    DrawCell(fThumb, fLastVolumeThumb - g.pw / 2, (g.H - g.ph) / 2, g.pw, g.ph, *fPicture);
  }
  // Any part other than exit reports the whole bar as changed.
  if (parts & ~kDrawExit) {
    if (OnChanged) OnChanged(*this, {0, 0, g.W, g.H});
  }
  // The exit button has its own square H × H picture and is drawn only when the host supplies
  // OnInExitZone.
  if ((parts & kDrawExit) && OnInExitZone) {
    if (!fExitPicture || fExitPicture->Width() != g.H) fExitPicture = CreateSysBitmap(g.H, g.H, pf::A8R8G8B8());
    fExitPicture->FillRect({0, 0, g.H, g.H}, 0);
    // The exit button uses cell 6 of the exit element's strip, centred in the square.
    DrawCell(strip(kExitElement)[6], (g.H - g.bw) / 2, (g.H - g.bh) / 2, g.bw, g.bh, *fExitPicture);
    if (OnExitChanged) OnExitChanged(*this, {0, 0, g.H, g.H});
  }
}

// ---- pointer ----

void TVideoNavBar::Mark(size_t element, uint32_t &parts) {
  // Every configured button shares kDrawButtons, so a change to one repaints them all.
  if (element == kPlayElement) parts |= kDrawPlay;
  else if (element == kSoundElement) parts |= kDrawSound;
  else if (element == kExitElement) parts |= kDrawExit;
  else parts |= kDrawButtons;
}

void TVideoNavBar::SetState(size_t element, TBtnState state, uint32_t &parts) {
  // Out-of-range elements and unchanged states add no redraw.
  if (element >= fStates.size() || fStates[element] == state) return;
  fStates[element] = state;
  Mark(element, parts);
}

void TVideoNavBar::ResetStates(uint32_t &parts, bool onlyClicked) {
  for (size_t i = 0; i < fStates.size(); ++i) {
    // Every state returns to normal, but with onlyClicked set only the clicked elements are marked
    // for redraw.
    if (fStates[i] == bs_Normal || (onlyClicked && fStates[i] != bs_Click)) continue;
    Mark(i, parts);
  }
  std::fill(fStates.begin(), fStates.end(), bs_Normal);
}

void TVideoNavBar::Click(int32_t index) {
  // Index -1 is play/pause, -2 the exit button, and 0 and above are the configured buttons.
  if (OnButtonClick) OnButtonClick(*this, index);
}

void TVideoNavBar::FollowTime(int64_t x, const TGeometry &g) {
  const int64_t half = g.pw / 2;
  // A press on the thumb keeps the offset from the thumb centre; otherwise the thumb centre jumps
  // under the pointer.
  if (-half <= fTimeGrab && fTimeGrab <= half) x -= fTimeGrab; // pressed on the thumb: keep the grab point
  // Clamps the centre so that the whole thumb stays on the track.
  const int64_t c = std::max(std::min(x, g.trackRight - half), g.trackLeft + half);
  const int64_t range = g.trackRight - g.trackLeft - g.pw;
  if (range <= 0) return;
  // Example: track 75..475, half 10, range 380, duration 100000, centre 275 gives 100000 × 190 /
  // 380 = 50000 ms.
  const double t = fDuration * static_cast<double>(c - g.trackLeft - half) / static_cast<double>(range);
  // The engine repeats the last pointer position with every frame: the same place asks
  // for no new seek.
  if (t == fTime) return;
  // fTime is set before OnSeek, so ShowTime with the same time redraws nothing.
  fTime = t;
  if (OnSeek) OnSeek(*this, fTime);
}

bool TVideoNavBar::FollowVolume(int64_t x, const TGeometry &g) {
  const int64_t half = g.pw / 2;
  // Uses the same grab rule as FollowTime.
  if (-half <= fVolumeGrab && fVolumeGrab <= half) x -= fVolumeGrab;
  const int64_t c = std::max(std::min(x, g.volRight - half), g.volLeft + half);
  const int64_t range = g.volRight - g.volLeft - g.pw;
  if (range <= 0) return false; // a slider no longer than its thumb
  // The result is clamped to 0..1, and the caller learns whether it changed.
  const float v = std::clamp(static_cast<float>(static_cast<double>(c - g.volLeft - half) / static_cast<double>(range)), 0.0f, 1.0f);
  if (v == fVolume) return false;
  fVolume = v;
  if (OnVolume) OnVolume(*this, fVolume);
  return true;
}

void TVideoNavBar::HandleMouse(int32_t button, uint8_t, uint8_t kind, int32_t x, int32_t y) {
  // Ignored while disabled or before SetButtons has sized the states.
  if (fDisabled || fStates.empty()) return;
  const TGeometry g = Geometry();
  // While the host reports the exit zone, coordinates are tested against the exit picture instead
  // of the bar's buttons.
  const bool exitZone = OnInExitZone && OnInExitZone();
  // Both bands are centred vertically. The volume slider is hit-tested with the track band because
  // it has the track's height.
  const bool trackBand = (g.H - g.th) / 2 <= y && y <= (g.H + g.th) / 2;
  const bool buttonBand = (g.H - g.bh) / 2 <= y && y <= (g.H + g.bh) / 2;
  const int64_t n = static_cast<int64_t>(fButtons.size());
  const int64_t x64 = x;
  uint32_t parts = 0;
  // Remembered so that the mute icon is repainted at the end if any branch moved the volume across
  // zero.
  const bool wasZero = fVolume == 0;

  if (kind == kNavPress) {
    // Only button 1 presses anything.
    if (button != 1) return;
    ResetStates(parts, false);
    if (exitZone) {
      const int32_t ex = (g.H - g.bw) / 2, ey = (g.H - g.bh) / 2;
      if (ex <= x && x <= ex + g.bw && ey <= y && y <= ey + g.bh) {
        SetState(kExitElement, bs_Click, parts);
        Click(-2);
      }
    } else {
      bool done = false;
      // A press on the track starts a drag but does not seek; seeking happens on move or release.
      // Playback is paused for the drag, and the previous state is kept.
      if (trackBand && g.trackLeft <= x64 && x64 <= g.trackRight) {
        fDragTime = true;
        fPausedBefore = fPaused;
        fPaused = true;
        fTimeGrab = x64 - TimeThumbCentre();
        if (!fPausedBefore) Click(-1); // the show pauses while the thumb is dragged
        done = true;
      } else if (trackBand && g.volLeft <= x64 && x64 <= g.volRight) {
        fDragVolume = true;
        fVolumeGrab = x64 - VolumeThumbCentre();
        done = true;
      }
      if (!done && buttonBand) {
        if (fLeftSpace <= x64 && x64 < int64_t{fLeftSpace} + g.bw) {
          SetState(kPlayElement, bs_Click, parts);
          // The paused flag is toggled here, and the player is told through Click(-1).
          fPaused = !fPaused;
          parts |= kDrawPlay;
          Click(-1);
        } else if (g.soundX <= x64 && x64 < g.soundX + g.bw) {
          SetState(kSoundElement, bs_Click, parts);
          // Muting saves a positive volume. Unmuting restores the saved volume, which is 0 if none
          // was ever saved.
          if (fVolume != 0) {
            if (fVolume > 0) fSavedVolume = fVolume;
            fVolume = 0;
          } else {
            fVolume = fSavedVolume;
          }
          if (OnVolume) OnVolume(*this, fVolume);
          parts |= kDrawSound | kDrawVolume;
        } else if (int64_t{fLeftSpace} + g.bw <= x64 && x64 < g.trackLeft - fButtonsTrackSpace && g.bw > 0) {
          // Example: LeftSpace 5, bw 20, x = 47 gives k = 2, the second configured button (index
          // 1).
          const int64_t k = (x64 - fLeftSpace) / g.bw;
          if (k >= 1 && k <= n) {
            SetState(kFirstButton + static_cast<size_t>(k - 1), bs_Click, parts);
            Click(static_cast<int32_t>(k - 1));
          }
        }
      }
    }
  } else if (kind == kNavMove) {
    // While any element is held clicked, moves change nothing.
    if (std::any_of(fStates.begin(), fStates.end(), [](TBtnState s) { return s == bs_Click; })) return;
    // Hovers are cleared on each move and set again below for the element under the pointer.
    ResetStates(parts, false);
    // A drag follows the pointer only while the pointer is over the track.
    if (fDragTime && g.trackLeft <= x64 && x64 <= g.trackRight) {
      FollowTime(x64, g);
      parts |= kDrawTrack | kDrawDigits;
    }
    if (fDragVolume && g.volLeft <= x64 && x64 <= g.volRight && FollowVolume(x64, g)) parts |= kDrawVolume;
    if (exitZone) {
      const int32_t ex = (g.H - g.bw) / 2, ey = (g.H - g.bh) / 2;
      if (ex <= x && x <= ex + g.bw && ey <= y && y <= ey + g.bh) SetState(kExitElement, bs_Hover, parts);
    } else if (buttonBand && !fDragTime && !fDragVolume) {
      if (fLeftSpace <= x64 && x64 < int64_t{fLeftSpace} + g.bw) SetState(kPlayElement, bs_Hover, parts);
      else if (g.soundX <= x64 && x64 < g.soundX + g.bw) SetState(kSoundElement, bs_Hover, parts);
      else if (int64_t{fLeftSpace} + g.bw <= x64 && x64 < g.trackLeft - fButtonsTrackSpace && g.bw > 0) {
        const int64_t k = (x64 - fLeftSpace) / g.bw;
        if (k >= 1 && k <= n) SetState(kFirstButton + static_cast<size_t>(k - 1), bs_Hover, parts);
      }
    }
  } else if (kind == kNavRelease) {
    if (button != 1) return;
    // Only clicked elements are marked for redraw on release.
    ResetStates(parts, true);
    const bool wasDragTime = fDragTime, wasDragVolume = fDragVolume;
    if (fDragTime) {
      fPaused = fPausedBefore;
      parts |= kDrawPlay;
      // Playback resumes only if it was playing before the drag.
      if (!fPausedBefore) Click(-1); // playing resumes
    }
    fDragTime = false;
    // A release over the track seeks even without a drag, so a plain click on the track jumps
    // there.
    if (((trackBand && !exitZone) || wasDragTime) && g.trackLeft <= x64 && x64 <= g.trackRight) {
      FollowTime(x64, g);
      parts |= kDrawTrack | kDrawDigits;
    }
    // Likewise, a release over the slider sets the volume.
    if (((trackBand && !exitZone) || wasDragVolume) && g.volLeft <= x64 && x64 <= g.volRight && FollowVolume(x64, g))
      parts |= kDrawVolume;
    fDragVolume = false;
  }
  // The mute icon is repainted whenever any branch moved the volume across zero.
  if (wasZero != (fVolume == 0)) parts |= kDrawSound;
  if (parts) Draw(parts);
}

} // namespace kel
