// kelshow cat SHOW NAME: an entry's bytes as the player reads them.
#include <cstdio>
#include <iostream>

#include "core/stream.h"
#include "show/kel_show_locator.h"
#include "show/kel_unpack.h"
#include "show/packed_file_source.h"
#include "show/raw_deflate.h"
#include "subcommand.h"

namespace kel::tool {
namespace {

// The show as the player would open it: a container, else a plain project text.
std::unique_ptr<TKelShowLocator> OpenShow(const std::string &path, std::string &error) {
  std::unique_ptr<TKelUnpack> unpack;
  try {
    unpack = TKelUnpack::OpenContainer(path);
  } catch (const EDecompressionError &) {
    error = std::string(kShowFileDamaged);
    return nullptr;
  }
  if (unpack->Valid()) {
    // Entries stay readable when the container has no project text; the show's file
    // map applies when it has one.
    auto accessor = std::make_unique<TFileAccessor>(MakeRef<TPackedFileSource>(std::move(unpack)));
    return std::make_unique<TKelShowLocator>(accessor.release(), kProjectEntryName, true);
  }
  if (!unpack->ErrorText().empty()) {
    error = unpack->ErrorText();
    return nullptr;
  }
  auto locator = OpenProjectShow(path, false);
  if (!locator) error = "neither a show container nor a readable project text";
  return locator;
}

int Cat(const std::vector<std::string> &args) {
  if (args.size() != 2) return UsageError("cat", "expected SHOW and NAME");
  std::string error;
  auto locator = OpenShow(args[0], error);
  if (!locator) {
    std::cerr << "kelshow cat: " << args[0] << ": " << error << "\n";
    return 1;
  }
  auto stream = locator->Accessor().Open(FromUtf8(args[1]));
  if (!stream) {
    std::string why = locator->Accessor().Source()->LastError();
    std::cerr << "kelshow cat: cannot open '" << args[1] << "'" << (why.empty() ? "" : ": " + why) << "\n";
    return 1;
  }
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    int64_t n = stream->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n <= 0) break;
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) {
      std::cerr << "kelshow cat: write error\n";
      return 1;
    }
  }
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
