/*
 * Builds a skinned navigation bar from a copy of an INI skin and paints it into a 32-bit ARGB
 * picture. Load reads the offered actions, the grid, the cell textures and the keys of each
 * object, and SetButtons turns chosen action indexes into buttons and calls Layout, which sizes
 * the grid and places the buttons in the button cell. State changes only grow the dirty rectangle
 * fDirty, and Redraw repaints just that part and reports it through OnChanged. Load must come
 * first: until it succeeds, SetButtons builds nothing and HandleMouse ignores input because
 * nothing is laid out.
 */
#include "ui/nav_bar.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/log.h"
#include "image/sys_bitmap_utils.h"
#include "text/ini_file.h"
#include "ui/nav_blend.h"

namespace kel {

namespace {

constexpr std::array<UStringView, 7> kKnown = {u"home", u"backward", u"forward", u"pause", u"print", u"help", u"exit"};

// Case-insensitive; an empty or unknown word gives 0.
int32_t ActionTypeOf(UStringView word) {
  const UString w = LowerCase(word);
  if (w == u"home") return 1;
  if (w == u"backward") return 2;
  if (w == u"forward") return 3;
  if (w == u"pause") return 4;
  if (w == u"print") return 5;
  if (w == u"exit") return 7;
  if (w == u"help") return 6;
  return 0;
}

UString Num(int64_t v) { return FromUtf8(std::to_string(v)); }

// Clamps in 64 bits before narrowing, so huge skin values are cut rather than wrapped.
int32_t Clamp(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }

} // namespace

const std::array<UStringView, 7> &TNavBar::KnownActions() { return kKnown; }

TNavBar::TNavBar() { RecommendedScale = 8; }
TNavBar::~TNavBar() = default;

TRect TNavBar::Union(const TRect &a, const TRect &b) { return kel::Union(a, b); }

// Cells are stored row-major with 1-based indexes: with 3 columns, cell (2, 2) is element 4.
const TNavBar::TCell *TNavBar::Cell(int32_t col, int32_t row) const {
  if (col < 1 || row < 1 || col > fCols || row > fRows) return nullptr;
  return &fCells[static_cast<size_t>((row - 1) * fCols + (col - 1))];
}

void TNavBar::Load(const TIniStorage &skin, const UString &folder) {
  // Everything is reset first, so a second Load starts from nothing and fLoaded stays false until
  // the end is reached.
  fLoaded = fLaidOut = false;
  fPicture.reset();
  fActions.clear();
  fButtons.clear();
  fObjects.clear();
  fCells.clear();
  fObjectKeys.clear();
  fCols = fRows = fBarWidth = fBarHeight = 0;
  fCellCol = fCellRow = 0;
  fDirty = {};
  fLastPlaying.reset();
  fPressed = fPointerInside = false;
  fPressedIndex = -1;
  fFolder = folder;
  // SetButtons later reads fSkinCopy, not the caller's storage.
  fSkinCopy = std::make_unique<TIniStorage>();
  fSkinCopy->CopyFrom(skin);
  // The loader asks OnLoadPicture at the time a picture is needed, and gives nullptr while no
  // handler is set.
  fCache = std::make_unique<TBmpCache>([this](const UString &name) {
    return OnLoadPicture ? OnLoadPicture(name) : nullptr;
  });
  const TIniStorage &s = *fSkinCopy;

  // The offered actions: "Action-<name>" sections, in the order of the file.
  std::vector<UString> sections;
  s.ReadSections(sections);
  for (const UString &name : sections) {
    const UString lower = LowerCase(name);
    // Names are compared lower-cased, so "Action-Pause" yields "pause"; unknown names are skipped
    // and a second spelling of the same name is kept once.
    if (!lower.starts_with(u"action-")) continue;
    const UString action = lower.substr(7);
    if (std::find(kKnown.begin(), kKnown.end(), action) == kKnown.end()) continue;
    if (std::find(fActions.begin(), fActions.end(), action) == fActions.end()) fActions.push_back(action);
  }

  RecommendedScale = s.ReadFloat(u"Common", u"RecommendedScale", 8);
  // Both counts are cut to 0..kMaxCells; a count of 0 makes Layout return without a picture.
  fCols = Clamp(s.ReadInteger(u"Common", u"ColsCount", 0), 0, kMaxCells);
  fRows = Clamp(s.ReadInteger(u"Common", u"RowsCount", 0), 0, kMaxCells);
  const UString offsetKeys[4] = {u"LeftOffset", u"TopOffset", u"RightOffset", u"BottomOffset"};
  for (int i = 0; i < 4; ++i) fOffsets[i] = Clamp(s.ReadInteger(u"CellWithObjects", offsetKeys[i], 0), 0, kMaxNavBarSide);
  std::vector<UString> cell = SplitSkinList(s.ReadString(u"CellWithObjects", u"Cell", u""));
  // Cell must hold exactly two values, column then row.
  if (cell.size() != 2) KEL_FAIL("Incorrect number of parameters in field \"Cell\"");
  int32_t c = 1, r = 1;
  // A value that does not parse falls back to 1.
  if (!iniparse::ParseInteger(cell[0], c)) c = 1;
  if (!iniparse::ParseInteger(cell[1], r)) r = 1;
  // A button cell outside the grid holds no buttons.
  if (c >= 1 && r >= 1 && c <= fCols && r <= fRows) {
    fCellCol = c;
    fCellRow = r;
  }

  fCells.assign(static_cast<size_t>(fCols) * fRows, TCell{});
  for (int32_t row = 1; row <= fRows; ++row) {
    for (int32_t col = 1; col <= fCols; ++col) {
      // For column 2, row 1 the section is "Cell(2:1)".
      const UString section = u"Cell(" + Num(col) + u":" + Num(row) + u")";
      TCell &cellRef = fCells[static_cast<size_t>((row - 1) * fCols + (col - 1))];
      cellRef.Repeat = LowerCase(s.ReadString(section, u"TextureType", u"")) == u"repeat";
      const UString boundsText = s.ReadString(section, u"Bounds", u"");
      if (SplitSkinList(boundsText).size() != 4)
        KEL_FAIL("Incorrect number of parameters in field \"Bounds\" in [" + ToUtf8(section) + "]");
      const TRect bounds = ReadBounds(boundsText);
      // Only the size of Bounds is kept; Layout computes the position, and the whole rectangle is
      // the texture's source.
      cellRef.W = Clamp(bounds.Width(), 0, kMaxNavBarSide);
      cellRef.H = Clamp(bounds.Height(), 0, kMaxNavBarSide);
      const UString texture = s.ReadString(section, u"flnm_Texture", u"");
      if (!texture.empty()) cellRef.Texture = fCache->Use(fFolder + texture, bounds);
    }
  }

  // Object k's keys go to the k-th chosen button, so at most this many buttons can be shown.
  fObjectCount = Clamp(s.ReadInteger(u"Objects", u"Count", 0), 0, kMaxObjects);
  for (int32_t k = 1; k <= fObjectCount; ++k) {
    const UString section = u"Object" + Num(k);
    TObjectKeys keys;
    keys.ShiftPressed = Clamp(s.ReadInteger(section, u"ShiftPressed", 0), 0, 1024);
    keys.GrayNormal = s.ReadBool(section, u"GrayNormal", false);
    keys.GrayDisabled = s.ReadBool(section, u"GrayDisabled", false);
    keys.Space = Clamp(s.ReadInteger(section, u"Space", 0), 0, kMaxNavBarSide);
    fObjectKeys.push_back(keys);
  }
  fLoaded = true;
}

void TNavBar::BuildButton(TButton &b, const TObjectKeys &keys, const UString &name) {
  const TIniStorage &s = *fSkinCopy;
  const UString sec = u"Action-" + name;
  b.Name = name;
  // An ActionType that ActionTypeOf does not know gives 0.
  b.ActionType = ActionTypeOf(s.ReadString(sec, u"ActionType", u""));
  b.Action = s.ReadString(sec, u"Action", u"");
  b.ShiftPressed = keys.ShiftPressed;
  b.Space = keys.Space;
  b.GrayNormal = keys.GrayNormal;
  b.GrayDisabled = keys.GrayDisabled;

  static const UString kStates[4] = {u"Normal", u"Hover", u"Pressed", u"Disabled"};
  // Foregrounds: the normal bounds are required; the others default to them.
  const UString normalBounds = s.ReadString(sec, u"BtnTextureNormalBounds", u"");
  const UString normalFile = s.ReadString(sec, u"flnm_BtnTextureNormal", u"");
  const UString normalPlay = s.ReadString(sec, u"flnm_BtnTextureNormalPlay", u"");
  b.HasPlayLook = !normalPlay.empty();
  TRect foreBounds[4];
  // Each state other than Normal falls back to the Normal bounds and file, so a skin naming only
  // Normal gets the same look in all four states.
  for (int i = 0; i < 4; ++i) {
    foreBounds[i] = ReadBounds(i == 0 ? normalBounds
                                      : s.ReadString(sec, u"BtnTexture" + kStates[i] + u"Bounds", normalBounds));
    const UString file = i == 0 ? normalFile : s.ReadString(sec, u"flnm_BtnTexture" + kStates[i], normalFile);
    // Greying applies to Normal when GrayNormal is set and to Disabled when GrayDisabled is set;
    // the last argument is true only in the disabled case.
    const bool grey = (i == 0 && keys.GrayNormal) || (i == 3 && keys.GrayDisabled);
    if (!file.empty()) b.Fore[static_cast<size_t>(i)] = fCache->Use(fFolder + file, foreBounds[i], grey, i == 3 && keys.GrayDisabled);
    // The second look exists only if a Normal play file is named; each other state falls back to
    // it.
    if (b.HasPlayLook) {
      const UString playFile =
          i == 0 ? normalPlay : s.ReadString(sec, u"flnm_BtnTexture" + kStates[i] + u"Play", normalPlay);
      b.ForePlay[static_cast<size_t>(i)] =
          fCache->Use(fFolder + playFile, foreBounds[i], grey, i == 3 && keys.GrayDisabled);
    }
  }
  // Backgrounds: the normal bounds give the button's size.
  const UString bgBounds = s.ReadString(sec, u"BgTextureNormalBounds", u"");
  const UString bgFile = s.ReadString(sec, u"flnm_BgTextureNormal", u"");
  for (int i = 0; i < 4; ++i) {
    const TRect bounds =
        ReadBounds(i == 0 ? bgBounds : s.ReadString(sec, u"BgTexture" + kStates[i] + u"Bounds", bgBounds));
    // Only the Normal background sets the button size; other states draw that same size from their
    // own source corner.
    if (i == 0) {
      b.W = Clamp(bounds.Width(), 0, kMaxNavBarSide);
      b.H = Clamp(bounds.Height(), 0, kMaxNavBarSide);
    }
    const UString file = i == 0 ? bgFile : s.ReadString(sec, u"flnm_BgTexture" + kStates[i], bgFile);
    if (!file.empty()) b.Back[static_cast<size_t>(i)] = fCache->Use(fFolder + file, bounds);
  }
}

void TNavBar::SetButtons(const std::vector<int32_t> &indexes) {
  TCustomNavBar::SetButtons(indexes);
  if (!fLoaded) return;
  fObjects.clear();
  // Chosen indexes beyond the object count have no keys and get no button; each index is used as a
  // position in fActions.
  const size_t n = std::min<size_t>(fButtons.size(), static_cast<size_t>(fObjectCount));
  for (size_t i = 0; i < n; ++i) {
    TButton b;
    BuildButton(b, fObjectKeys[i], fActions[static_cast<size_t>(fButtons[i])]);
    fObjects.push_back(std::move(b));
  }
  Layout();
}

void TNavBar::Layout() {
  fLaidOut = false;
  fPicture.reset();
  // With an empty grid nothing is laid out, so Redraw draws nothing.
  if (fCols == 0 || fRows == 0) return;
  const bool hasCell = fCellCol > 0;
  // The buttons live in their cell: without one there are none to show.
  if (!hasCell) fObjects.clear();
  // The button cell must fit the offsets plus each button's width and Space, the last one's Space
  // included, and the first button's height. With offsets 4, 2, 4, 2 and two buttons 30 wide,
  // Space 5, 20 high: 8 + 70 = 78 wide, 4 + 20 = 24 high.
  int64_t cellW = int64_t{fOffsets[0]} + fOffsets[2], cellH = int64_t{fOffsets[1]} + fOffsets[3];
  for (const TButton &b : fObjects) cellW += int64_t{b.W} + b.Space;
  if (!fObjects.empty()) cellH += fObjects.front().H;
  // The sums are 64-bit and are checked here before being narrowed to int32_t.
  if (cellW > kMaxNavBarSide || cellH > kMaxNavBarSide) {
    KelLog("Navigation bar: the button cell is too large: ", cellW, " x ", cellH);
    return;
  }
  auto at = [this](int32_t col, int32_t row) -> TCell & {
    return fCells[static_cast<size_t>((row - 1) * fCols + (col - 1))];
  };
  if (hasCell) {
    if (!fObjects.empty()) {
      // The whole column and row of the button cell take its size so that the grid stays aligned;
      // without buttons only the cell itself changes.
      for (int32_t row = 1; row <= fRows; ++row) at(fCellCol, row).W = static_cast<int32_t>(cellW);
      for (int32_t col = 1; col <= fCols; ++col) at(col, fCellRow).H = static_cast<int32_t>(cellH);
    }
    at(fCellCol, fCellRow).W = static_cast<int32_t>(cellW);
    at(fCellCol, fCellRow).H = static_cast<int32_t>(cellH);
  }
  // Columns start after the widths of row 1, rows after the heights of column 1.
  std::vector<int64_t> colX(static_cast<size_t>(fCols) + 1, 0), rowY(static_cast<size_t>(fRows) + 1, 0);
  // Cells in other rows and columns do not move the grid: with row-1 widths 10, 78, 10, columns
  // start at 0, 10 and 88, and the bar is 98 wide.
  for (int32_t col = 1; col <= fCols; ++col) colX[static_cast<size_t>(col)] = colX[static_cast<size_t>(col - 1)] + at(col, 1).W;
  for (int32_t row = 1; row <= fRows; ++row) rowY[static_cast<size_t>(row)] = rowY[static_cast<size_t>(row - 1)] + at(1, row).H;
  const int64_t width = colX.back(), height = rowY.back();
  // The layout also fails when the size is zero or above kMaxNavBarSide, so no picture of an
  // unusable size is made.
  if (width <= 0 || height <= 0 || width > kMaxNavBarSide || height > kMaxNavBarSide ||
      !PictureSizeAllowed(width, height, 4)) {
    KelLog("Navigation bar: no picture of ", width, " x ", height);
    return;
  }
  for (int32_t row = 1; row <= fRows; ++row)
    for (int32_t col = 1; col <= fCols; ++col) {
      TCell &c = at(col, row);
      c.X = static_cast<int32_t>(colX[static_cast<size_t>(col - 1)]);
      c.Y = static_cast<int32_t>(rowY[static_cast<size_t>(row - 1)]);
    }
  if (hasCell) {
    const TCell &bc = at(fCellCol, fCellRow);
    // Buttons run left to right from the cell's left and top offsets, each followed by its Space.
    int64_t x = int64_t{bc.X} + fOffsets[0];
    for (TButton &b : fObjects) {
      b.X = static_cast<int32_t>(x);
      b.Y = bc.Y + fOffsets[1];
      x += int64_t{b.W} + b.Space;
    }
  }
  fBarWidth = static_cast<int32_t>(width);
  fBarHeight = static_cast<int32_t>(height);
  fLaidOut = true;
  // The whole bar is marked dirty, so this first Redraw paints all of it.
  fDirty = {0, 0, fBarWidth, fBarHeight};
  Redraw();
}

void TNavBar::DrawButton(const TButton &b) {
  const size_t state = b.State;
  // A pressed button moves right and down by ShiftPressed pixels.
  const int32_t shift = b.State == kPressed ? b.ShiftPressed : 0;
  const TNavImage &back = b.Back[state];
  if (back.Picture)
    TableBlend(*fPicture, {b.X + shift, b.Y + shift}, *back.Picture,
               {back.Source.Left, back.Source.Top, back.Source.Left + b.W, back.Source.Top + b.H}, fDirty);
  // The play look is the one shown while the show is not playing.
  const bool playLook = b.HasPlayLook && !IsPlaying();
  const TNavImage &fore = playLook ? b.ForePlay[state] : b.Fore[state];
  const TNavImage &normal = playLook ? b.ForePlay[0] : b.Fore[0];
  if (!fore.Picture) return;
  // The normal foreground's size is used for every state, so all states share one centre; for a
  // button 30 wide and an image 20 wide the image starts 5 pixels in.
  const int32_t fw = normal.Picture ? normal.Source.Width() : fore.Source.Width();
  const int32_t fh = normal.Picture ? normal.Source.Height() : fore.Source.Height();
  TableBlend(*fPicture, {b.X + (b.W - fw) / 2 + shift, b.Y + (b.H - fh) / 2 + shift}, *fore.Picture,
             {fore.Source.Left, fore.Source.Top, fore.Source.Left + fw, fore.Source.Top + fh}, fDirty);
}

void TNavBar::Redraw() {
  // Clipping to the bar drops any part of the dirty area outside the picture.
  fDirty = Intersect(fDirty, {0, 0, fBarWidth, fBarHeight});
  if (!fLaidOut || fDirty.Empty() || fCells.empty()) {
    fDirty = {};
    return;
  }
  // The picture is made again only when it is missing or the bar's size has changed.
  if (!fPicture || fPicture->Width() != fBarWidth || fPicture->Height() != fBarHeight)
    fPicture = CreateSysBitmap(fBarWidth, fBarHeight, pf::A8R8G8B8());
  // Alpha is cleared first because TableBlend blends over what is already there, and stale pixels
  // would show through.
  SetAlpha(*fPicture, fDirty, 0);
  if (ShowBackground) {
    for (const TCell &c : fCells) {
      const TRect area{c.X, c.Y, c.X + c.W, c.Y + c.H};
      if (c.Texture.Picture && !Intersect(area, fDirty).Empty())
        TileCopy(*fPicture, area, *c.Texture.Picture, c.Texture.Source, fDirty);
    }
  }
  for (const TButton &b : fObjects) {
    // The test area includes the press shift, so a pressed button is also redrawn where it moved.
    const int32_t grow = std::max(b.ShiftPressed, 0);
    if (!Intersect({b.X, b.Y, b.X + b.W + grow, b.Y + b.H + grow}, fDirty).Empty()) DrawButton(b);
  }
  // The hue is changed only in the dirty part, which is the only part drawn this time.
  if (Hue != 0) AdjustHSL(*fPicture, fDirty, Hue, 0, 0);
  // fDirty is cleared before OnChanged, so anything marked during the callback starts a new dirty
  // area.
  const TRect changed = fDirty;
  fDirty = {};
  if (OnChanged) OnChanged(*this, changed);
}

void TNavBar::SetState(TButton &b, TState state) {
  // Setting the same state marks nothing; otherwise only fDirty grows, and the caller must call
  // Redraw.
  if (b.State == state) return;
  TRect r{b.X, b.Y, b.X + b.W, b.Y + b.H};
  // Entering or leaving the pressed state also covers the shifted image.
  if (b.State == kPressed || state == kPressed) {
    const int32_t shift = std::max(b.ShiftPressed, 0);
    r.Right += shift;
    r.Bottom += shift;
  }
  b.State = state;
  Invalidate(r);
}

bool TNavBar::Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < fBarWidth && y < fBarHeight; }

