/*
 * Builds a show's key and pointer bindings from its project text. Each key code has a chain of
 * bindings, and FindKey searches it newest first. In screen-saver mode, every key finds the
 * catch-all exit binding, and pointer events with a modifier or a detected move also exit.
 * TWheelAccumulator and ReleasesBarrier are small helpers beside the mapping.
 */
#include "engine/input_mapping.h"

#include "engine/kel_engine_types.h"
#include "text/ini_file.h"

namespace kel {

namespace {

// With all three modifiers in the mask, Value must match the held modifiers exactly: a value of 0
// means "no modifier held".
constexpr uint8_t kModifierMask = kModShift | kModAlt | kModCtrl;

TKeyMap Binding(int32_t kind, int32_t number = 0, uint8_t value = 0) {
  return TKeyMap{kModifierMask, value, kKeyPress, TKelActionInfo{kind, number, {}}};
}

} // namespace

TKelActionInfo TInputMapping::MenuAction(UStringView word) {
  if (word == u"Exit") return {kActExit, 0, {}};
  if (word == u"Next slide") return {kActNextSlide, 0, {}};
  if (word == u"Prev. slide") return {kActPrevSlide, 0, {}};
  if (word == u"Help") return {kActHelp, 0, {}};
  if (word == u"Pause") return {kActPause, 0, {}};
  if (word == u"Go to first") return {kActGotoSlide, 0, {}};
  // Any other word, including an empty or missing key, gives an empty action.
  return {};
}

TInputMapping::TInputMapping(const TIniStorage &text) {
  const TIniSection *main = text.FindSection(u"main");
  auto str = [&](UStringView key) { return main ? main->ReadString(key, u"") : UString(); };
  auto flag = [&](UStringView key, bool def) { return main ? main->ReadBool(key, def) : def; };
  fLeftClick = MenuAction(str(u"opt_leftmouse"));
  fRightClick = MenuAction(str(u"opt_rightmouse"));
  fDoubleClick = MenuAction(str(u"opt_dblclick"));
  fScreenSaver = flag(u"opt_ssaver", false);
  // The move detector exists only for a screen saver or with opt_exitonmove.
  if (fScreenSaver || flag(u"opt_exitonmove", false)) fDetector.emplace();
  fControlPermitted = flag(u"opt_synchpermitcontrol", true);

  AddKey(kVkEscape, Binding(kActExit));
  if (fControlPermitted) {
    for (int32_t key : {kVkSpace, kVkPause, kVkMediaPlayPause}) AddKey(key, Binding(kActPause));
    // Ctrl+P matches only Ctrl alone, not Ctrl with Shift or Alt.
    AddKey(kVkP, Binding(kActPause, 0, kModCtrl));
    AddKey(kVkMediaStop, Binding(kActStop));
    for (int32_t key : {kVkLeft, kVkPageUp, kVkBrowserBack, kVkMediaPrev}) AddKey(key, Binding(kActPrevSlide));
    for (int32_t key : {kVkRight, kVkPageDown, kVkBrowserForward, kVkMediaNext}) AddKey(key, Binding(kActNextSlide));
    AddKey(kVkHome, Binding(kActGotoSlide, 0));
    // End goes to the slide opt_slidescount gives; without that key it goes to 0, as Home does.
    AddKey(kVkEnd, Binding(kActGotoSlide, main ? main->ReadInteger(u"opt_slidescount", 0) : 0));
  }
  // F1 is bound even when the user may not steer the show; only opt_lockf1 removes it.
  if (!flag(u"opt_lockf1", false)) AddKey(kVkF1, Binding(kActHelp));
}

void TInputMapping::AddKey(int32_t keyCode, const TKeyMap &binding) {
  // fKeys has 256 chains, so codes 0–255 are accepted.
  if (keyCode < 0 || keyCode >= static_cast<int32_t>(fKeys.size())) return;
  fKeys[static_cast<size_t>(keyCode)].push_back(binding);
}

const TKeyMap *TInputMapping::FindKey(uint8_t modifiers, int32_t keyCode, uint8_t eventKind) const {
  // The screen saver answers every key event this way, whatever the code, kind or modifiers.
  if (fScreenSaver) return &fCatchAll;
  if (keyCode < 0 || keyCode >= static_cast<int32_t>(fKeys.size())) return nullptr;
  const auto &chain = fKeys[static_cast<size_t>(keyCode)];
  // Searching from the back gives the binding added last the first chance to match.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (it->EventKind == eventKind && (modifiers & it->Mask) == it->Value) return &*it;
  return nullptr;
}

TKelActionInfo TInputMapping::MouseAction(uint8_t modifiers, int32_t x, int32_t y, int32_t button, uint8_t kind,
                                          int64_t nowMs) {
  // In screen-saver mode, any pointer event with a modifier held exits, whatever its kind or
  // button.
  if (fScreenSaver && modifiers != 0) return {kActExit, 0, {}};
  // The detector sees every pointer event, moves included, before the clicks are looked at.
  if (fDetector && fDetector->Touch(x, y, nowMs)) return {kActExit, 0, {}};
  if (kind == kPointerRelease && button == kLeftButton) return fLeftClick;
  if (kind == kPointerRelease && button == kRightButton) return fRightClick;
  if (kind == kPointerDoubleClick && button == kLeftButton) return fDoubleClick;
  return {};
}

int32_t TWheelAccumulator::Add(int32_t units) {
  fUnits += units;
  // Example: 200 units give 1 notch and keep 80; -200 give -1 and keep -80.
  const int64_t notches = fUnits / kUnitsPerNotch; // towards zero: the remainder keeps its sign
  fUnits -= notches * kUnitsPerNotch;
  return static_cast<int32_t>(notches);
}

// Only keys that move the show forward (or toggle pause) release a barrier; Left, PageUp and the
// back keys do not.
bool ReleasesBarrier(int32_t keyCode) {
  switch (keyCode) {
  case kVkPause:
  case kVkSpace:
  case kVkPageDown:
  case kVkRight:
  case kVkBrowserForward:
  case kVkMediaNext:
  case kVkMediaPlayPause: return true;
  default: return false;
  }
}

} // namespace kel
