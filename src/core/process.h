// Facts about the running program.
#pragma once

#include <string>

namespace kel {

// The full path of the program file (from /proc/self/exe); empty when it cannot be read.
std::string ProgramPath();

} // namespace kel
