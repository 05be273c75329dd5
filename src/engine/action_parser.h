// The action texts of slide objects and dialog buttons ("nextslide", "gotoslide(3)",
// "runapp(\"…\")", …) turned into actions.
#pragma once

#include "model/kel_action.h"

namespace kel {

// Any thread. Words and prefixes are recognised without regard to case, arguments keep
// theirs; nothing is trimmed. An unrecognised text gives the empty action; a prefix
// without room for its argument gives an empty argument.
TKelActionInfo ParseAction(UStringView text);

} // namespace kel
