// TFileAccessor: opens any file of a show by the name the project text gives it.
//
// The accessor asks its source (container, mapped folder or plain file system); what the
// source opens comes back wrapped in a TPartialStream over its whole size that reports
// loading progress. A post-open hook may then replace the stream (the startup window's
// rewriting of the project text); when there is still nothing, the fallback opener is
// asked. Real files can also be resolved directly: as named, through the style folder, or
// in the base folder.
//
// An accessor is used by one thread at a time; the engine works on a clone. The source is
// shared (reference-counted) and serialises its own opens.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/utf.h"
#include "image/bitmap_store.h"
#include "show/file_source.h"

namespace kel {

class TFileAccessor {
public:
  using TOpener = std::function<std::unique_ptr<TStream>(UStringView name)>;
  using TPostOpenHook =
      std::function<std::unique_ptr<TStream>(UStringView name, std::unique_ptr<TStream> stream)>;

  explicit TFileAccessor(TRef<TFileSource> source);

  // Nullptr when the name is found by no means. Throws only EAbort (loading stopped).
  std::unique_ptr<TStream> Open(UStringView name);
  // The shared picture of a name: decoded once per name and source, a placeholder when it
  // cannot be shown; nullptr only when not even a placeholder could be made.
  TRef<TImage> LoadPicture(UStringView name);

  TFileSource *Source() const { return fSource.Get(); }
  const TRef<TFileSource> &SourceRef() const { return fSource; }

  void SetFallbackOpener(TOpener opener) { fFallback = std::move(opener); }
  void SetPostOpenHook(TPostOpenHook hook) { fPostOpen = std::move(hook); }
  bool HasPostOpenHook() const { return static_cast<bool>(fPostOpen); }

  // The folder real files are looked for in by their bare name; kept with a trailing "\"
  // (or "/") separator.
  const UString &BaseFolder() const { return fBaseFolder; }
  void SetBaseFolder(UStringView folder);

  // The file-system path to use for a real file: the path itself when it exists; else its
  // style-folder expansion; else, for a relative path, base folder + path; else base folder
  // + the path's file name. Nothing when none exists.
  std::optional<std::string> ResolveRealFile(UStringView path) const;
  // Opens the resolved path for reading; nullptr when it is not found.
  std::unique_ptr<TStream> OpenRealFile(UStringView path) const;

  // Shares the source and copies the base folder; hooks are not copied.
  std::unique_ptr<TFileAccessor> Clone() const;

private:
  TRef<TFileSource> fSource;
  TOpener fFallback;
  TPostOpenHook fPostOpen;
  UString fBaseFolder;
};

// The process-wide accessor over the plain file system; its base folder starts as the
// program's folder.
TFileAccessor &GlobalRealFileAccessor();
// A new accessor over the plain file system with the global accessor's base folder.
std::unique_ptr<TFileAccessor> NewRealFileAccessor();

} // namespace kel
