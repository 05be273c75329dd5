/*
 * Builds and owns the open show. The constructor reads and parses the project text through a file
 * accessor. The two open functions assemble that accessor for a container or for a plain project
 * file, then hand it to a locator that owns it. Show settings come from one process-wide factory
 * and are built on the first Settings call.
 */
#include "show/kel_show_locator.h"

#include <mutex>

#include "core/exceptions.h"
#include "core/load_progress.h"
#include "core/log.h"
#include "show/file_names.h"
#include "show/packed_file_source.h"
#include "show/startup_transformation.h"

namespace kel {

namespace {

std::mutex gFactoryLock;
TShowSettingsFactory gFactory;

} // namespace

TKelShowLocator::TKelShowLocator(TFileAccessor *accessor, UStringView projectName, bool ownsAccessor)
    : fAccessor(accessor), fOwnsAccessor(ownsAccessor), fProjectName(projectName) {
  KEL_ASSERT(accessor != nullptr);
  // Any error while opening or parsing is logged and swallowed; the locator then has no project
  // text, which callers test through ProjectText().
  try {
    if (auto stream = fAccessor->Open(projectName)) {
      auto text = std::make_unique<TIniFile>();
      if (text->LoadFromStream(*stream)) fProjectText = std::move(text);
    }
  } catch (const std::exception &e) {
    KelLog("KelShowLocator: project text not read: ", e.what());
  }
  if (!fProjectText) return;
  fKelVersion = fProjectText->ReadString(u"Main", u"KelVersion", u"");
  // Only a mapped source takes the show's maps from the project text.
  if (auto *mapped = dynamic_cast<TMappedFileSource *>(fAccessor->Source()))
    mapped->LoadMaps(*fProjectText);
}

TKelShowLocator::~TKelShowLocator() {
  // Settings are freed before the project text and the accessor they were built from.
  fSettings.reset();
  fProjectText.reset();
  if (fOwnsAccessor) delete fAccessor;
}

TShowSettings *TKelShowLocator::Settings() {
  if (!fSettings && fProjectText) {
    TShowSettingsFactory factory;
    {
      std::lock_guard lock(gFactoryLock);
      // The factory is copied under the lock and called outside it, so building settings never
      // holds the global lock.
      factory = gFactory;
    }
    if (factory) fSettings = factory(*fAccessor, *fProjectText);
  }
  return fSettings.get();
}

void TKelShowLocator::SetSettingsFactory(TShowSettingsFactory factory) {
  std::lock_guard lock(gFactoryLock);
  gFactory = std::move(factory);
}

std::unique_ptr<TKelShowLocator> OpenPackedShow(const std::string &path, bool startupMode,
                                                std::string &error) {
  error.clear();
  std::unique_ptr<TKelUnpack> unpack;
  try {
    unpack = TKelUnpack::OpenContainer(path);
  } catch (const std::exception &e) {
    KelLog("OpenPackedShow: ", path, ": ", e.what());
    // Any exception while opening, including a directory that does not inflate, is reported as a
    // damaged file.
    error = std::string(kShowFileDamaged);
    return nullptr;
  }
  if (!unpack->Valid()) {
    error = unpack->ErrorText();
    return nullptr;
  }
  auto accessor = std::make_unique<TFileAccessor>(MakeRef<TPackedFileSource>(std::move(unpack)));
  accessor->SetBaseFolder(ExtractFilePath(FromUtf8(path)));
  // The transformation is installed before the locator exists, so the constructor already reads
  // the rewritten project text.
  if (startupMode) InstallStartupTransformation(*accessor, kProjectEntryName);
  auto locator = std::make_unique<TKelShowLocator>(accessor.release(), kProjectEntryName, true);
  if (!locator->ProjectText()) {
    error = "Executable SlideShow Open Error";
    return nullptr;
  }
  return locator;
}

std::unique_ptr<TKelShowLocator> OpenProjectShow(const std::string &path, bool startupMode) {
  TRef<TMappedFileSource> source = MakeRef<TMappedFileSource>();
  auto accessor = std::make_unique<TFileAccessor>(source);
  // This pointer is kept because ownership of the accessor passes to the locator, which keeps it
  // alive.
  TFileAccessor *raw = accessor.get();
  UString name = FromUtf8(path);
  if (startupMode) InstallStartupTransformation(*accessor, name);
  auto locator = std::make_unique<TKelShowLocator>(accessor.release(), name, true);
  if (!locator->ProjectText()) return nullptr;
  // The show's folder as the project names it may not exist on this machine; the project
  // text's own folder stands in for it.
  UString exeFolder = ExtractFilePath(locator->ProjectText()->ReadString(u"Main", u"opt_exefn", u""));
  if (!exeFolder.empty() && DirectoryExists(ToFileSystemPath(exeFolder)))
    raw->SetBaseFolder(exeFolder);
  else
    raw->SetBaseFolder(ExtractFilePath(name));
  // Media named by the paths of the authoring machine are found in the project's folder.
  source->SetSearchFolder(ExtractFilePath(name));
  return locator;
}

} // namespace kel
