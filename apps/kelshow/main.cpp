// kelshow: packs, inspects, renders and exports shows.
#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>

#include "core/exceptions.h"
#include "subcommand.h"

namespace kel::tool {

std::vector<TSubcommand> &Subcommands() {
  // This is a function-local static, so registrars running in other files' static initialisers
  // build the list before main, whatever order those files initialise in.
  static std::vector<TSubcommand> list;
  return list;
}

bool WantsHelp(const TSubcommand &command, const std::vector<std::string> &args) {
  for (const auto &a : args)
    if (a == "--help" || a == "-h") {
      std::cout << command.usage;
      return true;
    }
  return false;
}

int UsageError(const char *name, const std::string &message) {
  std::cerr << "kelshow " << name << ": " << message << "\n"
            << "Try 'kelshow " << name << " --help'.\n";
  return 2;
}

namespace {

void PrintHelp(std::ostream &out) {
  // This is a copy, so sorting by name for display leaves the registry in registration order.
  auto list = Subcommands();
  std::sort(list.begin(), list.end(),
            [](const TSubcommand &a, const TSubcommand &b) { return std::strcmp(a.name, b.name) < 0; });
  out << "usage: kelshow <command> [arguments]\n\n"
         "Packs, inspects, renders and exports shows.\n\ncommands:\n";
  for (const auto &c : list) {
    std::string name = c.name;
    // Pads each name to at least 10 columns and always leaves two spaces after it. "mix" becomes
    // 10 characters wide and "thumbnail" becomes 11, which lines up the summaries for short names.
    name.resize(std::max<size_t>(name.size() + 2, 10), ' ');
    out << "  " << name << c.summary << "\n";
  }
  out << "\n'kelshow <command> --help' describes one command; 'kelshow --version' prints the\n"
         "version.\n\nexit status: 0 success, 1 bad input (a file that cannot be read or is not what\n"
         "the command needs, or a check that found errors), 2 bad usage.\n";
}

} // namespace

} // namespace kel::tool

int main(int argc, char **argv) {
  using namespace kel::tool;
  if (argc < 2) {
    PrintHelp(std::cerr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(std::cout);
    return 0;
  }
  if (name == "--version") {
    std::cout << "kelshow " KEL_VERSION "\n";
    return 0;
  }
  for (const auto &c : Subcommands()) {
    if (name != c.name) continue;
    // Arguments after the command name only, matching what TSubcommand::run expects.
    std::vector<std::string> args(argv + 2, argv + argc);
    if (WantsHelp(c, args)) return 0;
    // An exception escaping a command ends the run with status 1 and its message, the same as any
    // bad input.
    try {
      return c.run(args);
    } catch (const std::exception &e) {
      std::cerr << "kelshow " << name << ": " << e.what() << "\n";
      return 1;
    }
  }
  std::cerr << "kelshow: unknown command '" << name << "'\n";
  PrintHelp(std::cerr);
  return 2;
}
