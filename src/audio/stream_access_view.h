// TStreamAccessView: a stream whose every operation goes through the stream access
// (StreamWrapper()), for libraries that want a stream of their own to read (the media
// library, the Ogg reader). Failures read as the end of the data, as there.
// Used by one thread at a time; the inner stream is borrowed.
#pragma once

#include "audio/stream_wrapper.h"
#include "core/exceptions.h"

namespace kel {

class TStreamAccessView : public TStream {
public:
  explicit TStreamAccessView(TStream *inner) : fInner(inner) {}

  int64_t Read(void *buffer, int64_t count) override { return StreamWrapper().Read(fInner, buffer, count); }
  int64_t Write(const void *, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t at = StreamWrapper().Seek(fInner, offset, origin);
    if (at < 0) throw ESeekError();
    return at;
  }
  int64_t Size() override { return StreamWrapper().Size(fInner); }

private:
  TStream *fInner;
};

} // namespace kel
