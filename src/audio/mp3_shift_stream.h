// TMp3ShiftStream: a read-only view of another stream whose origin is moved forward to an
// offset (MPEG audio inside a RIFF file is decoded as if it started the file).
//
// Used by one thread at a time, under the stream access lock. Writing is the assertion
// "Assertion failure"; a position before the origin is a seek error.
#pragma once

#include <cstdint>
#include <memory>

#include "core/stream.h"

namespace kel {

class TMp3ShiftStream : public TStream {
public:
  // Takes the inner stream and seeks it to the offset; ESeekError when it cannot.
  TMp3ShiftStream(std::unique_ptr<TStream> inner, int64_t offset);

  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;

  int64_t Offset() const { return fOffset; }
  TStream *Inner() const { return fInner.get(); }
  std::unique_ptr<TStream> ReleaseInner() { return std::move(fInner); }

private:
  std::unique_ptr<TStream> fInner;
  int64_t fOffset;
};

} // namespace kel
