#include "show_input.h"

#include "show/kel_unpack.h"
#include "show/packed_file_source.h"
#include "show/raw_deflate.h"

namespace kel::tool {

std::unique_ptr<TKelShowLocator> OpenShowLocator(const std::string &path, std::string &error) {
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

} // namespace kel::tool
