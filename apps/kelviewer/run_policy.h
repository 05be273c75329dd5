// kelviewer's say on launches for a whole run: -norun refuses every program and document
// a show asks to start, -allowrun starts them without asking (kiosks).
#pragma once

#include <string>
#include <vector>

#include "engine/run_consent.h"

namespace kel {

// Takes -norun and -allowrun (also written with two dashes) out of the arguments; with
// both, -norun holds.
TRunPolicy TakeRunPolicy(std::vector<std::string> &args);

} // namespace kel