// The first button that holds the point wins; the Space gaps and the press shift are not part of
// any button.
int32_t TNavBar::ButtonAt(int32_t x, int32_t y) const {
  for (size_t i = 0; i < fObjects.size(); ++i) {
    const TButton &b = fObjects[i];
    if (x >= b.X && y >= b.Y && x < b.X + b.W && y < b.Y + b.H) return static_cast<int32_t>(i);
  }
  return -1;
}

void TNavBar::Move(uint8_t keyState, int32_t x, int32_t y) {
  // A pointer that comes in with this key bit set and no press of our own is treated as outside,
  // so a drag that began elsewhere shows no hover.
  const bool held = (keyState & 0x10) != 0;
  if (fPressed || (Inside(x, y) && !(held && !fPressed))) {
    fPointerInside = true;
    const int32_t under = ButtonAt(x, y);
    for (size_t i = 0; i < fObjects.size(); ++i) {
      TButton &b = fObjects[i];
      if (b.State == kDisabled) continue;
      // During a press only the pressed button shows Pressed while under the pointer; with no
      // press the button under the pointer shows Hover. Disabled buttons never change here.
      if (static_cast<int32_t>(i) == under)
        SetState(b, !fPressed ? kHover : (static_cast<int32_t>(i) == fPressedIndex ? kPressed : kNormal));
      else
        SetState(b, kNormal);
    }
    Redraw();
  } else if (fPointerInside) {
    fPointerInside = false;
    for (TButton &b : fObjects)
      if (b.State != kDisabled) SetState(b, kNormal);
    Redraw();
  }
}

