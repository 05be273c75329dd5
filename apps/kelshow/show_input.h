// Opening the show a command names, as the player would: a container (a self-playing
// program or a ".KlShow" file), else a plain project text.
#pragma once

#include <memory>
#include <string>

#include "show/kel_show_locator.h"

namespace kel::tool {

// Nullptr with the reason in `error` when the file is neither.
std::unique_ptr<TKelShowLocator> OpenShowLocator(const std::string &path, std::string &error);

} // namespace kel::tool
