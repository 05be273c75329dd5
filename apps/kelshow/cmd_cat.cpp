// kelshow cat SHOW NAME: an entry's bytes as the player reads them.
#include <cstdio>
#include <iostream>

#include "core/stream.h"
#include "show_input.h"
#include "subcommand.h"

namespace kel::tool {
namespace {

// Takes exactly two arguments, SHOW and NAME. It opens the show through OpenShowLocator, opens
// NAME through the locator's accessor and copies the stream to standard output. It returns 0 only
// when every chunk read was written in full and the final flush succeeded; every failure returns
// 1.
int Cat(const std::vector<std::string> &args) {
  if (args.size() != 2) return UsageError("cat", "expected SHOW and NAME");
  std::string error;
  auto locator = OpenShowLocator(args[0], error);
  if (!locator) {
    std::cerr << "kelshow cat: " << args[0] << ": " << error << "\n";
    return 1;
  }
  // NAME arrives as UTF-8 and is converted before the lookup, so case and FileMap handling are
  // left to the accessor.
  auto stream = locator->Accessor().Open(FromUtf8(args[1]));
  if (!stream) {
    std::string why = locator->Accessor().Source()->LastError();
    // The source's last error is appended only when it is non-empty, so a silent failure still
    // prints just the name.
    std::cerr << "kelshow cat: cannot open '" << args[1] << "'" << (why.empty() ? "" : ": " + why) << "\n";
    return 1;
  }
  // The buffer is 1 << 20 = 1048576 bytes, and each Read asks for at most that many.
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    int64_t n = stream->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    // A read of 0 or less ends the copy.
    if (n <= 0) break;
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) {
      std::cerr << "kelshow cat: write error\n";
      return 1;
    }
  }
  // fwrite only buffers, so an error on the last buffered bytes shows up here and turns the exit
  // status into 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

KEL_SUBCOMMAND("cat", "write a show entry's bytes to standard output",
               "usage: kelshow cat SHOW NAME\n\n"
               "Writes the file NAME of the show SHOW to standard output as the player\n"
               "reads it (inflated, unscrambled). NAME is written as the project text\n"
               "writes it (\"C:\\Show\\a.jpg\", \"Project.kel\"); letter case does not matter\n"
               "and the show's FileMap applies. SHOW is a show container or a plain\n"
               "project text, whose names are then found through the file system.\n"
               "Exit status 1 when NAME cannot be opened.\n",
               Cat);

} // namespace kel::tool
