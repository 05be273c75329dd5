// What a click, a key or the player itself asks the player to do: an action kind with a
// number and a text. The parsing of action texts into kinds lives with the input mapping.
#pragma once

#include <cstdint>

#include "core/utf.h"

namespace kel {

// Action kinds.
enum : int32_t {
  kActNone = 0,
  kActExit = 1,
  kActPrevSlide = 2,
  kActNextSlide = 3,
  kActHelp = 4,
  kActPause = 5,
  kActPrint = 6,
  kActGotoSlide = 7,  // number: slide from 1 (0 the first), -1 by name (text)
  kActWebSite = 8,    // text: address
  kActWriteMail = 9,  // text: address
  kActRunApp = 10,    // text: command
  kActRunAppAndExit = 11,
  kActRunShow = 12,   // text: show command line
  kActStop = 13,
  kActRunShowAndReturn = 14,
  kActOpenDialog = 15, // text: dialog name
  kActCloseDialog = 16,
  kActSaveSlide = 17,
  kActChangePrinter = 18,
  kActSeek = 19,      // number: position in ms
  kActPanelUsed = 20, // the pointer event belonged to the navigation panel
};

// Modifier bits of key and pointer events.
enum : uint8_t {
  kModWin = 1,
  kModShift = 2,
  kModAlt = 4,
  kModCtrl = 8,
  kModLeftHeld = 16,
  kModRightHeld = 32,
  kModMiddleHeld = 64,
};

// Pointer buttons as pointer events carry them.
enum : int32_t { kLeftButton = 1, kRightButton = 4, kMiddleButton = 5 };

struct TKelActionInfo {
  int32_t Kind = 0;   // 0: none, or an action text not parsed into a kind
  int32_t Number = 0;
  UString Text;

  bool Empty() const { return Kind == 0 && Text.empty(); }
  friend bool operator==(const TKelActionInfo &, const TKelActionInfo &) = default;
};

} // namespace kel
