/*
 * Opens whatever file a kelshow command names, trying it first as a show container and then as a
 * plain project text. OpenContainer turns a damaged container directory into an error text.
 * OpenShowLocator picks the container's packed entries or the project text. OpenShowModel then
 * builds the TKelSource model from the locator's accessor and project text. Every failure leaves
 * null members and one error string, which OpenShowForCommand prints after the caller's prefix.
 */
#include "show_input.h"

#include <iostream>

#include "show/kel_unpack.h"
#include "show/packed_file_source.h"
#include "show/raw_deflate.h"

namespace kel::tool {

namespace {

// Nullptr only when the directory does not inflate (the container is damaged).
std::unique_ptr<TKelUnpack> OpenContainer(const std::string &path, std::string &error) {
  try {
    // Only decompression errors are caught here; other exceptions propagate to the caller.
    return TKelUnpack::OpenContainer(path);
  } catch (const EDecompressionError &) {
    error = std::string(kShowFileDamaged);
    return nullptr;
  }
}

} // namespace

std::unique_ptr<TKelUnpack> OpenValidContainer(const std::string &path, std::string &error) {
  auto unpack = OpenContainer(path, error);
  if (unpack && !unpack->Valid()) {
    error = unpack->ErrorText().empty() ? "no show container" : unpack->ErrorText();
    unpack.reset();
  }
  return unpack;
}

std::unique_ptr<TKelShowLocator> OpenShowLocator(const std::string &path, std::string &error) {
  auto unpack = OpenContainer(path, error);
  if (!unpack) return nullptr;
  if (unpack->Valid()) {
    // Entries stay readable when the container has no project text; the show's file
    // map applies when it has one.
    auto accessor = std::make_unique<TFileAccessor>(MakeRef<TPackedFileSource>(std::move(unpack)));
    // The raw accessor pointer is handed to the locator together with the project entry name.
    return std::make_unique<TKelShowLocator>(accessor.release(), kProjectEntryName, true);
  }
  // An invalid container that still reports an error is a real container that is broken. One with
  // no error text carries no container at all, so the file is read as a project text.
  if (!unpack->ErrorText().empty()) {
    error = unpack->ErrorText();
    return nullptr;
  }
  auto locator = OpenProjectShow(path, false);
  if (!locator) error = "neither a show container nor a readable project text";
  return locator;
}

TOpenShow OpenShowModel(const std::string &path, std::string &error) {
  TOpenShow show;
  show.locator = OpenShowLocator(path, error);
  if (show.locator && !show.locator->ProjectText()) {
    show.locator.reset();
    error = "Executable SlideShow Open Error";
  }
  if (!show.locator) return show;
  // Building the model can throw EIncorrectTime for a broken time line. The locator is then
  // dropped too, so both members are null together.
  try {
    show.model = std::make_unique<TKelSource>(&show.locator->Accessor(), false, show.locator->ProjectText());
  } catch (const EIncorrectTime &e) {
    error = e.what();
    show.locator.reset();
  }
  return show;
}

TOpenShow OpenShowForCommand(const std::string &path, std::string_view prefix) {
  std::string error;
  TOpenShow show = OpenShowModel(path, error);
  if (!show.model) std::cerr << prefix << error << "\n";
  return show;
}

} // namespace kel::tool
