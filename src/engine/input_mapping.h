// The key and mouse bindings of the open show: which action a key press, a click or a
// double click gives, the screen-saver rules (any key, button or move exits) and whether
// the user may steer the show at all (opt_synchpermitcontrol).
//
// Key codes are the player's virtual key codes (0–255, see kVk*); the window's events are
// translated into them before they get here. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/kel_action.h"
#include "ui/mouse_move_detector.h"

namespace kel {

class TIniStorage;

// Virtual key codes the bindings use.
enum : int32_t {
  kVkReturn = 13,
  kVkPause = 19,
  kVkEscape = 27,
  kVkSpace = 32,
  kVkPageUp = 33,
  kVkPageDown = 34,
  kVkEnd = 35,
  kVkHome = 36,
  kVkLeft = 37,
  kVkRight = 39,
  kVkP = 80,
  kVkF1 = 112,
  kVkBrowserBack = 166,
  kVkBrowserForward = 167,
  kVkMediaNext = 176,
  kVkMediaPrev = 177,
  kVkMediaStop = 178,
  kVkMediaPlayPause = 179,
};

// Event kinds of key events.
enum : uint8_t { kKeyPress = 1 };

// One binding: the key event matches when its kind is EventKind and
// (modifiers & Mask) == Value.
struct TKeyMap {
  uint8_t Mask = 0;
  uint8_t Value = 0;
  uint8_t EventKind = kKeyPress;
  TKelActionInfo Action;
};

class TInputMapping {
public:
  // No bindings at all (before a show is open).
  TInputMapping() = default;
  // The bindings of a project text (section "main"); missing or bad keys take their defaults.
  explicit TInputMapping(const TIniStorage &text);

  // Adds a binding; it comes before the earlier bindings of the same key. Codes outside
  // 0–255 are ignored.
  void AddKey(int32_t keyCode, const TKeyMap &binding);
  // The binding a key event finds, or nullptr. Codes outside 0–255 find none (except the
  // screen saver's catch-all).
  const TKeyMap *FindKey(uint8_t modifiers, int32_t keyCode, uint8_t eventKind) const;
  // The action of a pointer event (kind 0 move, 1 press, 2 release, 3 double click;
  // button 1 left, 4 right, 5 middle).
  TKelActionInfo MouseAction(uint8_t modifiers, int32_t x, int32_t y, int32_t button, uint8_t kind, int64_t nowMs);

  bool ScreenSaver() const { return fScreenSaver; }
  bool ControlPermitted() const { return fControlPermitted; }
  bool HasMoveDetector() const { return fDetector.has_value(); }

  // The menu words of the mouse keys ("Exit", "Next slide", …, exact case).
  static TKelActionInfo MenuAction(UStringView word);

private:
  std::array<std::vector<TKeyMap>, 256> fKeys; // each chain oldest first
  TKelActionInfo fLeftClick, fRightClick, fDoubleClick;
  bool fScreenSaver = false;
  bool fControlPermitted = true;
  TKeyMap fCatchAll{0, 0, kKeyPress, {kActExit, 0, {}}};
  std::optional<TMouseMoveDetector> fDetector;
};

// Whole wheel notches of 120 units from the window's wheel events; the remainder is kept
// for the next event. Positive when the wheel turns away from the user.
class TWheelAccumulator {
public:
  static constexpr int32_t kUnitsPerNotch = 120;
  int32_t Add(int32_t units);
  void Reset() { fUnits = 0; }

private:
  int64_t fUnits = 0;
};

// The keys that release a show waiting at a barrier when the user may not steer it.
bool ReleasesBarrier(int32_t keyCode);

} // namespace kel