void TNavBar::HandleMouse(int32_t button, uint8_t keyState, uint8_t kind, int32_t x, int32_t y) {
  if (!fLaidOut) return;
  switch (kind) {
  case kNavPress:
    // Only button 1 inside the bar starts a press. A press on a gap leaves fPressedIndex at -1
    // while fPressed is set, so no hover shows until release.
    if (button != 1 || !Inside(x, y)) return;
    fPressed = true;
    fPressedIndex = ButtonAt(x, y);
    for (size_t i = 0; i < fObjects.size(); ++i) {
      TButton &b = fObjects[i];
      if (static_cast<int32_t>(i) == fPressedIndex) SetState(b, kPressed);
      else if (b.State != kDisabled) SetState(b, kNormal);
    }
    Redraw();
    return;
  case kNavMove: Move(keyState, x, y); return;
  case kNavRelease: {
    // A release outside the bar clears fPointerInside, and does nothing more if it was already
    // clear.
    if (!Inside(x, y)) {
      const bool was = fPointerInside;
      fPointerInside = false;
      if (!was) return;
    }
    if (button != 1) return;
    const int32_t index = fPressedIndex;
    // A click needs the release over the same enabled button that was pressed.
    const bool click = fPressed && index >= 0 && fObjects[static_cast<size_t>(index)].State != kDisabled &&
                       ButtonAt(x, y) == index;
    fPressed = false;
    fPressedIndex = -1;
    // The press is cleared before the callback, and Move afterwards gives the button under the
    // pointer its hover state.
    if (click && OnButtonClick) OnButtonClick(*this, index);
    Move(keyState, x, y);
    return;
  }
  default: return;
  }
}

void TNavBar::ShowTime(double) {
  const bool playing = IsPlaying();
  // The first call always records the state; later calls repaint only when playing changes.
  if (fLastPlaying && *fLastPlaying == playing) return;
  fLastPlaying = playing;
  for (const TButton &b : fObjects) {
    if (!b.HasPlayLook) continue;
    // Only the first button with a play look is repainted.
    Invalidate({b.X, b.Y, b.X + b.W + std::max(b.ShiftPressed, 0), b.Y + b.H + std::max(b.ShiftPressed, 0)});
    Redraw();
    break;
  }
}

} // namespace kel
