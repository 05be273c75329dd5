/*
 * Opens a show's names through a shared file source and wraps each found stream in a
 * TPartialStream that calls DefCallBack every kAccessorPiece bytes. The post-open hook then sees
 * the stream, or nullptr, and may replace it; the fallback opener is asked only when nothing
 * remains. Real files are resolved against the base folder, and the global accessor is built once
 * and never freed.
 */
#include "show/file_accessor.h"

#include "show/image_handle.h"

#include "core/exceptions.h"
#include "core/load_progress.h"
#include "core/partial_stream.h"
#include "show/buffered_file_stream.h"
#include "show/file_names.h"
#include "show/style_folder.h"

namespace kel {

namespace {
constexpr int64_t kAccessorPiece = 32 * 1024;
}

TFileAccessor::TFileAccessor(TRef<TFileSource> source) : fSource(std::move(source)) {
  KEL_ASSERT(fSource);
}

std::unique_ptr<TStream> TFileAccessor::Open(UStringView name) {
  std::unique_ptr<TStream> stream = fSource->Open(name);
  if (stream) {
    try {
      auto window = std::make_unique<TPartialStream>(std::move(stream));
      // If wrapping throws a stream error, the name counts as not found, so the hook and the
      // fallback still run.
      window->SetCallback(DefCallBack, kAccessorPiece);
      stream = std::move(window);
    } catch (const EStreamError &) {
      stream.reset();
    }
  }
  if (fPostOpen) stream = fPostOpen(name, std::move(stream));
  if (!stream && fFallback) stream = fFallback(name);
  return stream;
}

void TFileAccessor::SetBaseFolder(UStringView folder) { fBaseFolder = IncludeTrailingBackslash(folder); }

std::optional<std::string> TFileAccessor::ResolveRealFile(UStringView path) const {
  return ResolveRealFilePath(path, fBaseFolder);
}

std::unique_ptr<TStream> TFileAccessor::OpenRealFile(UStringView path) const {
  auto resolved = ResolveRealFile(path);
  if (!resolved) return nullptr;
  try {
    return std::make_unique<TBufferedFileStream>(*resolved);
  } catch (const EStreamError &) {
    return nullptr;
  }
}

std::unique_ptr<TFileAccessor> TFileAccessor::Clone() const {
  // A clone gets no hook and no fallback, so opens through it see only the source.
  auto clone = std::make_unique<TFileAccessor>(fSource);
  clone->fBaseFolder = fBaseFolder;
  return clone;
}

TFileAccessor &GlobalRealFileAccessor() {
  static TFileAccessor *accessor = [] {
    auto *a = new TFileAccessor(MakeRef<TRealFileSource>());
    a->SetBaseFolder(FromUtf8(ProgramFolder()));
    return a;
  }();
  return *accessor;
}

std::unique_ptr<TFileAccessor> NewRealFileAccessor() {
  auto a = std::make_unique<TFileAccessor>(MakeRef<TRealFileSource>());
  a->SetBaseFolder(GlobalRealFileAccessor().BaseFolder());
  return a;
}

TRef<TImage> TFileAccessor::LoadPicture(UStringView name) {
  // Opened as every other name of the show: hooks and fall-backs apply to pictures too.
  return LoadSharedPicture(name, *fSource, [this](UStringView n) { return Open(n); });
}

} // namespace kel
