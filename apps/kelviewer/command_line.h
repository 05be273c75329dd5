// kelviewer's command line: --help and --version, and where the file log goes.
#pragma once

#include <string>
#include <vector>

#include "engine/commands_storage.h"

namespace kel {

// Prints the usage or the version when the arguments ask for either; true when they did.
bool PrintInfoIfAsked(const std::vector<std::string> &args);
// Where -filelog writes: its own PATH (`-filelog=PATH`), else
// $XDG_STATE_HOME/kelviewer/kelviewer.log (default ~/.local/state/kelviewer/), its missing
// folders made with mode 0700. Empty, with the reason in `error`, when there is no such place.
std::string LogFilePath(const TCommandsStorage &commands, std::string &error);

} // namespace kel
