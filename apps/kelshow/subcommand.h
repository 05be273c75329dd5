// The subcommands of kelshow. Each lives in its own cmd_<name>.cpp and registers itself
// with KEL_SUBCOMMAND; main() lists them and dispatches.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace kel::tool {

struct TSubcommand {
  const char *name;
  const char *summary; // one line for "kelshow --help"
  const char *usage;   // the whole "kelshow NAME --help" text
  // Arguments after the subcommand's name; returns the exit code.
  std::function<int(const std::vector<std::string> &args)> run;
};

std::vector<TSubcommand> &Subcommands();

struct TRegistrar {
  explicit TRegistrar(TSubcommand command) { Subcommands().push_back(std::move(command)); }
};

// True when args ask for help; prints the usage to standard output.
bool WantsHelp(const TSubcommand &command, const std::vector<std::string> &args);
// Prints "kelshow NAME: message" and the usage line hint to standard error; returns 2.
int UsageError(const char *name, const std::string &message);

} // namespace kel::tool

#define KEL_SUBCOMMAND_CONCAT2(a, b) a##b
#define KEL_SUBCOMMAND_CONCAT(a, b) KEL_SUBCOMMAND_CONCAT2(a, b)
#define KEL_SUBCOMMAND(...)                                                                  \
  static ::kel::tool::TRegistrar KEL_SUBCOMMAND_CONCAT(gSubcommand, __LINE__)(                 \
      ::kel::tool::TSubcommand{__VA_ARGS__})
