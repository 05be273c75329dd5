// TStreamWrapper: the one door through which every decoder and probe touches a
// stream. All operations of all instances share one process-wide lock, so decoders on
// several refill threads may share one file layer (container sources are not thread-safe).
//
// Every operation may be called from any thread except the audio callback. Failures of the
// stream underneath never escape: they are logged and read as the end of the data (Read 0,
// Position/Seek/Size -1). Names may end in "?" and digits, which select a stream inside the
// file; the suffix is removed before anything is opened.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/stream.h"
#include "core/utf.h"

namespace kel {

// The player's open and close hooks. Open receives the requesting object and the name
// (suffix removed) and returns a stream or nullptr; Close disposes of a stream Open gave.
using TOpenStreamHandler = std::function<std::unique_ptr<TStream>(void *requester, UStringView name)>;
using TCloseStreamHandler = std::function<void(void *requester, std::unique_ptr<TStream> stream)>;
struct TStreamHandlers {
  TOpenStreamHandler Open;
  TCloseStreamHandler Close;
};

class TStreamWrapper {
public:
  // Through the open hook; without one, a read-only stream over a regular file of that
  // name ("\" read as "/"). Nullptr when nothing could be opened (logged).
  std::unique_ptr<TStream> Open(const TStreamHandlers &handlers, void *requester, UStringView name);
  // Open, then wrapped in a TMp3ShiftStream whose origin is `offset` (nullptr when the
  // offset lies outside the stream).
  std::unique_ptr<TStream> OpenShifted(const TStreamHandlers &handlers, void *requester,
                                       UStringView name, int64_t offset);
  // Wraps an open stream like OpenShifted (nullptr, the stream closed, when the offset lies
  // outside it).
  std::unique_ptr<TStream> Shift(const TStreamHandlers &handlers, void *requester,
                                 std::unique_ptr<TStream> inner, int64_t offset);
  // Through the close hook, or freed; a shift stream is unwrapped and its inner stream
  // closed. Nullptr does nothing.
  void Close(const TStreamHandlers &handlers, void *requester, std::unique_ptr<TStream> stream);

  int64_t Position(TStream *stream);
  int64_t Seek(TStream *stream, int64_t offset, TSeekOrigin origin);
  // Origins 0 (start), 1 (current), 2 (end); any other is the assertion "Assertion failure".
  int64_t Seek(TStream *stream, int64_t offset, int origin);
  int64_t Read(TStream *stream, void *buffer, int64_t count);
  int64_t Size(TStream *stream);

  // "name?12" -> "name": everything from the last "?" when only digits follow it.
  static UString StripStreamSuffix(UStringView name);
  // The digits after the last "?" (0 without a suffix; capped at 999 999).
  static int StreamNumber(UStringView name);

private:
  std::recursive_mutex fLock;
};

// The process-wide instance.
TStreamWrapper &StreamWrapper();

} // namespace kel
