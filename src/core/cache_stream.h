// TCacheStream: reads the start of a stream without reading all of it. The bytes are
// pulled from the source into memory in 4096-byte pieces (sequentially, from the source's
// start) only when a read or seek needs them. Its size is the source's size; reads are
// clipped to it, and seeking beyond it ends the operation with a silent abort (EAbort),
// which callers treat as the end of the data. Read-only.
//
// Header-only, so that picture readers and the show layer can both use it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/exceptions.h"
#include "core/load_progress.h"
#include "core/stream.h"

namespace kel {

class TCacheStream : public TStream {
public:
  static constexpr int64_t kPiece = 4096;

  TCacheStream(TStream *source, bool ownsSource) : fSource(source), fOwns(ownsSource) {
    try {
      KEL_ASSERT(source != nullptr);
      fSize = source->Size();
      source->Seek(0, TSeekOrigin::Begin);
    } catch (...) {
      if (ownsSource) delete source;
      throw;
    }
  }
  explicit TCacheStream(std::unique_ptr<TStream> source) : TCacheStream(source.release(), true) {}
  ~TCacheStream() override {
    if (fOwns) delete fSource;
  }
  TCacheStream(const TCacheStream &) = delete;
  TCacheStream &operator=(const TCacheStream &) = delete;

  // Bytes taken from the source so far.
  int64_t Pulled() const { return static_cast<int64_t>(fData.size()); }

  int64_t Read(void *buffer, int64_t count) override {
    if (count <= 0 || fPosition >= fSize) return 0;
    int64_t end = fPosition + std::min(count, fSize - fPosition);
    Pull(end);
    int64_t n = std::min(end, Pulled()) - fPosition;
    if (n <= 0) return 0;
    std::memcpy(buffer, fData.data() + fPosition, static_cast<size_t>(n));
    fPosition += n;
    return n;
  }
  int64_t Write(const void *, int64_t) override { return 0; }

  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? fPosition : fSize;
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) throw ESeekError();
    int64_t position = base + offset;
    if (position > fSize) throw EAbort();
    Pull(position);
    fPosition = position;
    return position;
  }
  int64_t Size() override { return fSize; }

private:
  // Pulls pieces until `end` bytes are held or the source delivers nothing more.
  void Pull(int64_t end) {
    while (Pulled() < end && !fExhausted) {
      size_t old = fData.size();
      int64_t want = std::min(kPiece, fSize - Pulled());
      if (want <= 0) break;
      fData.resize(old + static_cast<size_t>(want));
      int64_t got = fSource->Read(fData.data() + old, want);
      if (got < 0) got = 0;
      fData.resize(old + static_cast<size_t>(got));
      if (got < want) fExhausted = true;
    }
  }

  TStream *fSource;
  bool fOwns;
  int64_t fSize = 0;
  int64_t fPosition = 0;
  bool fExhausted = false;
  std::vector<uint8_t> fData;
};

} // namespace kel
