// Opening the show a command names, as the player would: a container (a self-playing
// program or a ".KlShow" file), else a plain project text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/kel_source.h"
#include "show/kel_show_locator.h"
#include "show/kel_unpack.h"

namespace kel::tool {

// Opens a container as the player tests it: nullptr with the error text when it is not a
// valid one ("no show container" when the file carries none).
std::unique_ptr<TKelUnpack> OpenValidContainer(const std::string &path, std::string &error);

// Nullptr with the reason in `error` when the file is neither.
std::unique_ptr<TKelShowLocator> OpenShowLocator(const std::string &path, std::string &error);

// A show with its model, as the player opens it for playing.
struct TOpenShow {
  std::unique_ptr<TKelShowLocator> locator;
  std::unique_ptr<TKelSource> model;
};
// Nullptr members and the reason in `error` (the container's error, "Executable SlideShow
// Open Error" without a project text, "Incorrect time" for a broken time line).
TOpenShow OpenShowModel(const std::string &path, std::string &error);
// The same for a command: on failure the reason goes to standard error as one line after
// `prefix` (e.g. "kelshow mix: "), and the members are nullptr.
TOpenShow OpenShowForCommand(const std::string &path, std::string_view prefix = {});

} // namespace kel::tool
