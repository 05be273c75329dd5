// The classic skinned navigation bar: a grid of textured cells, one of which holds a row
// of picture buttons (home, backward, forward, pause, print, help, exit). Each button is
// drawn from a background and a foreground per state (normal, hover, pressed, disabled);
// a pause button may have a second look for a paused show. Only the changed part of the
// bar is drawn again.
//
// One thread (see custom_nav_bar.h).
#pragma once

#include <array>
#include <optional>

#include "ui/custom_nav_bar.h"

namespace kel {

class TNavBar : public TCustomNavBar {
public:
  // The largest grid and button row a skin may ask for; more is cut.
  static constexpr int32_t kMaxCells = 64;
  static constexpr int32_t kMaxObjects = 64;

  enum TState : uint8_t { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

  struct TCell {
    TNavImage Texture;
    bool Repeat = false;
    int32_t X = 0, Y = 0, W = 0, H = 0;
  };
  struct TButton {
    int32_t ActionType = 0;
    UString Action, Name;
    TState State = kNormal;
    std::array<TNavImage, 4> Fore, Back, ForePlay;
    bool HasPlayLook = false;
    int32_t X = 0, Y = 0, W = 0, H = 0;
    int32_t Space = 0, ShiftPressed = 0;
    bool GrayNormal = false, GrayDisabled = false;
  };

  TNavBar();
  ~TNavBar() override;

  void Load(const TIniStorage &skin, const UString &folder) override;
  void SetButtons(const std::vector<int32_t> &indexes) override;
  void HandleMouse(int32_t button, uint8_t keyState, uint8_t kind, int32_t x, int32_t y) override;
  void ShowTime(double ms) override;
  void ShowVolume(float) override {}
  void SetWidth(int32_t) override {}
  void SetHeight(int32_t) override {}
  void SetScale(double) override {}

  // Layout results, for the panel and tests.
  int32_t BarWidth() const { return fBarWidth; }
  int32_t BarHeight() const { return fBarHeight; }
  int32_t Cols() const { return fCols; }
  int32_t Rows() const { return fRows; }
  // Cell (column, row), both from 1; nullptr outside the grid.
  const TCell *Cell(int32_t col, int32_t row) const;
  const std::vector<TButton> &ButtonList() const { return fObjects; }
  // The button at a picture point, or −1.
  int32_t ButtonAt(int32_t x, int32_t y) const;
  int32_t PressedIndex() const { return fPressedIndex; }
  // The seven action names a classic skin may offer.
  static const std::array<UStringView, 7> &KnownActions();

private:
  struct TObjectKeys {
    int32_t ShiftPressed = 0, Space = 0;
    bool GrayNormal = false, GrayDisabled = false;
  };
  void Layout();
  void BuildButton(TButton &b, const TObjectKeys &keys, const UString &name);
  void SetState(TButton &b, TState state);
  void Invalidate(const TRect &r) { fDirty = Union(fDirty, r); }
  void Redraw();
  void DrawButton(const TButton &b);
  bool Inside(int32_t x, int32_t y) const;
  void Move(uint8_t keyState, int32_t x, int32_t y);
  static TRect Union(const TRect &a, const TRect &b);

  const TIniStorage *fSkin = nullptr; // during Load/SetButtons only
  std::unique_ptr<TIniStorage> fSkinCopy;
  UString fFolder;
  std::unique_ptr<TBmpCache> fCache;
  int32_t fCols = 0, fRows = 0;
  std::vector<TCell> fCells;
  int32_t fOffsets[4] = {0, 0, 0, 0}; // left, top, right, bottom
  int32_t fCellCol = 0, fCellRow = 0;  // the button cell (0: none)
  int32_t fObjectCount = 0;
  std::vector<TObjectKeys> fObjectKeys;
  std::vector<TButton> fObjects;
  int32_t fBarWidth = 0, fBarHeight = 0;
  TRect fDirty;
  std::optional<bool> fLastPlaying;
  bool fPressed = false, fPointerInside = false, fLoaded = false, fLaidOut = false;
  int32_t fPressedIndex = -1;
};

} // namespace kel
