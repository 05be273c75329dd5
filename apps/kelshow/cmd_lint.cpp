// kelshow lint FILE: the structural errors of a project text, one per line.
#include <iostream>

#include "subcommand.h"
#include "text/ini_file.h"

namespace kel::tool {
namespace {

// Maps each lint code reported by the text loader to its message; any other code reads "unknown
// error".
const char *LintMessage(int code) {
  switch (code) {
  case kIniErrorStrayEnd: return "'end' outside an object (line dropped)";
  case kIniErrorUnclosedObject: return "object not closed by 'end' before the end of the text";
  case kIniErrorBadLine: return "not a key, section, object, comment or blank line (line dropped)";
  default: return "unknown error";
  }
}

// Takes exactly one FILE. It installs an error hook and loads the file; the hook prints and counts
// each structural error as loading meets it.
int Lint(const std::vector<std::string> &args) {
  if (args.size() != 1) return UsageError("lint", "expected one FILE");
  const std::string &path = args[0];
  TIniFile ini;
  int errors = 0;
  // The hook must be set before LoadFromFile, or errors found during loading go unreported. Line
  // and column arrive 0-based and are printed 1-based.
  ini.SetErrorHook([&](int code, int column, int line) {
    std::cout << path << ":" << line + 1 << ":" << column + 1 << ": " << LintMessage(code) << "\n";
    ++errors;
  });
  // A file that cannot be read at all is reported on standard error and returns 1, apart from any
  // errors already printed.
  if (!ini.LoadFromFile(path)) {
    std::cerr << "kelshow lint: cannot read " << path << " (missing, unreadable or not valid text)\n";
    return 1;
  }
  // A file that loaded still fails with 1 when it had any structural error.
  return errors > 0 ? 1 : 0;
}

} // namespace

KEL_SUBCOMMAND("lint", "check the structure of a project text",
               "usage: kelshow lint FILE\n\n"
               "Loads the project text FILE and prints each structural error as\n"
               "FILE:LINE:COLUMN: message (1-based). Exit status 0 when there are no\n"
               "errors, 1 when there are (or FILE cannot be read), 2 on bad usage.\n",
               Lint);

} // namespace kel::tool
