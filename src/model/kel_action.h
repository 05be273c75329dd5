// What a click on an object asks the player to do. Only what the slides need to hand an
// action to the engine: the parsing of action texts into kinds lives with the input
// mapping.
#pragma once

#include <cstdint>

#include "core/utf.h"

namespace kel {

struct TKelActionInfo {
  int32_t Kind = 0;   // 0: none, or an action text not parsed into a kind
  int32_t Number = 0;
  UString Text;

  bool Empty() const { return Kind == 0 && Text.empty(); }
  friend bool operator==(const TKelActionInfo &, const TKelActionInfo &) = default;
};

} // namespace kel
