// kelshow ls SHOW: the entries of a show container, one per line.
#include <iostream>

#include "show_input.h"
#include "subcommand.h"

namespace kel::tool {
namespace {

// Opens and tests the container exactly as check does, then prints one tab-separated line per
// entry in the order Entries() yields them.
int List(const std::vector<std::string> &args) {
  if (args.size() != 1) return UsageError("ls", "expected one SHOW");
  std::string error;
  auto unpack = OpenValidContainer(args[0], error);
  if (!unpack) {
    std::cerr << error << "\n";
    return 1;
  }
  for (const auto &[name, entry] : unpack->Entries())
    std::cout << entry.position << "\t" << entry.size << "\t" << entry.packMode << "\t" << ToUtf8(name) << "\n";
  return 0;
}

} // namespace

KEL_SUBCOMMAND("ls", "list the entries of a show container",
               "usage: kelshow ls SHOW\n\n"
               "Prints one line per entry of the show container in SHOW, in directory order:\n"
               "  POSITION<TAB>SIZE<TAB>PACKMODE<TAB>NAME\n"
               "POSITION is where the stored bytes begin in SHOW (corrected when the\n"
               "container moved), SIZE the stored size, PACKMODE 0 stored, 1 deflated,\n"
               "2 scrambled (other values are read as 0), NAME as the project text writes\n"
               "it. Errors as for 'kelshow check'.\n",
               List);

} // namespace kel::tool
