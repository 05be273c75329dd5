// An action a slide object, a dialog or the input mapping asks the player for: a kind
// (next slide, go to slide, run a program …), a number and a text.
#pragma once

#include <cstdint>

#include "core/utf.h"

namespace kel {

struct TKelActionInfo {
  int32_t Kind = 0; // 0: no action
  int32_t Number = 0;
  UString Text;
  bool Empty() const { return Kind == 0; }
};

} // namespace kel
