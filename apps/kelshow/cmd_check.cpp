// kelshow check SHOW: whether a file carries a valid show container, as the player tests it.
#include <iostream>

#include "show_input.h"
#include "subcommand.h"

namespace kel::tool {
namespace {

// Takes exactly one SHOW. OpenValidContainer both opens the container and runs the integrity test.
int Check(const std::vector<std::string> &args) {
  if (args.size() != 1) return UsageError("check", "expected one SHOW");
  std::string error;
  auto unpack = OpenValidContainer(args[0], error);
  if (!unpack) {
    // The message comes from OpenValidContainer as is, with no "kelshow check:" prefix, so it is
    // one of the texts listed in the help.
    std::cerr << error << "\n";
    return 1;
  }
  // The container's version string is converted to UTF-8 and printed after "ok", for example "ok "
  // followed by the kelversion.
  std::cout << "ok " << ToUtf8(unpack->Version()) << "\n";
  return 0;
}

} // namespace

// The name "check" and this help text are what UsageError and the help output refer to.
KEL_SUBCOMMAND("check", "test a show container as the player does",
               "usage: kelshow check SHOW\n\n"
               "Opens the show container in SHOW (a player with a show appended, a .KlShow\n"
               "file or slideshow.dat) and runs the player's integrity test. A valid\n"
               "container prints 'ok VERSION' (its kelversion) and exits 0; otherwise the\n"
               "error goes to standard error and the exit status is 1:\n"
               "  Slideshow File not Found   the file cannot be opened\n"
               "  Slide-show File Modified   the container moved and does not allow it\n"
               "  Slide-show File Damaged    the directory is corrupt or misplaced\n"
               "  no show container          the file carries no container\n",
               Check);

} // namespace kel::tool
