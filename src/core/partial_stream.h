// TPartialStream: a window [start, start + size) on another stream, owned or not.
//
// Positions are relative to the window's start; the window's size is fixed. Reads and
// writes move data in pieces and call the loading-progress callback (core/load_progress.h)
// after every piece, so a loading thread can be throttled; without a callback the pieces
// are 32 KiB, with one they are the requested size but at most 256 bytes so that the
// callback runs often. When the callback says stop, the operation ends with EAbort.
//
// Refusals (EPartialStreamError, a stream error):
//   "Insufficient Source Size"  the window does not lie inside the source
//   "Incorrect Position"        a position below 0 or beyond the window's size
//   "Stream Cannot be resized"  any SetSize
//
// Header-only, so that every library can wrap its streams the same way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/exceptions.h"
#include "core/load_progress.h"
#include "core/stream.h"

namespace kel {

class EPartialStreamError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

class TPartialStream : public TStream {
public:
  static constexpr int64_t kDefaultPiece = 32768;
  static constexpr int64_t kCallbackPieceLimit = 256;

  // Refuses a window with a negative start or size, or one that ends beyond the source.
  // An owned source is freed also when the constructor refuses.
  TPartialStream(TStream *source, int64_t start, int64_t size, bool ownsSource)
      : fSource(source), fOwns(ownsSource), fStart(start), fSize(size) {
    try {
      KEL_ASSERT(source != nullptr);
      if (start < 0 || size < 0 || start > INT64_MAX - size || source->Size() < start + size)
        throw EPartialStreamError("Insufficient Source Size");
      source->Seek(start, TSeekOrigin::Begin);
    } catch (...) {
      if (ownsSource) delete source;
      throw;
    }
  }
  TPartialStream(std::unique_ptr<TStream> source, int64_t start, int64_t size)
      : TPartialStream(source.release(), start, size, true) {}
  // A window over the whole of an owned stream.
  explicit TPartialStream(std::unique_ptr<TStream> source)
      : TPartialStream(source.get(), 0, source ? source->Size() : 0, false) {
    fOwns = true;
    source.release();
  }
  ~TPartialStream() override {
    if (fOwns) delete fSource;
  }
  TPartialStream(const TPartialStream &) = delete;
  TPartialStream &operator=(const TPartialStream &) = delete;

  // Installs (or with nullptr removes) the progress callback with the wanted piece size.
  void SetCallback(TDefCallBack callback, int64_t requestedPiece) {
    fCallback = callback;
    if (!callback)
      fPiece = kDefaultPiece;
    else
      fPiece = std::clamp<int64_t>(requestedPiece, 1, kCallbackPieceLimit);
  }
  TDefCallBack Callback() const { return fCallback; }
  int64_t PieceSize() const { return fPiece; }
  int64_t Start() const { return fStart; }
  TStream *Source() const { return fSource; }

  int64_t Read(void *buffer, int64_t count) override {
    auto *p = static_cast<uint8_t *>(buffer);
    int64_t position = Seek(0, TSeekOrigin::Current);
    int64_t done = 0;
    while (count > 0 && position >= 0 && position < fSize) {
      int64_t n = std::min({count, fSize - position, fPiece});
      int64_t got = fSource->Read(p + done, n);
      if (fCallback && !fCallback()) throw EAbort();
      if (got <= 0) break;
      done += got;
      count -= got;
      position += got;
    }
    return done;
  }

  int64_t Write(const void *buffer, int64_t count) override {
    auto *p = static_cast<const uint8_t *>(buffer);
    int64_t position = Seek(0, TSeekOrigin::Current);
    int64_t done = 0;
    while (count > 0 && position >= 0 && position < fSize) {
      int64_t n = std::min({count, fSize - position, fPiece});
      int64_t put = fSource->Write(p + done, n);
      if (fCallback && !fCallback()) throw EAbort();
      if (put <= 0) break;
      done += put;
      count -= put;
      position += put;
    }
    return done;
  }

  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::Current && offset == 0)
      return fSource->Seek(0, TSeekOrigin::Current) - fStart;
    int64_t base = origin == TSeekOrigin::Begin     ? 0
                   : origin == TSeekOrigin::Current ? fSource->Seek(0, TSeekOrigin::Current) - fStart
                                                    : fSize;
    if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset))
      throw EPartialStreamError("Incorrect Position");
    int64_t position = base + offset;
    if (position < 0 || position > fSize) throw EPartialStreamError("Incorrect Position");
    fSource->Seek(fStart + position, TSeekOrigin::Begin);
    return position;
  }

  int64_t Size() override { return fSize; }
  void SetSize(int64_t) override { throw EPartialStreamError("Stream Cannot be resized"); }

private:
  TStream *fSource;
  bool fOwns;
  int64_t fStart;
  int64_t fSize;
  int64_t fPiece = kDefaultPiece;
  TDefCallBack fCallback = nullptr;
};

} // namespace kel
