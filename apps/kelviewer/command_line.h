// kelviewer's command line: --help and --version, and a lone show argument turned into the
// player's own switches.
#pragma once

#include <string>
#include <vector>

namespace kel {

// Prints the usage or the version when the arguments ask for either; true when they did.
bool PrintInfoIfAsked(const std::vector<std::string> &args);
// `kelviewer SHOW`: a project text plays as -filename, anything else as -exename, with SHOW
// made absolute; every other command line comes back as it is.
std::vector<std::string> ShowArguments(std::vector<std::string> args);

} // namespace kel
