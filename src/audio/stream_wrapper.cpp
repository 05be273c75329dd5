/*
 * Routes every sound stream operation through one process-wide TStreamWrapper and its lock,
 * turning exceptions into a log line and a sentinel result: nullptr for opens, -1 for position,
 * seek and size, and 0 bytes for reads. Names may end in ?digits, and that suffix is stripped
 * before the open handler or the file system sees the name. Shift wraps a stream in
 * TMp3ShiftStream so that it starts at an offset, and Close unwraps it again so the close handler
 * gets back the stream that was opened.
 */
#include "audio/stream_wrapper.h"

#include <algorithm>

#include "audio/mp3_shift_stream.h"
#include "core/exceptions.h"
#include "core/log.h"

namespace kel {

TStreamWrapper &StreamWrapper() {
  static TStreamWrapper instance;
  return instance;
}

// Only a run of digits after the last ? counts: a.mp3?12 gives a.mp3, a?x1 is kept whole, and a
// bare trailing ? is removed too.
UString TStreamWrapper::StripStreamSuffix(UStringView name) {
  const size_t mark = name.rfind(u'?');
  if (mark == UStringView::npos) return UString(name);
  for (size_t i = mark + 1; i < name.size(); ++i)
    if (name[i] < u'0' || name[i] > u'9') return UString(name);
  return UString(name.substr(0, mark));
}

// a?12 gives 12 and any non-digit gives 0; the value stops growing at 999999, so the sum cannot
// overflow int.
int TStreamWrapper::StreamNumber(UStringView name) {
  const size_t mark = name.rfind(u'?');
  if (mark == UStringView::npos) return 0;
  int number = 0;
  for (size_t i = mark + 1; i < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') return 0;
    number = std::min(999999, number * 10 + (name[i] - u'0'));
  }
  return number;
}

std::unique_ptr<TStream> TStreamWrapper::Open(const TStreamHandlers &handlers, void *requester,
                                                   UStringView name) {
  const UString bare = StripStreamSuffix(name);
  std::lock_guard lock(fLock);
  try {
    // The handler receives the name without the suffix.
    if (handlers.Open) return handlers.Open(requester, bare);
    std::string path = ToUtf8(bare);
    // Regular files take forward slashes, so backslash-separated names open as well.
    std::replace(path.begin(), path.end(), '\\', '/');
    return OpenRegularFile(path);
  } catch (const std::exception &e) {
    KelLog("Sound stream open failed: ", bare, " ", e.what());
    return nullptr;
  }
}

std::unique_ptr<TStream> TStreamWrapper::OpenShifted(const TStreamHandlers &handlers,
                                                          void *requester, UStringView name,
                                                          int64_t offset) {
  std::lock_guard lock(fLock);
  return Shift(handlers, requester, Open(handlers, requester, name), offset);
}

std::unique_ptr<TStream> TStreamWrapper::Shift(const TStreamHandlers &handlers, void *requester,
                                               std::unique_ptr<TStream> inner, int64_t offset) {
  std::lock_guard lock(fLock);
  if (!inner) return nullptr;
  try {
    // The offset must lie within the stream. Otherwise, or when the size query throws, the inner
    // stream is closed through Close and nullptr is returned.
    if (offset >= 0 && offset <= inner->Size())
      return std::make_unique<TMp3ShiftStream>(std::move(inner), offset);
  } catch (const std::exception &e) {
    KelLog("Sound stream shift failed: ", e.what());
  }
  if (inner) Close(handlers, requester, std::move(inner));
  return nullptr;
}

void TStreamWrapper::Close(const TStreamHandlers &handlers, void *requester,
                                std::unique_ptr<TStream> stream) {
  if (!stream) return;
  std::lock_guard lock(fLock);
  // The wrapper is destroyed first, and only its inner stream reaches the handler or is freed.
  if (auto *shift = dynamic_cast<TMp3ShiftStream *>(stream.get())) {
    std::unique_ptr<TStream> inner = shift->ReleaseInner();
    stream.reset();
    stream = std::move(inner);
    if (!stream) return;
  }
  try {
    if (handlers.Close)
      handlers.Close(requester, std::move(stream));
    else
      stream.reset();
  } catch (const std::exception &e) {
    KelLog("Sound stream close failed: ", e.what());
  }
}

int64_t TStreamWrapper::Position(TStream *stream) {
  if (!stream) return -1;
  std::lock_guard lock(fLock);
  try {
    return stream->Position();
  } catch (const std::exception &e) {
    KelLog("Sound stream position failed: ", e.what());
    return -1;
  }
}

int64_t TStreamWrapper::Seek(TStream *stream, int64_t offset, TSeekOrigin origin) {
  if (!stream) return -1;
  std::lock_guard lock(fLock);
  try {
    return stream->Seek(offset, origin);
  } catch (const std::exception &e) {
    KelLog("Sound stream seek failed: ", e.what());
    return -1;
  }
}

// Integer origins 0, 1 and 2 map to Begin, Current and End; any other value fails.
int64_t TStreamWrapper::Seek(TStream *stream, int64_t offset, int origin) {
  switch (origin) {
  case 0: return Seek(stream, offset, TSeekOrigin::Begin);
  case 1: return Seek(stream, offset, TSeekOrigin::Current);
  case 2: return Seek(stream, offset, TSeekOrigin::End);
  default: KEL_FAIL("Assertion failure");
  }
}

int64_t TStreamWrapper::Read(TStream *stream, void *buffer, int64_t count) {
  if (!stream || count <= 0) return 0;
  std::lock_guard lock(fLock);
  try {
    // A negative byte count from the stream is reported as 0, the same as the end of the data.
    return std::max<int64_t>(0, stream->Read(buffer, count));
  } catch (const std::exception &e) {
    KelLog("Sound stream read failed: ", e.what());
    return 0;
  }
}

int64_t TStreamWrapper::Size(TStream *stream) {
  if (!stream) return -1;
  std::lock_guard lock(fLock);
  try {
    return stream->Size();
  } catch (const std::exception &e) {
    KelLog("Sound stream size failed: ", e.what());
    return -1;
  }
}

} // namespace kel
