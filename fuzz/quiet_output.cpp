// Linked into every fuzz target and replay driver: malformed input makes assertions fail by
// the million, and each would otherwise write its line to standard error (a system call
// per input, and a log that grows without end). What the sanitizers and libFuzzer report
// still goes to standard error.
#include "core/exceptions.h"

namespace {
const bool gQuiet = [] {
  kel::SetDebugOutputQuiet(true);
  return true;
}();
} // namespace
